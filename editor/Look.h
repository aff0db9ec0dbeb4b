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
// combo-box menus. Every text it draws goes through displayText, so right-to-left scripts come
// out joined and in reading order.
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

    void drawLabel(juce::Graphics& g, juce::Label& label) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool isHighlighted,
                        bool isDown) override;
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                           bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                           const juce::String& text, const juce::String& shortcutKeyText,
                           const juce::Drawable* icon, const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator,
                                   int standardMenuItemHeight, int& idealWidth,
                                   int& idealHeight) override;
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText,
                                          juce::Point<int> screenPosition,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;
    void drawTextEditorOutline(juce::Graphics& g, int width, int height,
                               juce::TextEditor& editor) override;
};

} // namespace vorrel
