// The window's language through a real host: chosen, saved with the project, and the window of
// the reopened project drawn in it.
#include "PluginHost.h"
#include "PluginState.h"
#include "TestBundle.h"

#include <X11Screen.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace nusk::test;

namespace
{
// Where the instrument's name stands in the window's title area: pixels of the name's colour in
// the left and right halves of the header between the logos and the effects button.
struct TitleInk
{
    int left = -1;
    int right = -1;
};

// Opens the plug-in's window and reads the title's ink until `expected` holds, for at most ten
// seconds: under load the plug-in's child window may be mapped and painted late. Returns the last
// reading.
TitleInk titleInk(juce::AudioPluginInstance& plugin,
                  const std::function<bool(const TitleInk&)>& expected)
{
    TitleInk ink;
    juce::DocumentWindow window("host", juce::Colours::black, 0);
    window.setUsingNativeTitleBar(false);
    window.setTitleBarHeight(0);
    auto* editor = plugin.createEditorIfNeeded();
    if (editor == nullptr)
        return ink;
    window.setContentOwned(editor, true);
    window.setTopLeftPosition(0, 0);
    window.setVisible(true);
    window.toFront(false);
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    do
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(250);
        const auto area = editor->getScreenBounds();
        if (area.getWidth() != 790 || area.getHeight() != 475)
            continue;
        std::vector<unsigned int> pixels(static_cast<size_t>(area.getWidth() * area.getHeight()));
        if (nuskGrabScreen(area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                           pixels.data()) != 0)
            continue;

        // The title area is 113 to 653 across and 10 to 54 down at this size.
        ink = {0, 0};
        for (int y = 10; y < 54; ++y)
            for (int x = 113; x < 653; ++x)
                if (pixels[static_cast<size_t>(y * area.getWidth() + x)] == 0xf0eadbu)
                    ++(x < 383 ? ink.left : ink.right);
    } while (!expected(ink) && juce::Time::getMillisecondCounter() < deadline);
    return ink;
}

bool leftToRight(const TitleInk& ink)
{
    return ink.left > 50 && ink.right == 0;
}

bool rightToLeft(const TitleInk& ink)
{
    return ink.left == 0 && ink.right > 50;
}
} // namespace

TEST(EditorLanguage, TheReopenedProjectsWindowComesUpInTheChosenLanguage)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display: run the host tests under Xvfb";

    TestBundle bundle;
    bundle.writeManifest(manifestWithSamples({"a", "b"}, "\"language\": \"es\""));
    bundle.writeResource("language-options.json",
                         R"json([{"route": "es", "native": "Castellano"},
                                 {"route": "ar", "native": "Arabic", "dir": "rtl"}])json");
    bundle.writeResource("copy.json", R"json({"es": {"effects": "Efectos"},
                                              "ar": {"effects": "Effects"}})json");

    juce::MemoryBlock project;
    {
        auto first = load(bundle);
        ASSERT_NE(nullptr, first.instance);
        const auto before = titleInk(*first.instance, leftToRight);
        EXPECT_GT(before.left, 50) << "left to right, the name starts at the logos";
        EXPECT_EQ(0, before.right);

        // Choosing a language stores its route on the state's root, beside the parameters.
        auto state = stateXml(pluginState(*first.instance));
        ASSERT_NE(nullptr, state);
        EXPECT_FALSE(state->hasAttribute("language"));
        state->setAttribute("language", "ar");
        setPluginState(*first.instance, stateBlock(*state));
        first.instance->getStateInformation(project); // the host saves its project
    }

    auto reopened = load(bundle);
    ASSERT_NE(nullptr, reopened.instance);
    reopened.instance->setStateInformation(project.getData(), static_cast<int>(project.getSize()));
    const auto after = titleInk(*reopened.instance, rightToLeft);
    EXPECT_EQ(0, after.left);
    EXPECT_GT(after.right, 50) << "right to left, the name ends at the effects button";

    // Opening and closing the window changes nothing of what the host saves next.
    const auto saved = stateXml(pluginState(*reopened.instance));
    ASSERT_NE(nullptr, saved);
    EXPECT_EQ("ar", saved->getStringAttribute("language").toStdString());
}
