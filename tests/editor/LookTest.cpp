// The window's own drawing: scroll-bar thumbs by state, knob colours, the combo-box menus.
#include "Look.h"

#include <gtest/gtest.h>

using vorrel::Look;
namespace theme = vorrel::theme;

namespace
{
struct Counts
{
    int accent = 0;
    int muted = 0;
    int rule = 0;
};

Counts knobColours(bool enabled, int size, float position)
{
    Look look;
    juce::Slider slider;
    slider.setEnabled(enabled);
    const auto rotary = slider.getRotaryParameters();
    juce::Image image(juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g(image);
        look.drawRotarySlider(g, 0, 0, size, size, position, rotary.startAngleRadians,
                              rotary.endAngleRadians, slider);
    }
    Counts counts;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const auto pixel = image.getPixelAt(x, y);
            counts.accent += pixel == theme::accent ? 1 : 0;
            counts.muted += pixel == theme::muted ? 1 : 0;
            counts.rule += pixel == theme::rule ? 1 : 0;
        }
    return counts;
}
} // namespace

TEST(Look, ScrollBarThumbColourFollowsItsState)
{
    struct Case
    {
        bool enabled;
        bool over;
        bool down;
        juce::Colour thumb;
    };
    const Case cases[] = {
        {true, false, false, theme::thumb}, {true, true, false, theme::accent},
        {true, true, true, theme::ink},     {true, false, true, theme::ink},
        {false, true, true, theme::rule},   {false, false, false, theme::rule},
    };
    Look look;
    for (const bool vertical : {true, false})
        for (const auto& c : cases)
        {
            juce::ScrollBar bar(vertical);
            bar.setEnabled(c.enabled);
            const int width = vertical ? 12 : 100;
            const int height = vertical ? 100 : 12;
            juce::Image image(juce::Image::ARGB, width, height, true);
            {
                juce::Graphics g(image);
                look.drawScrollbar(g, bar, 0, 0, width, height, vertical, 30, 40, c.over, c.down);
            }
            // The thumb runs from 30 to 70 along the bar and leaves 2 free on either side across.
            const auto at = [&](int along, int across) {
                return vertical ? image.getPixelAt(across, along) : image.getPixelAt(along, across);
            };
            SCOPED_TRACE(juce::String(vertical ? "vertical" : "horizontal") + " enabled " +
                         juce::String(int(c.enabled)) + " over " + juce::String(int(c.over)) +
                         " down " + juce::String(int(c.down)));
            EXPECT_EQ(c.thumb, at(50, 6));
            EXPECT_EQ(theme::track, at(50, 1));
            EXPECT_EQ(theme::track, at(20, 6));
            EXPECT_EQ(theme::track, at(80, 6));
        }
}

TEST(Look, KnobArcAndPointerAreAccentWhenEnabledAndMutedWhenNot)
{
    const auto enabled = knobColours(true, 100, 0.6f);
    EXPECT_GT(enabled.accent, 40);
    EXPECT_EQ(0, enabled.muted);
    EXPECT_GT(enabled.rule, 20);

    const auto disabled = knobColours(false, 100, 0.6f);
    EXPECT_EQ(0, disabled.accent);
    EXPECT_GT(disabled.muted, 40);
    EXPECT_GT(disabled.rule, 20);

    // More of the value arc, more accent: the arc follows the position.
    EXPECT_GT(knobColours(true, 100, 1.0f).accent, knobColours(true, 100, 0.1f).accent + 40);
}

TEST(Look, ATinyKnobStillDrawsItsArcsWithoutADial)
{
    Look look;
    juce::Slider slider;
    const auto rotary = slider.getRotaryParameters();
    juce::Image image(juce::Image::ARGB, 24, 24, true);
    {
        juce::Graphics g(image);
        look.drawRotarySlider(g, 0, 0, 24, 24, 0.5f, rotary.startAngleRadians,
                              rotary.endAngleRadians, slider);
    }
    // r is 5: the arcs ring the centre 5 away, while the centre itself stays empty.
    EXPECT_EQ(0, image.getPixelAt(12, 12).getAlpha());
    EXPECT_GT(image.getPixelAt(12, 7).getAlpha(), 0) << "the top of the arcs";
}

TEST(Look, ComboMenusOpenInOneColumnAtLeast205Wide)
{
    Look look;
    juce::Label label;
    for (const auto& [boxWidth, menuWidth] : {std::pair{96, 205}, {205, 205}, {526, 526}})
    {
        juce::ComboBox box;
        for (int i = 1; i <= 60; ++i)
            box.addItem("language " + juce::String(i), i);
        box.setSize(boxWidth, 30);
        const auto options = look.getOptionsForComboBoxPopupMenu(box, label);
        EXPECT_EQ(menuWidth, options.getMinimumWidth()) << boxWidth;
        EXPECT_EQ(1, options.getMaximumNumColumns()) << boxWidth;
        EXPECT_EQ(&box, options.getTargetComponent()) << "the base's options are kept";
    }
}
