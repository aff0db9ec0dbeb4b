#pragma once

// Plain Xlib calls for hosts of plug-in windows: the render tool and the tests that open windows.
// Kept apart from the framework's headers, whose X11 wrappers clash with Xlib's own declarations.
#ifdef __cplusplus
extern "C"
{
#endif

    /* Plug-in windows coming and going raise harmless X errors under Xvfb; Xlib's default handler
       would end the process on the first one. Call once, before any window opens. */
    void nuskPrepareX11(void);

    /* Copies a rectangle of the screen as 0xRRGGBB pixels (the top byte 0): a plug-in draws its
       view into its own child window, so only the screen holds what a user sees. Returns 0 on
       success. */
    int nuskGrabScreen(int x, int y, int width, int height, unsigned int* pixels);

#ifdef __cplusplus
}
#endif
