#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorrel
{

// The window's palette. Every colour the window draws with comes from here.
namespace theme
{
inline const juce::Colour bg{0xff181b20};
inline const juce::Colour panel{0xff262a31};
inline const juce::Colour control{0xff353b45};
inline const juce::Colour ink{0xfff0eadb};
inline const juce::Colour muted{0xffbbc2cd};
inline const juce::Colour rule{0xff606b79};
inline const juce::Colour accent{0xffdeb497};
inline const juce::Colour track{0xff252a31};
inline const juce::Colour thumb{0xff929dad};
} // namespace theme

// The dark style of the window: thin-arc knobs over a shaded dial, slim scroll bars, one-column
// combo-box menus.
class Look : public juce::LookAndFeel_V4
{
public:
    Look();
    ~Look() override;

    void drawScrollbar(juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width,
                       int height, bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                       bool isMouseOver, bool isMouseDown) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox& box,
                                                            juce::Label& label) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle,
                          juce::Slider& slider) override;
};

} // namespace vorrel
