#include "Look.h"

#include "DisplayText.h"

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

namespace
{
// The framework's tooltip text: bold 13, wrapped at 400. A function, not a global: a font must
// not be made before the framework is.
juce::Font tooltipFont()
{
    return juce::Font(13.0f, juce::Font::bold);
}
constexpr float tooltipWidth = 400.0f;
} // namespace

void Look::drawLabel(juce::Graphics& g, juce::Label& label)
{
    // The base's drawing, with the text through displayText.
    g.fillAll(label.findColour(juce::Label::backgroundColourId));
    if (!label.isBeingEdited())
    {
        const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
        const auto font = getLabelFont(label);
        g.setColour(label.findColour(juce::Label::textColourId).withMultipliedAlpha(alpha));
        g.setFont(font);
        const auto textArea = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
        displayText::drawFitted(
            g, label.getText(), textArea, label.getJustificationType(),
            juce::jmax(
                1, static_cast<int>(static_cast<float>(textArea.getHeight()) / font.getHeight())),
            label.getMinimumHorizontalScale());
        g.setColour(label.findColour(juce::Label::outlineColourId).withMultipliedAlpha(alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour(label.findColour(juce::Label::outlineColourId));
    }
    g.drawRect(label.getLocalBounds());
}

void Look::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont(button, button.getHeight());
    g.setFont(font);
    g.setColour(button
                    .findColour(button.getToggleState() ? juce::TextButton::textColourOnId
                                                        : juce::TextButton::textColourOffId)
                    .withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f));

    const int yIndent = juce::jmin(4, button.proportionOfHeight(0.3f));
    const int cornerSize = juce::jmin(button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt(font.getHeight() * 0.6f);
    const int leftIndent =
        juce::jmin(fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent =
        juce::jmin(fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;
    if (textWidth > 0)
        displayText::drawFitted(g, button.getButtonText(),
                                {leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2},
                                juce::Justification::centred, 2);
}

void Look::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                             bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                             const juce::String& text, const juce::String& shortcutKeyText,
                             const juce::Drawable* icon, const juce::Colour* textColour)
{
    // Items are single lines; the menu keeps the stored text for its accessibility.
    juce::LookAndFeel_V4::drawPopupMenuItem(g, area, isSeparator, isActive, isHighlighted, isTicked,
                                            hasSubMenu, displayText::visual(text), shortcutKeyText,
                                            icon, textColour);
}

void Look::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator,
                                     int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    juce::LookAndFeel_V4::getIdealPopupMenuItemSize(
        displayText::visual(text), isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
}

juce::Rectangle<int> Look::getTooltipBounds(const juce::String& tipText,
                                            juce::Point<int> screenPosition,
                                            juce::Rectangle<int> parentArea)
{
    if (!displayText::needsShaping(tipText))
        return juce::LookAndFeel_V4::getTooltipBounds(tipText, screenPosition, parentArea);

    float widest = 0.0f;
    const auto font = tooltipFont();
    const auto lines = displayText::lines(tipText, font, tooltipWidth);
    for (const auto& line : lines)
        widest = juce::jmax(widest, line.width);
    const int w = static_cast<int>(widest + 14.0f);
    const int h = static_cast<int>(font.getHeight() * static_cast<float>(lines.size()) + 6.0f);
    // Placed beside the pointer as the base places its own.
    return juce::Rectangle<int>(
               screenPosition.x > parentArea.getCentreX() ? screenPosition.x - (w + 12)
                                                          : screenPosition.x + 24,
               screenPosition.y > parentArea.getCentreY() ? screenPosition.y - (h + 6)
                                                          : screenPosition.y + 6,
               w, h)
        .constrainedWithin(parentArea);
}

void Look::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    if (!displayText::needsShaping(text))
    {
        juce::LookAndFeel_V4::drawTooltip(g, text, width, height);
        return;
    }
    // The base's frame, then the lines centred one under the other.
    const auto bounds = juce::Rectangle<int>(width, height).toFloat();
    g.setColour(findColour(juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle(bounds, 5.0f);
    g.setColour(findColour(juce::TooltipWindow::outlineColourId));
    g.drawRoundedRectangle(bounds.reduced(0.5f), 5.0f, 1.0f);

    g.setColour(findColour(juce::TooltipWindow::textColourId));
    const auto font = tooltipFont();
    g.setFont(font);
    const auto lines = displayText::lines(text, font, tooltipWidth);
    const float lineHeight = font.getHeight();
    float y = (static_cast<float>(height) - lineHeight * static_cast<float>(lines.size())) / 2.0f;
    for (const auto& line : lines)
    {
        g.drawText(line.visual, juce::Rectangle<float>(0.0f, y, bounds.getWidth(), lineHeight),
                   juce::Justification::centred, false);
        y += lineHeight;
    }
}

void Look::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Called over the editor's own (then transparent) glyphs, so the text lies under the outline.
    displayText::drawOver(g, editor);
    juce::LookAndFeel_V4::drawTextEditorOutline(g, width, height, editor);
}

} // namespace vorrel
