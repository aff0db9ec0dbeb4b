#include "DisplayText.h"

#include <fribidi.h>

namespace vorrel::displayText
{

namespace
{

using Chars = std::vector<FriBidiChar>;

// Mirrored brackets and Arabic presentation forms with the lam-alef ligatures: what a font
// without shaping tables needs to show the text joined. Marks are left before their letter in
// drawing order, as the fonts draw their zero-width marks over the glyph that follows.
constexpr FriBidiFlags shapingFlags =
    (FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC) & ~FRIBIDI_FLAG_REORDER_NSM;

const juce::Identifier drawnOverProperty{"displayTextDrawnOver"};

Chars toChars(const juce::String& text)
{
    Chars chars;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        chars.push_back(static_cast<FriBidiChar>(p.getAndAdvance()));
    return chars;
}

// Direction marks, joiners and the fillers that ligatures leave behind have done their work by
// the time the text is shaped; the fonts have no glyphs for them and would draw boxes.
bool isInvisibleControl(FriBidiChar c)
{
    return c == 0x061c || (c >= 0x200c && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069) || c == FRIBIDI_CHAR_FILL;
}

bool isSpace(FriBidiChar c)
{
    return juce::CharacterFunctions::isWhitespace(static_cast<juce::juce_wchar>(c));
}

// One paragraph with its embedding levels resolved and its letters joined, once; lines of it are
// then reordered one at a time.
class Paragraph
{
public:
    explicit Paragraph(Chars text)
        : logical(std::move(text)), shaped(logical), types(logical.size()), levels(logical.size())
    {
        const auto length = static_cast<FriBidiStrIndex>(logical.size());
        if (length == 0)
            return;
        fribidi_get_bidi_types(logical.data(), length, types.data());
        std::vector<FriBidiBracketType> brackets(logical.size());
        fribidi_get_bracket_types(logical.data(), length, types.data(), brackets.data());
        // The first strong letter decides, as for any plain-text paragraph: an Arabic name reads
        // right to left in a left-to-right window, an English one left to right everywhere.
        direction = FRIBIDI_PAR_ON;
        resolved = fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length,
                                                       &direction, levels.data()) != 0;
        if (!resolved)
            return;
        std::vector<FriBidiArabicProp> joining(logical.size());
        fribidi_get_joining_types(logical.data(), length, joining.data());
        fribidi_join_arabic(types.data(), length, levels.data(), joining.data());
        fribidi_shape(shapingFlags, levels.data(), length, joining.data(), shaped.data());
    }

    int size() const { return static_cast<int>(logical.size()); }
    FriBidiChar operator[](int i) const { return logical[static_cast<std::size_t>(i)]; }

    juce::String logicalText(int start, int end) const
    {
        juce::String text;
        for (int i = start; i < end; ++i)
            text += static_cast<juce::juce_wchar>(logical[static_cast<std::size_t>(i)]);
        return text;
    }

    // Characters start to end in drawing order, trailing and leading spaces dropped.
    juce::String visual(int start, int end) const
    {
        if (!resolved)
            return logicalText(start, end).trim();
        auto lineLevels = levels;
        auto line = shaped;
        if (fribidi_reorder_line(shapingFlags, types.data(),
                                 static_cast<FriBidiStrIndex>(end - start),
                                 static_cast<FriBidiStrIndex>(start), direction, lineLevels.data(),
                                 line.data(), nullptr) == 0)
            return logicalText(start, end).trim();
        juce::String text;
        for (int i = start; i < end; ++i)
        {
            const auto c = line[static_cast<std::size_t>(i)];
            if (!isInvisibleControl(c))
                text += static_cast<juce::juce_wchar>(c);
        }
        return text.trim();
    }

private:
    Chars logical;
    Chars shaped;
    std::vector<FriBidiCharType> types;
    std::vector<FriBidiLevel> levels;
    FriBidiParType direction = FRIBIDI_PAR_ON;
    bool resolved = false;
};

// '\n' ends a paragraph; a '\r' before it is dropped.
juce::StringArray paragraphsOf(const juce::String& text)
{
    juce::StringArray paragraphs;
    paragraphs.addTokens(text.removeCharacters("\r"), "\n", {});
    if (paragraphs.isEmpty())
        paragraphs.add({});
    return paragraphs;
}

void breakParagraph(const Paragraph& paragraph, const juce::Font& font, float width,
                    std::vector<Line>& out)
{
    const int n = paragraph.size();
    // A line may end only where a space is followed by a letter (or at the paragraph's end).
    const auto nextBreak = [&](int from)
    {
        int i = from + 1;
        while (i < n && !(isSpace(paragraph[i - 1]) && !isSpace(paragraph[i])))
            ++i;
        return juce::jmin(i, n);
    };
    const auto lineOf = [&](int start, int end)
    {
        const auto visual = paragraph.visual(start, end);
        return Line{paragraph.logicalText(start, end), visual, font.getStringWidthFloat(visual)};
    };

    if (n == 0)
    {
        out.push_back({});
        return;
    }
    for (int start = 0; start < n;)
    {
        int end = nextBreak(start);
        auto line = lineOf(start, end);
        while (end < n)
        {
            const int further = nextBreak(end);
            auto longer = lineOf(start, further);
            if (longer.width > width)
                break;
            end = further;
            line = std::move(longer);
        }
        out.push_back(std::move(line));
        start = end;
    }
}

} // namespace

bool needsShaping(const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto type = fribidi_get_bidi_type(static_cast<FriBidiChar>(p.getAndAdvance()));
        if (FRIBIDI_IS_RTL(type) || FRIBIDI_IS_ARABIC(type) || FRIBIDI_IS_EXPLICIT(type) ||
            FRIBIDI_IS_ISOLATE(type))
            return true;
    }
    return false;
}

juce::String visual(const juce::String& text)
{
    if (!needsShaping(text))
        return text;
    juce::StringArray out;
    for (const auto& each : paragraphsOf(text))
    {
        const Paragraph paragraph(toChars(each));
        out.add(paragraph.visual(0, paragraph.size()));
    }
    return out.joinIntoString("\n");
}

std::vector<Line> lines(const juce::String& text, const juce::Font& font, float width)
{
    std::vector<Line> out;
    for (const auto& each : paragraphsOf(text))
        breakParagraph(Paragraph(toChars(each)), font, width, out);
    return out;
}

void drawFitted(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                juce::Justification justification, int maximumLines, float minimumHorizontalScale)
{
    if (!needsShaping(text))
    {
        g.drawFittedText(text, area, justification, maximumLines, minimumHorizontalScale);
        return;
    }
    if (area.isEmpty())
        return;

    const auto font = g.getCurrentFont();
    auto found = lines(text.trim(), font, static_cast<float>(area.getWidth()));
    const auto allowed = static_cast<std::size_t>(juce::jmax(1, maximumLines));
    if (found.size() > allowed)
    {
        // As the framework does: what does not fit in the lines allowed is squeezed into the last.
        juce::String rest;
        for (auto i = allowed - 1; i < found.size(); ++i)
            rest << found[i].logical << (found[i].logical.endsWithChar(' ') ? "" : " ");
        found.resize(allowed);
        found.back() = Line{rest, visual(rest.trim()), 0.0f};
    }

    // One line is placed by the framework itself, exactly where it places any other one-liner.
    if (found.size() == 1)
    {
        g.drawFittedText(found.front().visual, area, justification, 1, minimumHorizontalScale);
        return;
    }

    const int lineHeight = juce::roundToInt(font.getHeight());
    const int blockHeight = lineHeight * static_cast<int>(found.size());
    int y = area.getY();
    if (justification.testFlags(juce::Justification::bottom))
        y = area.getBottom() - blockHeight;
    else if (!justification.testFlags(juce::Justification::top))
        y = area.getY() + (area.getHeight() - blockHeight) / 2;

    const auto lineJustification = juce::Justification(justification.getOnlyHorizontalFlags() |
                                                       juce::Justification::verticallyCentred);
    for (const auto& line : found)
    {
        g.drawFittedText(line.visual, {area.getX(), y, area.getWidth(), lineHeight},
                         lineJustification, 1, minimumHorizontalScale);
        y += lineHeight;
    }
}

void setText(juce::TextEditor& editor, const juce::String& text)
{
    editor.setText(text, false);
    const bool drawnOver = needsShaping(text);
    editor.getProperties().set(drawnOverProperty, drawnOver);
    // The editor keeps laying the text out for selection and scrolling, invisibly; its text
    // colour setting stays, and is what drawOver draws with.
    if (drawnOver)
        editor.applyColourToAllText(juce::Colours::transparentBlack, false);
}

void drawOver(juce::Graphics& g, juce::TextEditor& editor)
{
    if (!static_cast<bool>(editor.getProperties()[drawnOverProperty]))
        return;

    juce::Viewport* viewport = nullptr;
    for (auto* child : editor.getChildren())
        if ((viewport = dynamic_cast<juce::Viewport*>(child)) != nullptr)
            break;
    if (viewport == nullptr)
        return;

    // Where the editor starts its own lines, and the width it wraps them at.
    const int left = viewport->getX() + editor.getLeftIndent() - viewport->getViewPositionX();
    int y = viewport->getY() + editor.getTopIndent() - viewport->getViewPositionY();
    const int width = viewport->getMaximumVisibleWidth() - editor.getLeftIndent() - 2;
    if (width <= 0)
        return;

    const auto font = editor.getFont();
    const int lineHeight = juce::roundToInt(font.getHeight());
    const auto justification =
        juce::Justification(editor.getJustificationType().getOnlyHorizontalFlags() |
                            juce::Justification::verticallyCentred);

    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(viewport->getBounds());
    g.setFont(font);
    g.setColour(editor.findColour(juce::TextEditor::textColourId));
    for (const auto& line : lines(editor.getText(), font, static_cast<float>(width)))
    {
        g.drawText(line.visual, left, y, width, lineHeight, justification, true);
        y += lineHeight;
    }
}

} // namespace vorrel::displayText
