/* Kept apart from JUCE's headers, whose X11 wrappers clash with Xlib's own declarations. */
#include <X11/Xlib.h>

#include <stddef.h>

/* The names a desktop's window manager makes long before any app or plug-in window opens. JUCE
   only looks them up; on a bare test display its windows would set properties named by nothing
   (an X error) and would not take a close request. Returns 0 without a display. The connection
   stays open: a display server forgets its names when its last client leaves. */
int nuskMakeDesktopAtoms(void)
{
    static const char* const names[] = {"WM_PROTOCOLS",
                                        "WM_DELETE_WINDOW",
                                        "WM_TAKE_FOCUS",
                                        "WM_STATE",
                                        "WM_CHANGE_STATE",
                                        "_NET_WM_PING",
                                        "_NET_WM_STATE",
                                        "_NET_WM_STATE_FULLSCREEN",
                                        "_NET_WM_STATE_HIDDEN",
                                        "_NET_WM_WINDOW_TYPE",
                                        "_NET_WM_WINDOW_TYPE_NORMAL",
                                        "_NET_WM_WINDOW_TYPE_COMBO",
                                        "_NET_FRAME_EXTENTS",
                                        "_NET_WM_ALLOWED_ACTIONS",
                                        "_NET_WORKAREA",
                                        "_MOTIF_WM_HINTS"};
    static Display* display = NULL;
    if (display == NULL)
        display = XOpenDisplay(NULL);
    if (display == NULL)
        return 0;
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i)
        XInternAtom(display, names[i], False);
    XSync(display, False);
    return 1;
}
