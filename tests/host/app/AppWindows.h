#pragma once

#include <memory>

// The test's view of the X display the app draws on (kept apart: Xlib's macros clash with the test
// framework's names).
namespace nusk::test
{

// Open it before starting the app.
class AppDisplay
{
public:
    AppDisplay();
    ~AppDisplay();
    AppDisplay(const AppDisplay&) = delete;
    AppDisplay& operator=(const AppDisplay&) = delete;

    bool isOpen() const;

    // The largest showing window titled `title` (at least 400 by 300) that process `process`
    // made, waiting up to `seconds`; 0 when none came up.
    unsigned long waitForWindow(const char* title, long process, double seconds);

    // Waits up to `seconds` until `process` shows at least `count` windows titled `title`.
    bool waitForWindows(const char* title, long process, int count, double seconds);

    // Whether `window` still exists and is shown.
    bool isShowing(unsigned long window);

    // What a window manager sends when the user clicks the window's close button.
    void askToClose(unsigned long window);

    // An event the app ignores, as pointer movement over a window is on a desktop. The framework
    // reads X events only when its connection turns readable: an event that arrived while it was
    // reading replies (a repaint does) waits in Xlib's queue until the next one comes.
    void nudge(unsigned long window);

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};

} // namespace nusk::test
