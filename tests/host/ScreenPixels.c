/* Kept apart from JUCE's headers, whose X11 wrappers clash with Xlib's own declarations. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

/* Copies a rectangle of the screen as 0xRRGGBB pixels: a plug-in draws its view into its own child
   window, so only the screen holds what a user sees. Returns 0 on success. */
int nuskTestScreenPixels(int x, int y, int width, int height, unsigned int* pixels)
{
    Display* display = XOpenDisplay(NULL);
    if (display == NULL)
        return 1;
    XSync(display, False);
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, (unsigned)width,
                              (unsigned)height, AllPlanes, ZPixmap);
    if (image == NULL)
    {
        XCloseDisplay(display);
        return 2;
    }
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels[row * width + column] =
                (unsigned int)(XGetPixel(image, column, row) & 0xffffffu);
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}
