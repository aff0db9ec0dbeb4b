#include "Lv2Window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <thread>

namespace nusk::test::lv2
{

namespace
{

struct RequestedSize
{
    int width = 0;
    int height = 0;
};

void readWindow(::Display* display, Window host, Window window, PluginWindowReport& report)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return;
    report.width = attributes.width;
    report.height = attributes.height;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
        XFree(children);
    report.insideHost = parent == host && attributes.map_state == IsViewable;

    if (auto* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap))
    {
        std::set<unsigned long> colours;
        for (int y = 0; y < attributes.height; y += 3)
            for (int x = 0; x < attributes.width; x += 3)
                colours.insert(XGetPixel(image, x, y));
        report.paintedColours = static_cast<int>(colours.size());
        XDestroyImage(image);
    }
}

} // namespace

PluginWindowReport showPluginWindow(const std::string& binary, const std::string& bundle,
                                    const std::string& pluginUri, void* pluginHandle,
                                    LV2_URID_Map* map, double seconds)
{
    PluginWindowReport report;
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return report;
    const Window host =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1200, 900, 0, 0, 0);
    XMapWindow(display, host);
    XSync(display, False);

    // lilv has the module open already; the UI lives in the same binary.
    void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_NOLOAD);
    using DescriptorFunction = const LV2UI_Descriptor* (*)(uint32_t);
    const auto descriptorOf =
        library == nullptr
            ? nullptr
            : reinterpret_cast<DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
    const auto* descriptor = descriptorOf == nullptr ? nullptr : descriptorOf(0);

    if (descriptor != nullptr)
    {
        RequestedSize requested;
        LV2UI_Resize resize{&requested, [](LV2UI_Feature_Handle handle, int width, int height)
                            {
                                auto& size = *static_cast<RequestedSize*>(handle);
                                size = {width, height};
                                return 0;
                            }};
        LV2_Options_Option noOptions[] = {{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        LV2_Feature instanceAccess{LV2_INSTANCE_ACCESS_URI, pluginHandle};
        LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(host))};
        LV2_Feature mapFeature{LV2_URID__map, map};
        LV2_Feature resizeFeature{LV2_UI__resize, &resize};
        LV2_Feature options{LV2_OPTIONS__options, noOptions};
        const LV2_Feature* features[] = {&instanceAccess, &parent,  &mapFeature,
                                         &resizeFeature,  &options, nullptr};

        LV2UI_Widget widget = nullptr;
        auto* ui = descriptor->instantiate(
            descriptor, pluginUri.c_str(), bundle.c_str(),
            [](LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, &widget,
            features);
        report.opened = ui != nullptr && widget != nullptr;

        const auto* idle = static_cast<const LV2UI_Idle_Interface*>(
            descriptor->extension_data(LV2_UI__idleInterface));
        const auto window = static_cast<Window>(reinterpret_cast<uintptr_t>(widget));
        // Painting happens in the plug-in's own time, from the host's idle calls: on a busy
        // machine it takes a while. The window is read until it shows more than its blank fill,
        // and the most it showed is kept.
        XRaiseWindow(display, host);
        const auto start = std::chrono::steady_clock::now();
        const auto until = start + std::chrono::milliseconds(static_cast<long>(seconds * 1000.0));
        auto paintedSince = until;
        int painted = 0;
        while (report.opened && idle != nullptr && std::chrono::steady_clock::now() < until)
        {
            idle->idle(ui);
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const auto now = std::chrono::steady_clock::now();
            if (now - start < std::chrono::milliseconds(300))
                continue;
            readWindow(display, host, window, report);
            painted = std::max(painted, report.paintedColours);
            if (paintedSince == until && report.paintedColours > 1)
                paintedSince = now;
            if (now - paintedSince > std::chrono::milliseconds(500))
                break;
        }
        report.requestedWidth = requested.width;
        report.requestedHeight = requested.height;
        if (report.opened)
        {
            readWindow(display, host, window, report);
            // Another test's window may lie over this one at times; the most it showed counts.
            report.paintedColours = std::max(painted, report.paintedColours);
        }
        if (ui != nullptr)
            descriptor->cleanup(ui);
    }
    if (library != nullptr)
        dlclose(library);

    XDestroyWindow(display, host);
    XCloseDisplay(display);
    return report;
}

} // namespace nusk::test::lv2
