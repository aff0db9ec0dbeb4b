/* Kept apart from JUCE's headers, whose X11 wrappers clash with Xlib's own declarations. */
#include <X11/Xlib.h>

static int ignoreXError(Display* display, XErrorEvent* event)
{
    (void)display;
    (void)event;
    return 0;
}

/* A host or a test under Xvfb sees harmless X errors while windows come and go; Xlib's default
   handler would end the process on the first one. */
void nuskPrepareX11(void)
{
    XInitThreads();
    XSetErrorHandler(ignoreXError);
}
