// Where resized() puts every component: the worked example, each width and height threshold, the
// two page layouts and the mirrored layout.
#include "EditorRig.h"
#include "TestFiles.h"

using namespace nusk::test;
using Rect = juce::Rectangle<int>;

namespace
{
struct Placed
{
    const char* what;
    Rect actual;
    Rect expected;
};

void expectPlaced(std::initializer_list<Placed> rows)
{
    for (const auto& row : rows)
        EXPECT_EQ(row.expected, row.actual) << row.what << ": " << row.actual.toString()
                                            << " instead of " << row.expected.toString();
}

int columnsOf(const vorrel::Editor& e)
{
    int columns = 0;
    for (const auto& label : e.effectLabels)
        columns += label.getY() == 0 ? 1 : 0;
    return columns;
}

int rowsOf(const vorrel::Editor& e)
{
    juce::SortedSet<int> tops;
    for (const auto& label : e.effectLabels)
        tops.add(label.getY());
    return tops.size();
}
} // namespace

TEST(Layout, WorkedExampleAt790By475LeftToRight)
{
    writeResources(3);
    auto window = openWindow();
    auto& e = *window.editor;
    ASSERT_EQ(Rect(0, 0, 790, 475), e.getLocalBounds());
    ASSERT_EQ(8, e.mainViewport.getScrollBarThickness());

    expectPlaced({
        {"studioImage", e.studioImage.getBounds(), {20, 12, 40, 40}},
        {"iconImage", e.iconImage.getBounds(), {63, 11, 42, 42}},
        {"effects", find<juce::TextButton>(e, "effects").getBounds(), {660, 17, 112, 29}},
        {"titleArea", e.titleArea, {113, 10, 540, 44}},
        {"languageLabel", e.languageLabel.getBounds(), {631, 63, 141, 17}},
        {"language", find<juce::ComboBox>(e, "language").getBounds(), {631, 80, 141, 30}},
        {"sampleLabel", e.sampleLabel.getBounds(), {18, 63, 608, 17}},
        {"sample", find<juce::ComboBox>(e, "sample").getBounds(), {18, 80, 526, 30}},
        {"preview", find<juce::TextButton>(e, "preview").getBounds(), {546, 80, 78, 30}},
        {"keyboard",
         find<juce::MidiKeyboardComponent>(e, "keyboard").getBounds(),
         {18, 386, 754, 79}},
        {"mainViewport", e.mainViewport.getBounds(), {18, 119, 754, 259}},
        {"effectsViewport", e.effectsViewport.getBounds(), {18, 119, 754, 259}},
        {"effectsPanel", e.effectsPanel.getBounds(), {0, 0, 744, 258}},
        {"coverImage", e.coverImage.getBounds(), {0, 0, 225, 195}},
        // Rows start 14 right of the cover and are 505 wide: columns of 168, 168 and 169.
        {"row label 0", e.rowLabels[0]->getBounds(), {239, 0, 423, 28}},
        {"row button 0", e.rowButtons[0]->getBounds(), {664, 0, 76, 27}},
        {"volume caption 0", e.parameterLabels[0]->getBounds(), {239, 30, 168, 23}},
        {"0_gain", find<juce::Slider>(e, "0_gain").getBounds(), {239, 53, 168, 112}},
        {"0_pitch", find<juce::Slider>(e, "0_pitch").getBounds(), {407, 53, 168, 112}},
        {"0_note", find<juce::Slider>(e, "0_note").getBounds(), {575, 53, 169, 112}},
        {"row label 1", e.rowLabels[1]->getBounds(), {239, 176, 423, 28}},
        // Seven columns of 106 in two rows of 129.
        {"tone label", e.effectLabels[0].getBounds(), {2, 0, 102, 27}},
        {"tone", find<juce::Slider>(e, "tone").getBounds(), {2, 29, 102, 98}},
        {"attack label", e.effectLabels[5].getBounds(), {533, 0, 102, 27}},
        {"release label", e.effectLabels[6].getBounds(), {639, 0, 103, 27}},
        {"drive label", e.effectLabels[7].getBounds(), {2, 129, 102, 27}},
        {"gain", find<juce::Slider>(e, "gain").getBounds(), {533, 158, 102, 98}},
    });
    EXPECT_FLOAT_EQ(754.0f / 33.0f, e.keyboard.getKeyWidth());

    // Below the three rows (3 × 176) come help, download and information, each under the last.
    EXPECT_EQ(534, e.helpLabel.getY());
    EXPECT_EQ(e.helpLabel.getBottom() + 7, e.downloadButton.getY());
    EXPECT_EQ(Rect(0, e.downloadButton.getY(), 220, 32), e.downloadButton.getBounds());
    EXPECT_EQ(e.downloadButton.getY() + 37, e.infoText.getY());
    EXPECT_EQ(juce::Point<int>(744, e.infoText.getBottom() + 2),
              juce::Point<int>(e.content.getWidth(), e.content.getHeight()));
    EXPECT_GT(e.helpLabel.getHeight(), 12);
    EXPECT_GT(e.infoText.getHeight(), 3 * 12);

    // The two rules: full rows of pixels 5 above the selector row and 5 above the keyboard.
    const auto picture = e.createComponentSnapshot(e.getLocalBounds());
    for (const int y : {58, 381})
        for (const int x : {14, 400, 775})
            EXPECT_EQ(vorrel::theme::rule, picture.getPixelAt(x, y)) << x << ", " << y;
    for (const auto& [x, y] : {std::pair{400, 57}, {400, 59}, {400, 380}, {13, 58}, {776, 381}})
        EXPECT_EQ(vorrel::theme::bg, picture.getPixelAt(x, y)) << x << ", " << y;
}

TEST(Layout, NarrowWindowsShortenTheHeaderAndTheButtonTexts)
{
    writeResources(2);
    auto window = openWindow();
    auto& e = *window.editor;

    struct Case
    {
        int width;
        int margin;
        int headerHeight;
        int effectsWidth;
        const char* effectsText;
        const char* previewText;
    };
    const Case cases[] = {
        {479, 10, 38, 40, "FX", "\xe2\x96\xb6"},
        {480, 18, 44, 90, "es:effects", "\xe2\x96\xb6"},
        {509, 18, 44, 90, "es:effects", "\xe2\x96\xb6"},
        {510, 18, 44, 90, "es:effects", "es:preview"},
        {629, 18, 44, 90, "es:effects", "es:preview"},
        {630, 18, 44, 90, "es:effects", "es:preview"},
        {945, 18, 44, 135, "es:effects", "es:preview"},
    };
    for (const auto& c : cases)
    {
        e.setSize(c.width, 475);
        SCOPED_TRACE(c.width);
        EXPECT_EQ(c.margin + 2, e.studioImage.getX());
        EXPECT_EQ(c.headerHeight - 4, e.studioImage.getHeight());
        EXPECT_EQ(c.margin, e.sampleLabel.getX());
        EXPECT_EQ(c.width - c.margin, e.languageBox.getRight());
        EXPECT_EQ(c.effectsWidth, e.effectsButton.getWidth());
        EXPECT_EQ(c.width - c.margin, e.effectsButton.getRight());
        EXPECT_EQ(juce::String::fromUTF8(c.effectsText), e.effectsButton.getButtonText());
        EXPECT_EQ(juce::String::fromUTF8(c.previewText), e.previewButton.getButtonText());
    }
}

TEST(Layout, EffectsGridColumnsFollowThePageWidth)
{
    writeResources(1);
    auto window = openWindow();
    auto& e = *window.editor;

    // The page is the window less margins (10 or 18 a side), the scroll bar (8) and 2.
    struct Case
    {
        int width;
        int height;
        int page;
        int columns;
        int rows;
        int cell;
    };
    const Case cases[] = {
        {320, 360, 290, 3, 5, 95},   {409, 475, 379, 3, 5, 95},     {410, 475, 380, 4, 4, 95},
        {520, 475, 474, 4, 4, 95},   {521, 475, 475, 5, 3, 95},     {615, 475, 569, 5, 3, 95},
        {616, 475, 570, 6, 3, 95},   {710, 475, 664, 6, 3, 95},     {711, 475, 665, 7, 2, 129},
        {790, 1200, 744, 7, 2, 134}, {1600, 1200, 1554, 7, 2, 134},
    };
    for (const auto& c : cases)
    {
        e.setSize(c.width, c.height);
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        EXPECT_EQ(c.page, e.effectsPanel.getWidth());
        EXPECT_EQ(c.columns, columnsOf(e));
        EXPECT_EQ(c.rows, rowsOf(e));
        EXPECT_EQ(c.cell, e.effectLabels[static_cast<std::size_t>(c.columns)].getY());
        EXPECT_EQ(c.rows * c.cell, e.effectsPanel.getHeight());
        EXPECT_EQ(c.cell - 31, e.effectSliders[0].getHeight());
        // The last column ends 2 short of the page whatever the rounding.
        EXPECT_EQ(c.page - 2, e.effectLabels[static_cast<std::size_t>(c.columns - 1)].getRight());
    }
}

TEST(Layout, CoverGoesBesideTheRowsFromAnInnerWidthOf522)
{
    writeResources(3);
    auto window = openWindow();
    auto& e = *window.editor;

    e.setSize(565, 475); // inner 521: a narrow page, the cover under three rows of 30 + 122
    expectPlaced({
        {"cover below", e.coverImage.getBounds(), {0, 456, 519, 100}},
        {"row label", e.rowLabels[0]->getBounds(), {0, 0, 437, 28}},
        {"0_gain", e.parameterSliders[0]->getBounds(), {0, 53, 173, 88}},
        {"help", e.helpLabel.getBounds().withHeight(0), {0, 562, 519, 0}},
    });

    e.setSize(566, 475); // inner 522: the cover a third of the page, the rows 14 right of it
    expectPlaced({
        {"cover beside", e.coverImage.getBounds(), {0, 0, 173, 195}},
        {"row label", e.rowLabels[0]->getBounds(), {187, 0, 251, 28}},
        {"0_gain", e.parameterSliders[0]->getBounds(), {187, 53, 111, 112}},
        {"help", e.helpLabel.getBounds().withHeight(0), {0, 534, 520, 0}},
    });
}

TEST(Layout, KeyboardHeightFollowsTheWindowHeight)
{
    writeResources(1);
    auto window = openWindow();
    auto& e = *window.editor;

    const std::pair<int, int> cases[] = {{360, 62},  {371, 62},  {372, 62},  {474, 79},
                                         {629, 104}, {630, 105}, {1200, 105}};
    for (const auto& [height, keyboardHeight] : cases)
    {
        e.setSize(790, height);
        EXPECT_EQ(keyboardHeight, e.keyboard.getHeight()) << height;
        EXPECT_EQ(height - 10, e.keyboard.getBottom()) << height;
        EXPECT_EQ(e.keyboard.getY() - 8, e.mainViewport.getBottom()) << height;
    }
}

TEST(Layout, KeyMapListsTheMappedRowsAndASampleShowsOnlyItsKnobs)
{
    writeResources(4, "\"mappedSampleCount\": 3");
    auto window = openWindow();
    auto& e = *window.editor;
    auto& sampleBox = find<juce::ComboBox>(e, "sample");
    ASSERT_EQ(1, sampleBox.getSelectedId());

    for (int k = 0; k < 4; ++k)
    {
        const bool listed = k < 3;
        EXPECT_EQ(listed, e.rowLabels[k]->isVisible()) << k;
        EXPECT_EQ(listed, e.rowButtons[k]->isVisible()) << k;
        for (int p = 0; p < 3; ++p)
        {
            EXPECT_EQ(listed, e.parameterLabels[3 * k + p]->isVisible()) << k;
            EXPECT_EQ(listed, e.parameterSliders[3 * k + p]->isVisible()) << k;
        }
    }
    EXPECT_EQ(2 * 176, e.rowLabels[2]->getY());

    for (const int k : {3, 0})
    {
        select(sampleBox, k + 2);
        SCOPED_TRACE(k);
        for (int j = 0; j < 4; ++j)
        {
            EXPECT_FALSE(e.rowLabels[j]->isVisible());
            EXPECT_FALSE(e.rowButtons[j]->isVisible());
            for (int p = 0; p < 3; ++p)
                EXPECT_EQ(j == k, e.parameterSliders[3 * j + p]->isVisible()) << j;
        }
        EXPECT_EQ(Rect(239, 0, 168, 23), e.parameterLabels[3 * k]->getBounds());
        EXPECT_EQ(Rect(239, 23, 168, 112), e.parameterSliders[3 * k]->getBounds());
        // One block of 146 is shorter than the cover, which decides where the help starts.
        EXPECT_EQ(201, e.helpLabel.getY());
    }

    select(sampleBox, 1);
    EXPECT_TRUE(e.rowLabels[0]->isVisible());
    EXPECT_FALSE(e.rowLabels[3]->isVisible());
}

TEST(Layout, RightToLeftMirrorsEverythingBelowTheHeader)
{
    writeResources(3);
    auto window = openWindow();
    auto& e = *window.editor;
    auto& languageBox = find<juce::ComboBox>(e, "language");

    const auto boundsOf = [](juce::Component& parent)
    {
        juce::Array<Rect> all;
        for (auto* child : parent.getChildren())
            all.add(child->getBounds());
        return all;
    };
    for (const auto& [width, height] : {std::pair{790, 475}, {320, 360}, {1600, 1200}})
    {
        SCOPED_TRACE(juce::String(width) + " x " + juce::String(height));
        select(languageBox, 1);
        e.setSize(width, height);
        ASSERT_FALSE(e.rightToLeft);
        const auto content = boundsOf(e.content);
        juce::Array<Rect> labels, knobs;
        for (std::size_t i = 0; i < e.effectLabels.size(); ++i)
        {
            labels.add(e.effectLabels[i].getBounds());
            knobs.add(e.effectSliders[i].getBounds());
        }
        const int columns = columnsOf(e);
        const auto ltrWindow = boundsOf(e);
        const auto title = e.titleArea;
        const int page = e.content.getWidth();

        select(languageBox, 3);
        ASSERT_TRUE(e.rightToLeft);
        const auto mirroredIn = [](Rect r, int span) { return r.withX(span - r.getRight()); };

        const auto rtlContent = boundsOf(e.content);
        for (int i = 0; i < content.size(); ++i)
            EXPECT_EQ(mirroredIn(content[i], page), rtlContent[i])
                << e.content.getChildComponent(i)->getComponentID() << " child " << i;
        // Effects take the cell of the mirrored column in their own row. The cell edges are
        // rounded down from the left, so a mirrored cell may sit a pixel off an exact mirror.
        for (int i = 0; i < labels.size(); ++i)
        {
            const int mirroredColumn = columns - 1 - i % columns;
            const auto cell = labels[mirroredColumn].withY(labels[i].getY());
            const auto knobCell = knobs[mirroredColumn].withY(knobs[i].getY());
            EXPECT_EQ(cell, e.effectLabels[static_cast<std::size_t>(i)].getBounds()) << i;
            EXPECT_EQ(knobCell, e.effectSliders[static_cast<std::size_t>(i)].getBounds()) << i;
        }

        const auto rtlWindow = boundsOf(e);
        for (int i = 0; i < ltrWindow.size(); ++i)
        {
            auto* child = e.getChildComponent(i);
            const bool selectorRow = child == &e.languageBox || child == &e.languageLabel ||
                                     child == &e.sampleBox || child == &e.sampleLabel ||
                                     child == &e.previewButton;
            EXPECT_EQ(selectorRow ? mirroredIn(ltrWindow[i], width) : ltrWindow[i], rtlWindow[i])
                << "window child " << i << " " << child->getComponentID();
        }
        EXPECT_EQ(title, e.titleArea);
    }

    // The worked example, mirrored: named figures, so that a mirror of a wrong layout cannot pass.
    e.setSize(790, 475);
    expectPlaced({
        {"studioImage", e.studioImage.getBounds(), {20, 12, 40, 40}},
        {"effects", e.effectsButton.getBounds(), {660, 17, 112, 29}},
        {"language", languageBox.getBounds(), {18, 80, 141, 30}},
        {"preview", e.previewButton.getBounds(), {166, 80, 78, 30}},
        {"sample", e.sampleBox.getBounds(), {246, 80, 526, 30}},
        {"coverImage", e.coverImage.getBounds(), {519, 0, 225, 195}},
        {"row label 0", e.rowLabels[0]->getBounds(), {82, 0, 423, 28}},
        {"row button 0", e.rowButtons[0]->getBounds(), {4, 0, 76, 27}},
        {"0_gain", e.parameterSliders[0]->getBounds(), {337, 53, 168, 112}},
        {"0_note", e.parameterSliders[2]->getBounds(), {0, 53, 169, 112}},
        {"tone label", e.effectLabels[0].getBounds(), {639, 0, 103, 27}},
        {"download",
         e.downloadButton.getBounds().withHeight(0),
         {524, e.downloadButton.getY(), 220, 0}},
    });
}

TEST(Layout, InformationTextFitsItsBoxInEveryLanguageAndSize)
{
    // The demo instrument's own copy: long lines in three languages, one of them right to left.
    const juce::File demo{NUSK_DEMO_RESOURCES};
    const auto read = [&](const char* name) { return demo.getChildFile(name).loadFileAsString(); };
    writeResources({read("instrument.json"), read("language-options.json"), read("copy.json"),
                    read("translation-notices.json")});
    auto window = openWindow();
    auto& e = *window.editor;
    auto& languages = find<juce::ComboBox>(e, "language");
    if (languages.getNumItems() == 0)
        GTEST_SKIP() << "resources/ holds an instrument without a language list";

    for (int id = 1; id <= languages.getNumItems(); ++id)
    {
        select(languages, id);
        for (const auto& [width, height] :
             {std::pair{320, 360}, {790, 475}, {1100, 800}, {1333, 1000}, {1600, 1200}})
        {
            e.setSize(width, height);
            SCOPED_TRACE(e.language + " at " + juce::String(width) + " x " + juce::String(height));
            // Four paragraphs; more lines than the measure allows means words wrapped on their own.
            EXPECT_LE(e.infoText.getTextHeight(), e.infoText.getHeight());
        }
    }
}

// A slot's velocity range and round-robin place sit at the end of its name's place, next to its
// play button, in both reading directions; a slot without them keeps the whole row for its name.
TEST(Layout, RangeAndTurnSitBesideTheName)
{
    writeResources({R"({"playback": "keyboard", "samples": [
                        {"name": "soft", "note": 60, "velocity": [1, 63], "roundRobin": 2},
                        {"name": "plain", "note": 61},
                        {"name": "turn", "note": 62, "roundRobin": 1},
                        {"name": "bad", "note": 63, "velocity": [90, 10]}]})",
                    threeLanguages(), taggedCopy(), taggedNotices()});
    auto window = openWindow();
    auto& e = *window.editor;
    ASSERT_EQ(4, e.rowKeys.size());
    EXPECT_EQ(juce::String::fromUTF8("vel 1\u201363 \u00b7 RR 2"), e.rowKeys[0]->getText());
    EXPECT_EQ(juce::String("RR 1"), e.rowKeys[2]->getText());
    for (const int plain : {1, 3})
    {
        EXPECT_EQ(juce::String(), e.rowKeys[plain]->getText()) << plain;
        EXPECT_FALSE(e.rowKeys[plain]->isVisible()) << plain;
    }
    EXPECT_TRUE(e.rowKeys[0]->isVisible());
    expectPlaced({
        {"name 0", e.rowLabels[0]->getBounds(), {239, 0, 303, 28}},
        {"keys 0", e.rowKeys[0]->getBounds(), {542, 0, 120, 28}},
        {"name 1", e.rowLabels[1]->getBounds(), {239, 176, 423, 28}},
    });
    EXPECT_EQ(juce::String("soft"), e.rowLabels[0]->getText());

    select(find<juce::ComboBox>(e, "language"), 3);
    ASSERT_TRUE(e.rightToLeft);
    expectPlaced({
        {"name 0 mirrored", e.rowLabels[0]->getBounds(), {202, 0, 303, 28}},
        {"keys 0 mirrored", e.rowKeys[0]->getBounds(), {82, 0, 120, 28}},
    });

    // Choosing one sample lists no rows, so no range either.
    select(e.sampleBox, 3);
    EXPECT_FALSE(e.rowKeys[0]->isVisible());
}

// A slot of the whole library says in its row how many recordings it holds, in the place of a
// slot's range and turn, and how many it lists when some did not load.
TEST(Layout, ALibrarySlotShowsHowManyRecordingsItHolds)
{
    writeResources({R"({"playback": "keyboard", "samples": [
                        {"name": "grand", "note": 60, "recordings": [
                            {"file": "samples/g/a.wav", "root": 60, "keys": [0, 63]},
                            {"file": "samples/g/b.wav", "root": 72, "keys": [64, 127]},
                            {"file": "samples/g/a.wav", "root": 60, "velocity": [1, 40]}]},
                        {"name": "kit", "note": 36, "recordings": [
                            {"file": "samples/g/a.wav", "root": 36},
                            {"file": "samples/g/gone.wav", "root": 38}]},
                        {"name": "plain", "note": 61}]})",
                    threeLanguages(), taggedCopy(), taggedNotices()});
    const auto folder = resourcesBesideBinary().getChildFile("samples").getChildFile("g");
    ASSERT_TRUE(folder.createDirectory());
    for (const char* name : {"a.wav", "b.wav"})
        ASSERT_TRUE(writeWav(folder.getChildFile(name), 48000.0, {std::vector<float>(480, 0.1f)}));
    auto window = openWindow();
    auto& e = *window.editor;
    ASSERT_EQ(3, e.rowKeys.size());
    EXPECT_EQ(juce::String("3 recordings"), e.rowKeys[0]->getText());
    EXPECT_EQ(juce::String("1 of 2 recordings"), e.rowKeys[1]->getText());
    EXPECT_EQ(juce::String(), e.rowKeys[2]->getText());
    EXPECT_TRUE(e.rowKeys[0]->isVisible());
    EXPECT_EQ(e.rowKeys[0]->getY(), e.rowLabels[0]->getY()) << "beside its name";
}
