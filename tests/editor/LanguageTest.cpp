// Which language the window starts in, how the language box is built and picked from, what the
// texts fall back to, and how the reading direction follows the language.
#include "EditorRig.h"

using namespace nusk::test;

TEST(Language, StoredChoiceThenManifestThenSpanish)
{
    struct Case
    {
        const char* stored; // nullptr: the state has no "language" property
        const char* manifestKeys;
        const char* expected;
        int selectedId;
    };
    const Case cases[] = {
        {nullptr, "", "es", 1},
        {nullptr, "\"language\": \"ar\"", "ar", 3},
        {"en", "\"language\": \"ar\"", "en", 2},
        {"en", "", "en", 2},
        // Stored but empty still wins: the user's state is taken as it is.
        {"", "\"language\": \"ar\"", "", 0},
        // A route no list names: nothing selected, left to right, the copy file's texts if any.
        {"fr", "", "fr", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.stored == nullptr ? "(none)" : c.stored) + " / " +
                     c.manifestKeys);
        writeResources({manifest(1, c.manifestKeys), threeLanguages(),
                        taggedCopy({"es", "en", "ar", "fr"}), taggedNotices()});
        auto window = openWindow();
        if (c.stored != nullptr)
        {
            window.processor->parameters.state.setProperty("language", c.stored, nullptr);
            window.reopen();
        }
        auto& e = *window.editor;
        EXPECT_EQ(juce::String(c.expected), e.language);
        EXPECT_EQ(c.selectedId, find<juce::ComboBox>(e, "language").getSelectedId());
        EXPECT_EQ(juce::String(c.expected) == "ar", e.rightToLeft);
        const auto expectedCaption = juce::String(c.expected).isEmpty()
                                         ? juce::String()
                                         : juce::String(c.expected) + ":playback";
        EXPECT_EQ(expectedCaption, e.sampleLabel.getText());
    }
}

TEST(Language, TextsOfAMissingRouteOrFileAreEmptyWithoutFallback)
{
    // "en" is listed but has no copy; "es" has copy but no notice.
    writeResources({manifest(1, "\"language\": \"en\", \"version\": \"2.1\""), threeLanguages(),
                    taggedCopy({"es"}), R"({"ar": "ar:notice"})"});
    auto window = openWindow();
    auto& e = *window.editor;
    EXPECT_EQ(juce::String(""), e.sampleLabel.getText());
    EXPECT_EQ(juce::String(""), e.effectLabels[0].getText());
    EXPECT_EQ(juce::String(""), e.helpLabel.getText());
    EXPECT_EQ(
        juce::String(
            " / 2.1\n Plonkett Company 3 - Frambulax Ostrevo Pelmado LLC / Magistel Vorrel\n\n"),
        e.infoText.getText());

    select(find<juce::ComboBox>(e, "language"), 1);
    EXPECT_EQ(juce::String("es:playback"), e.sampleLabel.getText());
    EXPECT_TRUE(e.infoText.getText().endsWith("es:limits\n"));

    // No files at all: the window still opens, empty and left to right.
    writeResources({manifest(2), {}, {}, {}});
    auto bare = openWindow();
    EXPECT_EQ(0, find<juce::ComboBox>(*bare.editor, "language").getNumItems());
    EXPECT_FALSE(bare.editor->rightToLeft);
    EXPECT_EQ(juce::String(""), bare.editor->rowButtons[1]->getButtonText());
    EXPECT_EQ(juce::String("n1"), bare.editor->rowLabels[1]->getText());
}

TEST(Language, DuplicateRoutesSelectTheLaterAndItsDirectionDecides)
{
    writeResources({manifest(1, "\"language\": \"en\""),
                    R"json([{"route": "en", "native": "English", "dir": "rtl"},
                        {"route": "es", "native": "Castellano"},
                        {"route": "en", "native": "English (ltr)"}])json",
                    taggedCopy(), taggedNotices()});
    auto window = openWindow();
    auto& box = find<juce::ComboBox>(*window.editor, "language");
    EXPECT_EQ(3, box.getSelectedId());
    EXPECT_FALSE(window.editor->rightToLeft);
    EXPECT_EQ(juce::String("en:language / English (ltr)"), box.getTooltip());

    // Picking the first "en" keeps the route; every refresh walks the whole list, and the later
    // entry's direction wins again.
    select(box, 1);
    EXPECT_EQ(juce::String("en"), window.editor->language);
    EXPECT_FALSE(window.editor->rightToLeft);
}

TEST(Language, EmptyNamesAndRoutesKeepEveryLanguageInItsPlace)
{
    // The second language has no name, the third no route: the fourth must still be item 4.
    writeResources({manifest(1),
                    R"json([{"route": "es", "native": "Castellano"}, {"route": "ar", "dir": "rtl"},
                                     {"native": "Nameless"}, {"route": "en", "native": "English"}])json",
                    taggedCopy(), taggedNotices()});
    auto window = openWindow();
    auto& e = *window.editor;
    auto& box = find<juce::ComboBox>(e, "language");
    ASSERT_EQ(4, box.getNumItems());
    EXPECT_EQ(juce::String(""), box.getItemText(1));
    EXPECT_EQ(juce::String("English"), box.getItemText(3));

    select(box, 4);
    EXPECT_EQ(juce::String("en"), e.language);
    EXPECT_EQ(juce::String("en:playback"), e.sampleLabel.getText());

    select(box, 2);
    EXPECT_EQ(juce::String("ar"), e.language);
    EXPECT_TRUE(e.rightToLeft);

    // An empty route names no copy: empty texts and nothing thrown. The entry without a route
    // is the one that matches the empty route, and it has no direction: left to right.
    select(box, 3);
    EXPECT_EQ(juce::String(""), e.language);
    EXPECT_EQ(juce::String(""), e.sampleLabel.getText());
    EXPECT_EQ(juce::String(""), e.infoText.getText().fromLastOccurrenceOf("\n", false, false));
    EXPECT_FALSE(e.rightToLeft);
    EXPECT_EQ(juce::var(""), window.processor->parameters.state["language"]);
}

TEST(Language, PickingWritesTheStateAndFlipsDirectionEverywhereAtOnce)
{
    writeResources(2);
    auto window = openWindow();
    auto& e = *window.editor;
    auto& box = find<juce::ComboBox>(e, "language");
    const auto left = juce::Justification(juce::Justification::centredLeft);
    const auto right = juce::Justification(juce::Justification::centredRight);
    const auto topLeft = juce::Justification(juce::Justification::topLeft);
    const auto topRight = juce::Justification(juce::Justification::topRight);

    struct Step
    {
        int itemId;
        const char* route;
        bool rightToLeft;
    };
    for (const auto& step :
         {Step{3, "ar", true}, Step{2, "en", false}, Step{3, "ar", true}, Step{1, "es", false}})
    {
        select(box, step.itemId);
        SCOPED_TRACE(step.route);
        EXPECT_EQ(juce::var(step.route), window.processor->parameters.state["language"]);
        EXPECT_EQ(juce::String(step.route) + ":effects", e.effectsButton.getButtonText());
        EXPECT_EQ(juce::String(step.route) + ":fxGain", e.effectLabels[12].getText());
        EXPECT_EQ(juce::String(step.route) + ":fxGain", e.effectSliders[12].getTooltip());
        EXPECT_EQ(juce::String(step.route) + ":keyboardHelp", e.helpLabel.getText());

        const bool rtl = step.rightToLeft;
        EXPECT_EQ(rtl, e.rightToLeft);
        for (auto* line : {&e.languageLabel, &e.sampleLabel, e.rowLabels[1]})
            EXPECT_EQ(rtl ? right : left, line->getJustificationType());
        EXPECT_EQ(rtl ? right : left, e.sampleBox.getJustificationType());
        EXPECT_EQ(rtl ? right : left, box.getJustificationType());
        EXPECT_EQ(rtl ? topRight : topLeft, e.helpLabel.getJustificationType());
        EXPECT_EQ(rtl ? topRight : topLeft, e.infoText.getJustificationType());
        EXPECT_EQ(!rtl, e.mainViewport.isVerticalScrollbarOnTheRight());
        EXPECT_EQ(!rtl, e.effectsViewport.isVerticalScrollbarOnTheRight());
        EXPECT_EQ(rtl ? 18 : 631, box.getX());
        EXPECT_EQ(rtl ? 519 : 0, e.coverImage.getX());
    }
}

TEST(Language, APickedLanguageSurvivesTheProcessorsSaveAndReload)
{
    writeResources(1, "\"language\": \"es\"");
    juce::MemoryBlock saved;
    {
        auto window = openWindow();
        select(find<juce::ComboBox>(*window.editor, "language"), 3);
        window.processor->getStateInformation(saved);
    }

    auto window = openWindow();
    EXPECT_EQ(juce::String("es"), window.editor->language);
    window.processor->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    window.reopen();
    EXPECT_EQ(juce::String("ar"), window.editor->language);
    EXPECT_TRUE(window.editor->rightToLeft);
    EXPECT_EQ(3, find<juce::ComboBox>(*window.editor, "language").getSelectedId());
}
