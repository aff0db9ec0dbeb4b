// What the window draws for a stored text: right-to-left runs in reading order, Arabic letters
// joined, other runs in their own order, and long texts wrapped before they are reordered.
#include "DisplayText.h"

#include <gtest/gtest.h>

namespace displayText = vorrel::displayText;

namespace
{
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

juce::String codes(const juce::String& text)
{
    juce::StringArray out;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        out.add(juce::String::toHexString(static_cast<int>(p.getAndAdvance())));
    return out.joinIntoString(" ");
}

// The stored "limits" text of the bundled Arabic copy: letters, a Latin word and numbers.
const char* const arabicParagraph =
    "حتى 32 تسجيلًا بصيغة WAV بتردد من 8 إلى 192 كيلوهرتز، أحادية أو ستيريو، لا تتجاوز مدة كل "
    "منها 30 ثانية.";
} // namespace

TEST(DisplayText, FormsOfRightToLeftMixedAndLeftToRightTexts)
{
    // Expected forms written from the Unicode presentation-form tables, left to right as drawn.
    struct Case
    {
        const char* name;
        juce::String stored;
        juce::String shown;
    };
    const Case cases[] = {
        // meem initial, reh final, hah initial, beh medial, alef final; drawn right to left.
        {"Arabic, joining letters", utf8("مرحبا"), utf8("\uFE8E\uFE92\uFEA3\uFEAE\uFEE3")},
        // The language name as the language list shows it, in either window.
        {"Arabic language name", utf8("العربية"),
         utf8("\uFE94\uFEF4\uFE91\uFEAE\uFECC\uFEDF\uFE8D")},
        // seen initial, lam-alef as one final ligature, meem isolated.
        {"Arabic, lam-alef ligature", utf8("سلام"), utf8("\uFEE1\uFEFC\uFEB3")},
        {"Hebrew", utf8("שלום"), utf8("םולש")},
        // The Latin run, and the number that follows it, read left to right, after the Arabic word.
        {"Arabic with a Latin word and digits", utf8("تنزيل Vorrel 32"),
         utf8("Vorrel 32 \uFEDE\uFEF3\uFEB0\uFEE8\uFE97")},
        // After Arabic letters the number is its own run: its digits are not reversed.
        {"Arabic with digits", utf8("حتى 32"), utf8("32 \uFEF0\uFE98\uFEA3")},
        {"Arabic, brackets mirrored", utf8("(ب)"), utf8("(\uFE8F)")},
        // A mark stays before its letter: the font draws it over the glyph that follows.
        {"Arabic, mark on its letter", utf8("بُ"), utf8("\u064F\uFE8F")},
        {"direction mark dropped once used", utf8("\u200Fabc"), utf8("abc")},
        {"two paragraphs, each its own", utf8("שלום\nab"), utf8("םולש\nab")},
        {"left to right, unchanged", utf8("Piano A#1 (C4) -6.0 dB / 233 ms"),
         utf8("Piano A#1 (C4) -6.0 dB / 233 ms")},
        {"Latin with accents, unchanged", utf8("Español: tímbre"), utf8("Español: tímbre")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codes(c.shown), codes(displayText::visual(c.stored)));
        EXPECT_EQ(c.stored != c.shown, displayText::needsShaping(c.stored));
    }
}

TEST(DisplayText, ALongArabicParagraphWrapsInStoredOrderThenEachLineIsReordered)
{
    const auto text = utf8(arabicParagraph);
    const juce::Font font(14.0f);
    const auto words = juce::StringArray::fromTokens(text, " ", {});
    size_t previousCount = 0;
    for (const float width : {320.0f, 150.0f})
    {
        SCOPED_TRACE(width);
        const auto lines = displayText::lines(text, font, width);
        ASSERT_GT(lines.size(), previousCount + 1);
        previousCount = lines.size();

        juce::String joined;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const auto& line = lines[i];
            SCOPED_TRACE(line.logical);
            joined << line.logical;
            EXPECT_LE(line.width, width);
            EXPECT_FLOAT_EQ(font.getStringWidthFloat(line.visual), line.width);
            // Each line is reordered on its own, not cut from the reordered paragraph.
            EXPECT_EQ(codes(displayText::visual(line.logical.trim())), codes(line.visual));
            // Greedy: the next line's first word would not have fitted on this one.
            if (i + 1 < lines.size())
            {
                const auto next = lines[i + 1].logical.upToFirstOccurrenceOf(" ", false, false);
                EXPECT_GT(font.getStringWidthFloat(displayText::visual(line.logical + next)),
                          width);
            }
        }
        // Nothing lost or moved between lines: they are cut from the stored text in its order.
        EXPECT_EQ(text, joined);
        // The start of the text is on the first line, at its right end; the end on the last line,
        // at its left end. The Latin word and the numbers stay readable inside their lines.
        EXPECT_TRUE(lines.front().visual.endsWith(displayText::visual(words[0])));
        EXPECT_TRUE(lines.back().visual.startsWith(displayText::visual(words[words.size() - 1])));
        for (const auto* run : {"WAV", "192", "32"})
        {
            int found = 0;
            for (const auto& line : lines)
                found += line.visual.contains(run) ? 1 : 0;
            EXPECT_EQ(1, found) << run;
        }
    }
}

TEST(DisplayText, LineBreaksKeepParagraphsAndGiveAnOverlongWordItsOwnLine)
{
    const juce::Font font(14.0f);
    const auto word = utf8("كيلوهرتز");
    const auto lines = displayText::lines(utf8("شلوم\n\n") + word + " " + word, font,
                                          font.getStringWidthFloat(displayText::visual(word)) - 4);
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ(utf8("شلوم"), lines[0].logical);
    EXPECT_EQ(juce::String(), lines[1].logical);
    EXPECT_EQ(word + " ", lines[2].logical);
    EXPECT_EQ(word, lines[3].logical);
    EXPECT_EQ(displayText::visual(word), lines[3].visual);
}
