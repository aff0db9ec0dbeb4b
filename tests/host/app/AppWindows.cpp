#include "AppWindows.h"

#include "../DesktopAtoms.h"

#include <X11Screen.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace nusk::test
{

struct AppDisplay::Connection
{
    // Windows come and go while the test looks (the app's own, other tests'): Xlib's default
    // handler would end the test on a request about one that has just gone.
    ::Display* display = (nuskPrepareX11(), XOpenDisplay(nullptr));
};

namespace
{

// The process that made the window, as JUCE records it.
long ownerOf(::Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long owner = -1;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr)
    {
        if (count == 1 && format == 32)
            owner = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return owner;
}

// Other tests open windows of the same title on the same display: only the process's own count.
std::vector<Window> windowsTitled(::Display* display, const char* title, long process)
{
    std::vector<Window> found;
    std::function<void(Window)> visit = [&](Window window)
    {
        // The title as the window set it (JUCE writes it as UTF-8, which XFetchName refuses).
        XTextProperty name{};
        if (XGetWMName(display, window, &name) != 0 && name.value != nullptr)
        {
            if (std::string(reinterpret_cast<const char*>(name.value), name.nitems) == title &&
                ownerOf(display, window) == process)
                found.push_back(window);
            XFree(name.value);
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count; ++i)
                visit(children[i]);
            if (children != nullptr)
                XFree(children);
        }
    };
    visit(DefaultRootWindow(display));
    return found;
}

int shownArea(::Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return 0;
    return attributes.map_state == IsViewable ? attributes.width * attributes.height : 0;
}

void sendClientMessage(::Display* display, Window window, const char* type, long data)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = data;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// Asks `ready` every 100 ms for up to `seconds`.
bool waitUntil(double seconds, const std::function<bool()>& ready)
{
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<long>(seconds * 1000.0));
    while (std::chrono::steady_clock::now() < until)
    {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace

AppDisplay::AppDisplay() : connection(std::make_unique<Connection>())
{
    // A desktop's window manager has made these names long before any app starts; JUCE only looks
    // them up, so on a bare test display its windows would not take a close request without them.
    if (connection->display != nullptr)
        for (const char* name :
             {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING"})
            XInternAtom(connection->display, name, False);
}

AppDisplay::~AppDisplay()
{
    if (connection->display != nullptr)
        XCloseDisplay(connection->display);
}

bool AppDisplay::isOpen() const
{
    return connection->display != nullptr;
}

unsigned long AppDisplay::waitForWindow(const char* title, long process, double seconds)
{
    auto* display = connection->display;
    Window largest = 0;
    waitUntil(
        seconds,
        [&]
        {
            for (auto window : windowsTitled(display, title, process))
                if (shownArea(display, window) >= 400 * 300 &&
                    (largest == 0 || shownArea(display, window) > shownArea(display, largest)))
                    largest = window;
            return largest != 0;
        });
    return largest;
}

bool AppDisplay::waitForWindows(const char* title, long process, int count, double seconds)
{
    auto* display = connection->display;
    return waitUntil(seconds,
                     [&]
                     {
                         int shown = 0;
                         for (auto window : windowsTitled(display, title, process))
                             if (shownArea(display, window) > 0)
                                 ++shown;
                         return shown >= count;
                     });
}

bool AppDisplay::isShowing(unsigned long window)
{
    return shownArea(connection->display, window) > 0;
}

void AppDisplay::askToClose(unsigned long window)
{
    auto* display = connection->display;
    sendClientMessage(display, window, "WM_PROTOCOLS",
                      static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False)));
}

void AppDisplay::nudge(unsigned long window)
{
    sendClientMessage(connection->display, window, "NUSK_TEST_NUDGE", 0);
}

} // namespace nusk::test
