#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vorrel
{

// How the window turns a text into what it draws. The framework draws characters one by one in
// the order they are stored, so right-to-left scripts would come out unjoined and backwards:
// here the bidirectional algorithm and Arabic joining are applied first. Component texts, titles,
// descriptions and saved values keep the stored (logical) text; only drawing uses these forms.
namespace displayText
{

// True when `text` holds anything that reordering or joining would change: right-to-left
// letters, Arabic digits or explicit direction marks. Other texts are drawn exactly as stored.
bool needsShaping(const juce::String& text);

// The text in drawing order, left to right, with Arabic letters in their joined forms. Each line
// (separated by '\n') is a paragraph of its own, whose direction its first strong letter sets.
juce::String visual(const juce::String& text);

struct Line
{
    juce::String logical; // the stored characters of the line, trailing spaces included
    juce::String visual;  // the line in drawing order, trimmed
    float width = 0.0f;   // of `visual` in the font it was measured with
};

// Breaks `text` into lines no wider than `width` in `font`, at spaces and at '\n', in stored
// order; only then is each line reordered, so the first line holds the start of the text. A word
// wider than `width` gets a line of its own.
std::vector<Line> lines(const juce::String& text, const juce::Font& font, float width);

// Graphics::drawFittedText for any script, in the graphics context's current font: wraps into at
// most `maximumLines` lines (the rest of the text squeezed into the last), places the block and
// each line by `justification`. Texts that need no shaping take the framework's own path.
void drawFitted(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                juce::Justification justification, int maximumLines,
                float minimumHorizontalScale = 0.0f);

// Sets the text of a read-only text editor. When the text needs shaping, the editor's own glyphs
// are made transparent and the component is marked so that the look draws the text over them in
// drawing order (see drawOver); the editor's text, selection and accessibility stay logical.
void setText(juce::TextEditor& editor, const juce::String& text);

// Draws the text of an editor marked by setText, wrapped at the editor's own wrap width, in its
// font, text colour and horizontal justification. Does nothing for an unmarked editor.
void drawOver(juce::Graphics& g, juce::TextEditor& editor);

} // namespace displayText
} // namespace vorrel
