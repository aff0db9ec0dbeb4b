// What the window does: modes and help, previews, the keyboard's scroll, the effect knobs' units,
// the effects page, the product page, and the texts of titles and tooltips.
#include "EditorRig.h"
#include "Identity.h"

#include <cmath>

using namespace nusk::test;

namespace
{
// Takes the value in the parameter's own units; convertTo0to1 maps it to the 0 to 1 that
// setValueNotifyingHost expects, and the notification is what makes attachments follow. ASSERT_NE
// leaves only this helper, so after a wrong id the calling test still runs on.
void setRaw(vorrel::Processor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter(id);
    ASSERT_NE(nullptr, parameter) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// A Slider keeps its text box to itself, so this looks for the first Label among its children. It
// throws because the ASSERT_ macros work only in functions returning void; GoogleTest turns the
// exception into a failure.
juce::Label& textBoxOf(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return *label;
    throw std::runtime_error("the knob has no text box");
}
} // namespace

TEST(Modes, ItemTextAndHelpFollowTheSelectionAndThePlayback)
{
    struct Case
    {
        bool keyboard;
        int itemId;
        const char* firstItem;
        const char* help;
    };
    // Item 1 is the key map and item n is sample n - 2. The help follows the playback only on item
    // 1, as a chosen sample has one help text in both modes, while the first item's name follows
    // the playback whatever is chosen.
    const Case cases[] = {
        {true, 1, "es:keyboardMode", "es:keyboardHelp"},
        {false, 1, "es:padsMode", "es:padsHelp"},
        {true, 3, "es:keyboardMode", "es:sampleHelp"},
        {false, 2, "es:padsMode", "es:sampleHelp"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.keyboard ? "keyboard" : "pads") + ", item " +
                     juce::String(c.itemId));
        writeResources(
            {manifest(2, {}, c.keyboard), threeLanguages(), taggedCopy(), taggedNotices()});
        auto window = openWindow();
        auto& e = *window.editor;
        auto& box = find<juce::ComboBox>(e, "sample");
        select(box, c.itemId);
        // getItemText takes an index from 0, select an item id from 1, so the key map is index 0
        // here and id 1 above.
        EXPECT_EQ(juce::String(c.firstItem), box.getItemText(0));
        EXPECT_EQ(juce::String(c.help), e.helpLabel.getText());
        EXPECT_EQ(juce::String(c.help), box.getDescription());
        EXPECT_EQ(juce::String(c.help), e.keyboard.getDescription());
        EXPECT_EQ(box.getText(), box.getTooltip());
        EXPECT_EQ("es:preview " + box.getText(), e.previewButton.getTooltip());
    }
}

// What counts is whether the property exists, not whether it has text: a missing sampleHelp shows
// the keyboardMode text, an empty one shows an empty label.
TEST(Modes, SampleHelpFallsBackToTheKeyboardModeText)
{
    for (const bool present : {false, true})
    {
        auto copy = juce::JSON::parse(taggedCopy());
        // The pointer leads to the object that copy itself holds, so these edits are in the JSON
        // written below.
        if (auto* spanish = copy["es"].getDynamicObject())
        {
            if (present)
                spanish->setProperty("sampleHelp", ""); // present but empty is still its text
            else
                spanish->removeProperty("sampleHelp");
        }
        writeResources({manifest(2), threeLanguages(), juce::JSON::toString(copy), {}});
        auto window = openWindow();
        select(find<juce::ComboBox>(*window.editor, "sample"), 3);
        EXPECT_EQ(juce::String(present ? "" : "es:keyboardMode"),
                  window.editor->helpLabel.getText());
    }
}

TEST(Modes, RenamingTheKeyMapItemKeepsTheSelectionShown)
{
    writeResources(2);
    auto window = openWindow();
    auto& e = *window.editor;
    auto& box = find<juce::ComboBox>(e, "sample");
    auto& languages = find<juce::ComboBox>(e, "language");

    select(languages, 2);
    // A ComboBox returns id 0 when its shown text differs from the selected item's text. Renaming
    // the item without refreshing the shown text would therefore lose the selection as well as
    // show the old language.
    EXPECT_EQ(1, box.getSelectedId());
    EXPECT_EQ(juce::String("en:keyboardMode"), box.getText());

    // Now the renamed item is not the selected one: its new name must reach the list without
    // replacing the sample name in the box.
    select(box, 3);
    select(languages, 3);
    EXPECT_EQ(3, box.getSelectedId());
    EXPECT_EQ(juce::String("n1"), box.getText());
    EXPECT_EQ(juce::String("ar:keyboardMode"), box.getItemText(0));
}

TEST(Modes, ASampleWithoutANameKeepsEveryLaterSampleOnItsOwnItem)
{
    writeResources({R"({"playback": "keyboard", "samples": [{"name": "A", "note": 40},
                        {"note": 50}, {"name": "C", "note": 70}]})",
                    threeLanguages(), taggedCopy(), taggedNotices()});
    auto window = openWindow();
    auto& e = *window.editor;
    auto& box = find<juce::ComboBox>(e, "sample");
    // Three samples and the key map. The nameless sample keeps an empty item; leaving it out would
    // move C to item 3 and make every later id point one sample too low.
    ASSERT_EQ(4, box.getNumItems());
    EXPECT_EQ(juce::String(""), box.getItemText(2));
    EXPECT_EQ(juce::String("C"), box.getItemText(3));
    EXPECT_EQ(juce::String(""), e.rowLabels[1]->getText());
    EXPECT_EQ(juce::String("C"), e.rowLabels[2]->getText());

    select(box, 4);
    // The parameter is one less than the item id: 0 for the key map, k + 1 for sample k. Item 4 is
    // thus value 3 and sample 2, whose knobs start at index 6, at three knobs a sample.
    EXPECT_EQ(3.0f, window.processor->sampleChoice->load());
    EXPECT_TRUE(e.parameterSliders[6]->isVisible());
    EXPECT_FALSE(e.parameterSliders[3]->isVisible());
    // C has its root at 70, and an octave below is 58.
    EXPECT_EQ(58, e.keyboard.getLowestVisibleKey());

    // The host picks sample 1: the box follows through the attachment.
    setRaw(*window.processor, "sample", 2.0f);
    EXPECT_EQ(3, box.getSelectedId());
    EXPECT_TRUE(e.parameterSliders[3]->isVisible());
}

TEST(Modes, WithoutSamplesTheSelectorsAndKeyboardAreOff)
{
    writeResources(0);
    auto window = openWindow();
    auto& e = *window.editor;
    EXPECT_FALSE(find<juce::ComboBox>(e, "sample").isEnabled());
    EXPECT_FALSE(find<juce::TextButton>(e, "preview").isEnabled());
    EXPECT_FALSE(find<juce::MidiKeyboardComponent>(e, "keyboard").isEnabled());
    EXPECT_TRUE(find<juce::ComboBox>(e, "language").isEnabled());
    EXPECT_EQ(0, e.rowLabels.size());
    // The box still has two items although there are no rows, so its item count cannot serve as a
    // sample count.
    EXPECT_EQ(2, e.sampleBox.getNumItems());
}

TEST(Preview, ButtonsPostTheIndexOfTheirSample)
{
    writeResources(5);
    auto window = openWindow();
    auto& e = *window.editor;
    auto& request = window.processor->previewRequest;
    auto& box = find<juce::ComboBox>(e, "sample");
    auto& preview = find<juce::TextButton>(e, "preview");

    click(preview);
    // exchange takes the request and puts -1 back, so each check sees only the click just before
    // it and a button that posts nothing fails. The key map has no sample of its own and previews
    // sample 0.
    EXPECT_EQ(0, request.exchange(-1)) << "key map";
    select(box, 5);
    click(preview);
    EXPECT_EQ(3, request.exchange(-1)) << "sample 3 (item 5)";
    select(box, 2);
    click(preview);
    EXPECT_EQ(0, request.exchange(-1)) << "sample 0 (item 2)";

    // On the key map the main button would post 0 each time, so the values 1 to 4 can only come
    // from the rows.
    select(box, 1);
    for (int k = 0; k < 5; ++k)
    {
        click(*e.rowButtons[k]);
        EXPECT_EQ(k, request.exchange(-1)) << "row " << k;
    }

    // A second request before the audio thread takes the first replaces it.
    click(*e.rowButtons[4]);
    click(*e.rowButtons[2]);
    EXPECT_EQ(2, request.load());
}

// The lowest key is the root note minus 12, but not below 0. The key map uses the root of sample
// 0.
TEST(Keyboard, ScrollsAnOctaveBelowTheSelectedSamplesRoot)
{
    writeResources(3);
    auto window = openWindow();
    auto& e = *window.editor;
    auto& box = find<juce::ComboBox>(e, "sample");
    EXPECT_EQ(48, e.keyboard.getLowestVisibleKey()) << "sample 0 at note 60, on opening";

    setRaw(*window.processor, "1_note", 5.0f);
    setRaw(*window.processor, "2_note", 72.0f);
    setRaw(*window.processor, "0_note", 30.0f);
    // Item 3 has root 5, and 5 - 12 stops at 0; item 4 gives 72 - 12 = 60; items 1 and 2 both give
    // 30 - 12 = 18. The notes were changed after opening, so selecting must read the current
    // parameter and not the manifest's note.
    const std::pair<int, int> cases[] = {{3, 0}, {4, 60}, {1, 18}, {2, 18}};
    for (const auto& [itemId, lowest] : cases)
    {
        select(box, itemId);
        EXPECT_EQ(lowest, e.keyboard.getLowestVisibleKey()) << "item " << itemId;
    }
}

TEST(EffectKnobs, ShowAndReadMillisecondsAndPercent)
{
    writeResources(1);
    auto window = openWindow();
    auto& e = *window.editor;

    struct Shown
    {
        const char* id;
        float value;
        const char* text;
    };
    // Times are held in seconds and shown as whole milliseconds; the others are fractions shown as
    // percent with one decimal. The text must be rounded, not cut: 0.45f is slightly below 0.45
    // and would otherwise read 44.9 %.
    const Shown shown[] = {
        {"time", 0.233f, "233 ms"}, {"release", 3.0f, "3000 ms"}, {"glide", 0.0f, "0 ms"},
        {"vowel", 0.45f, "45.0 %"}, {"tone", 1.0f, "100.0 %"},    {"feedback", 0.85f, "85.0 %"},
        {"space", 0.0f, "0.0 %"},
    };
    for (const auto& c : shown)
        EXPECT_EQ(juce::String(c.text), find<juce::Slider>(e, c.id).getTextFromValue(c.value))
            << c.id;
    // The box is checked apart from the conversion, because a Slider does not rewrite its box when
    // only its text function is replaced.
    EXPECT_EQ(juce::String("233 ms"), textBoxOf(find<juce::Slider>(e, "time")).getText())
        << "default";
    EXPECT_EQ(juce::String("45.0 %"), textBoxOf(find<juce::Slider>(e, "vowel")).getText())
        << "default";

    struct Typed
    {
        const char* id;
        const char* text;
        double value;
    };
    // A bare number is in the unit the knob shows, so 250 means 0.25 s and 50 means 0.5. A typed s
    // switches to seconds, letter case and outer spaces do not matter, a comma counts as the
    // decimal point, and text without a number reads as 0.
    const Typed typed[] = {
        {"time", "250", 0.25},    {"time", "250ms", 0.25}, {"time", "250 ms", 0.25},
        {"time", "0,5 s", 0.5},   {"glide", "2 S", 2.0},   {"attack", " 120 MS ", 0.12},
        {"release", "1.5s", 1.5}, {"vowel", "50", 0.5},    {"vowel", "50 %", 0.5},
        {"gain", "12,5", 0.125},  {"echo", "abc", 0.0},
    };
    // The tolerance calls for parsing in double: 0.12 rounded to float is already off by about
    // 3e-9.
    for (const auto& c : typed)
        EXPECT_NEAR(c.value, find<juce::Slider>(e, c.id).getValueFromText(c.text), 1e-12)
            << c.id << " '" << c.text << "'";
}

TEST(EffectKnobs, TypedValuesReachTheParameterButNonNumbersDoNot)
{
    writeResources(1);
    auto window = openWindow();
    auto& e = *window.editor;
    auto* glide = window.processor->parameters.getRawParameterValue("glide");
    auto* feedback = window.processor->parameters.getRawParameterValue("feedback");

    // The synchronous notification runs the slider's own handler for edited text before setText
    // returns, so the parameter can be read on the next line.
    textBoxOf(find<juce::Slider>(e, "glide")).setText("2 S", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(2.0f, glide->load());
    textBoxOf(find<juce::Slider>(e, "feedback")).setText("50 %", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(0.5f, feedback->load());

    // Number parsers commonly accept these words, and a NaN slips through range limits because
    // every comparison with it is false. Both knobs must keep their last good value, also when a
    // unit follows the word.
    for (const char* text : {"nan", "inf", "-inf", "NaN s"})
    {
        textBoxOf(find<juce::Slider>(e, "glide")).setText(text, juce::sendNotificationSync);
        textBoxOf(find<juce::Slider>(e, "feedback")).setText(text, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ(2.0f, glide->load()) << text;
        EXPECT_FLOAT_EQ(0.5f, feedback->load()) << text;
    }
    // The box returns to the value still held, 2.0 s, instead of keeping the rejected text.
    EXPECT_EQ(juce::String("2000 ms"), textBoxOf(find<juce::Slider>(e, "glide")).getText());
}

TEST(Pages, TheEffectsButtonSwitchesBetweenThePages)
{
    writeResources(1);
    auto window = openWindow();
    auto& e = *window.editor;
    auto& effects = find<juce::TextButton>(e, "effects");
    ASSERT_TRUE(e.mainViewport.isVisible());
    ASSERT_FALSE(e.effectsViewport.isVisible());

    // The odd number of clicks leaves the effects page open, so the reopened window below has
    // something to reset.
    for (const bool on : {true, false, true})
    {
        click(effects);
        EXPECT_EQ(on, effects.getToggleState());
        EXPECT_EQ(on, e.effectsViewport.isVisible());
        EXPECT_EQ(!on, e.mainViewport.isVisible());
    }

    // Every new window starts on the instrument page.
    window.reopen();
    // Read through window.editor, since e refers to the editor from before reopen.
    EXPECT_TRUE(window.editor->mainViewport.isVisible());
    EXPECT_FALSE(window.editor->effectsViewport.isVisible());
}

TEST(ProductPage, DownloadOpensTheProductPageThroughOpenUrl)
{
    writeResources(1);
    auto window = openWindow();
    auto& e = *window.editor;
    juce::StringArray opened;
    // Replacing openUrl keeps the test from starting a browser. Clicking twice shows that a failed
    // opening does not block the next one.
    e.openUrl = [&opened](const juce::URL& url)
    {
        // With true the text includes any query parameters, so adding one to the link would fail
        // the comparison.
        opened.add(url.toString(true));
        return false; // the system could not open it: nothing else may happen
    };
    click(e.downloadButton);
    click(e.downloadButton);
    const auto page = "https://" + juce::String::fromUTF8(nusk::productPageHost) + "/nusk/";
    EXPECT_EQ(juce::StringArray(page, page), opened);
    EXPECT_EQ(juce::String("es:downloadNusk"), e.downloadButton.getButtonText());
}

TEST(Texts, InformationTitlesAndTooltips)
{
    writeResources(2, "\"version\": \"3.2\"");
    auto window = openWindow();
    auto& e = *window.editor;
    // The test copy tags each text with its language and key, so a text from the wrong key or
    // language shows up at once.
    EXPECT_EQ(juce::String("es:generated / 3.2\nes:developedBy Plonkett Company 3 - Frambulax "
                           "Ostrevo Pelmado LLC / Magistel Vorrel\nes:limits\nes:notice"),
              e.infoText.getText());
    EXPECT_TRUE(e.infoText.isReadOnly());

    EXPECT_EQ(juce::String("es:language"), find<juce::ComboBox>(e, "language").getTitle());
    EXPECT_EQ(juce::String("es:language / Castellano"), e.languageBox.getTooltip());
    EXPECT_EQ(juce::String("es:playback"), e.sampleBox.getTitle());
    EXPECT_EQ(juce::String("es:keyboardMode"), e.keyboard.getTitle());
    EXPECT_EQ(juce::String("es:preview"), e.previewButton.getTitle());
    EXPECT_EQ(juce::String("es:effects"), e.effectsButton.getTooltip());
    // The row buttons share one visible text, so the title adds the sample's name for assistive
    // technology to tell them apart.
    EXPECT_EQ(juce::String("es:preview n1"), e.rowButtons[1]->getTitle());
    EXPECT_EQ(juce::String("es:preview"), e.rowButtons[1]->getButtonText());
    EXPECT_EQ(juce::String("es:note"), e.parameterLabels[5]->getText());
    EXPECT_EQ(juce::String("n1 es:note"), find<juce::Slider>(e, "1_note").getTitle());
    EXPECT_EQ(juce::String("n0 es:volume"), find<juce::Slider>(e, "0_gain").getTitle());
    EXPECT_EQ(juce::String(" dB"), find<juce::Slider>(e, "0_gain").getTextValueSuffix());
    EXPECT_EQ(juce::String("es:fxTime"), find<juce::Slider>(e, "time").getTitle());

    // Tooltips are drawn inside the plug-in's own window.
    int tooltipWindows = 0;
    for (auto* child : e.getChildren())
        tooltipWindows += dynamic_cast<juce::TooltipWindow*>(child) != nullptr ? 1 : 0;
    EXPECT_EQ(1, tooltipWindows);

    writeResources(1);
    auto unversioned = openWindow();
    // Without a version the separator stays and the next line follows directly.
    EXPECT_TRUE(unversioned.editor->infoText.getText().startsWith("es:generated / \nes:"));
}
