#include "Look.h"

#include <cmath>

namespace vorrel
{

Look::Look()
{
    setColour(juce::ResizableWindow::backgroundColourId, theme::bg);
    setColour(juce::Label::textColourId, theme::ink);
    setColour(juce::Slider::thumbColourId, theme::accent);
    setColour(juce::TextButton::buttonColourId, theme::control);
    setColour(juce::TextButton::textColourOffId, theme::ink);
    setColour(juce::ComboBox::backgroundColourId, theme::control);
    setColour(juce::ComboBox::textColourId, theme::ink);
    setColour(juce::ComboBox::outlineColourId, theme::rule);
    setColour(juce::ComboBox::focusedOutlineColourId, theme::accent);
    setColour(juce::PopupMenu::backgroundColourId, theme::panel);
    setColour(juce::PopupMenu::textColourId, theme::ink);
}

Look::~Look() = default;

void Look::drawScrollbar(juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width,
                         int height, bool isScrollbarVertical, int thumbStartPosition,
                         int thumbSize, bool isMouseOver, bool isMouseDown)
{
    g.setColour(theme::track);
    g.fillRect(x, y, width, height);

    if (!scrollbar.isEnabled())
        g.setColour(theme::rule);
    else if (isMouseDown)
        g.setColour(theme::ink);
    else if (isMouseOver)
        g.setColour(theme::accent);
    else
        g.setColour(theme::thumb);

    const auto thumb = isScrollbarVertical
                           ? juce::Rectangle<int>(x + 2, thumbStartPosition, width - 4, thumbSize)
                           : juce::Rectangle<int>(thumbStartPosition, y + 2, thumbSize, height - 4);
    g.fillRoundedRectangle(thumb.toFloat(), 3.0f);
}

juce::PopupMenu::Options Look::getOptionsForComboBoxPopupMenu(juce::ComboBox& box,
                                                              juce::Label& label)
{
    // A long language list must stay one readable column, even from a narrow box.
    return juce::LookAndFeel_V2::getOptionsForComboBoxPopupMenu(box, label)
        .withMaximumNumColumns(1)
        .withMinimumWidth(juce::jmax(box.getWidth(), 205));
}

void Look::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                            float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto knob = slider.isEnabled() ? theme::accent : theme::muted;
    const auto bounds = juce::Rectangle<int>(x, y, width, height).toFloat().reduced(7.0f);
    const float r = juce::jmin(bounds.getWidth(), bounds.getHeight()) / 2.0f;
    const auto c = bounds.getCentre();
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    const juce::PathStrokeType stroke(2.5f, juce::PathStrokeType::curved,
                                      juce::PathStrokeType::rounded);
    juce::Path trackArc;
    trackArc.addCentredArc(c.x, c.y, r, r, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour(theme::rule);
    g.strokePath(trackArc, stroke);

    juce::Path valueArc;
    valueArc.addCentredArc(c.x, c.y, r, r, 0.0f, rotaryStartAngle, angle, true);
    g.setColour(knob);
    g.strokePath(valueArc, stroke);

    // Below a 24-pixel area there is no room for a dial or a pointer; stroking their empty
    // outlines would still leave specks, so they are not drawn at all.
    const float d = 2.0f * r - 10.0f;
    if (d <= 0.0f)
        return;
    const auto dial = juce::Rectangle<float>(d, d).withCentre(c);
    g.setGradientFill(juce::ColourGradient(theme::control, dial.getTopLeft(), theme::bg,
                                           dial.getBottomRight(), false));
    g.fillEllipse(dial);
    g.setColour(theme::rule);
    g.drawEllipse(dial, 1.0f);
    if (d > 4.0f)
    {
        g.setColour(theme::panel);
        g.drawEllipse(dial.getX() + 2.0f, dial.getY() + 2.0f, d - 4.0f, d - 4.0f, 1.0f);
    }

    const float reach = r - 5.0f;
    const auto at = [&](float radius)
    { return juce::Point<float>(c.x + radius * std::sin(angle), c.y - radius * std::cos(angle)); };
    g.setColour(knob);
    g.drawLine(juce::Line<float>(at(0.48f * reach), at(0.86f * reach)), 2.5f);
}

} // namespace vorrel
