#include "X11Screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

static int ignoreXError(Display* display, XErrorEvent* event)
{
    (void)display;
    (void)event;
    return 0;
}

void nuskPrepareX11(void)
{
    XInitThreads();
    XSetErrorHandler(ignoreXError);
}

int nuskGrabScreen(int x, int y, int width, int height, unsigned int* pixels)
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
