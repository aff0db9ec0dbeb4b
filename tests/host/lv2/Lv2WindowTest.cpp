// The plug-in's window as the LV2 UI, embedded in a host's window and driven by the host's idle
// calls, as LV2 hosts on Linux show it.
#include "Lv2Window.h"
#include "Lv2Bundles.h"

#include "../DesktopAtoms.h"

#include <gtest/gtest.h>

using namespace nusk::test::lv2;

namespace
{

std::string pathOf(const LilvNode* fileUri)
{
    char* path = lilv_file_uri_parse(lilv_node_as_uri(fileUri), nullptr);
    std::string result = path == nullptr ? std::string{} : std::string{path};
    lilv_free(path);
    return result;
}

} // namespace

TEST(Lv2Window, OpensInsideTheHostsWindowAtItsOwnSizeAndTheSoundGoesOn)
{
    ASSERT_TRUE(nuskMakeDesktopAtoms()) << "no X display (the test suite runs under Xvfb)";
    World world;
    const auto* plugin = world.loadBundle(instrumentBundle());
    ASSERT_NE(nullptr, plugin);
    Instance lv2(world, plugin);
    ASSERT_TRUE(lv2.loaded());

    auto* windows = lilv_plugin_get_uis(plugin);
    ASSERT_EQ(1u, lilv_uis_size(windows));
    const auto* window = lilv_uis_get(windows, lilv_uis_begin(windows));
    const auto binary = pathOf(lilv_ui_get_binary_uri(window));
    const auto bundle = pathOf(lilv_ui_get_bundle_uri(window));
    lilv_uis_free(windows);

    const auto shown = showPluginWindow(binary, bundle, instrumentUri, lv2.handle(),
                                        &world.urids.mapFeature, 10.0);
    EXPECT_TRUE(shown.opened);
    EXPECT_TRUE(shown.insideHost);
    // The window's own first size, which it asks the host to make room for.
    EXPECT_EQ(790, shown.requestedWidth);
    EXPECT_EQ(475, shown.requestedHeight);
    EXPECT_EQ(shown.requestedWidth, shown.width);
    EXPECT_EQ(shown.requestedHeight, shown.height);
    // Pictures, texts and knobs, not an empty fill.
    EXPECT_GT(shown.paintedColours, 50);

    const auto played = lv2.render(4096, {{0, juce::MidiMessage::noteOn(1, 60, 0.9f)}});
    EXPECT_GT(played.getMagnitude(0, 4096), 0.01f);
}
