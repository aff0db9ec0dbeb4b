#pragma once

#include <lv2/urid/urid.h>

#include <string>

// The plug-in's window as an LV2 host shows it: the plug-in's UI opened inside a window of the
// host's own, its events run from the host's idle calls (kept apart from the tests: Xlib's macros
// clash with the test framework's names).
namespace nusk::test::lv2
{

struct PluginWindowReport
{
    bool opened = false;     // the UI gave back its window
    bool insideHost = false; // ... as a shown child of the host's window
    int requestedWidth = 0;  // the size the UI asked the host for
    int requestedHeight = 0;
    int width = 0; // the size it has
    int height = 0;
    int paintedColours = 0; // distinct colours in its pixels: more than a blank fill
};

// Opens the UI of the plug-in whose running instance is `pluginHandle`, lets it run until it has
// painted (for `seconds` at most) and closes it again.
PluginWindowReport showPluginWindow(const std::string& binary, const std::string& bundle,
                                    const std::string& pluginUri, void* pluginHandle,
                                    LV2_URID_Map* map, double seconds);

} // namespace nusk::test::lv2
