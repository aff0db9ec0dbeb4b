#include "Editor.h"

#include "BoundedJson.h"
#include "DisplayText.h"
#include "EffectParameters.h"
#include "Identity.h"
#include "InstrumentRules.h"
#include "Plugin.h"

#include <cmath>

namespace vorrel
{

namespace
{

// A slot's velocity range and round-robin place, in the short forms samplers print them in.
juce::String keysText(const EntryKeys& keys)
{
    juce::StringArray parts;
    if (keys.hasVelocity)
        parts.add("vel " + juce::String(keys.velocity.low) + juce::String::fromUTF8("\u2013") +
                  juce::String(keys.velocity.high));
    if (keys.roundRobin > 0)
        parts.add("RR " + juce::String(keys.roundRobin));
    return parts.joinIntoString(juce::String::fromUTF8(" \u00b7 "));
}

// A slot of the whole library: how many recordings it holds, and how many it lists when some did
// not load.
juce::String recordingsText(const Processor& processor, int slot)
{
    const auto& described = processor.description.slots[static_cast<std::size_t>(slot)];
    int loaded = 0;
    if (processor.sampler.library != nullptr)
        for (const auto& recording : processor.sampler.library->recordings)
            loaded += recording.slot == slot ? 1 : 0;
    const auto listed = static_cast<int>(described.recordings.size());
    return (loaded == listed ? juce::String(loaded)
                             : juce::String(loaded) + " of " + juce::String(listed)) +
           (listed == 1 ? " recording" : " recordings");
}

juce::var readJson(const juce::File& resources, const char* fileName)
{
    return nusk::parseBoundedJson(resources.getChildFile(fileName));
}

// The stored choice first, then the instrument's own default, then the language every set of
// copy files is expected to carry.
juce::String initialLanguage(const Processor& processor)
{
    const auto& state = processor.parameters.state;
    if (state.hasProperty("language"))
        return state["language"].toString();
    if (processor.description.language.has_value())
        return *processor.description.language;
    return "es";
}

// A route or key that is empty names nothing, and must not become an empty Identifier.
juce::var property(const juce::var& object, const juce::String& name)
{
    if (name.isEmpty())
        return {};
    return object.getProperty(juce::Identifier(name), {});
}

const char* const parameterSuffixes[] = {"gain", "pitch", "note"};
const char* const parameterUnits[] = {" dB", " st", " MIDI"};
const CopyKey parameterCopyKeys[] = {CopyKey::volume, CopyKey::pitch, CopyKey::note};

} // namespace

Editor::Editor(Processor& owner)
    : juce::AudioProcessorEditor(owner), processor(owner),
      keyboard(owner.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard),
      openUrl([](const juce::URL& url) { return url.launchInDefaultBrowser(); })
{
    setLookAndFeel(&look);

    const auto& resources = processor.resources;
    languageOptions = readJson(resources, "language-options.json");
    copy = readJson(resources, "copy.json");
    notices = readJson(resources, "translation-notices.json");
    language = initialLanguage(processor);

    for (auto* child : std::initializer_list<juce::Component*>{
             &iconImage, &studioImage, &languageBox, &languageLabel, &sampleBox, &sampleLabel,
             &mainViewport, &keyboard, &previewButton, &effectsButton})
        addAndMakeVisible(child);

    effectsButton.setComponentID("effects");
    effectsButton.setClickingTogglesState(true);
    effectsButton.setColour(juce::TextButton::buttonOnColourId, theme::accent);
    effectsButton.setColour(juce::TextButton::textColourOnId, theme::bg);
    effectsButton.onClick = [this]
    {
        const bool effectsShown = effectsButton.getToggleState();
        effectsViewport.setVisible(effectsShown);
        mainViewport.setVisible(!effectsShown);
    };

    addChildComponent(effectsViewport);
    effectsViewport.setViewedComponent(&effectsPanel, false);
    effectsViewport.setScrollBarsShown(true, false, false, false);
    mainViewport.setViewedComponent(&content, false);
    mainViewport.setScrollBarsShown(true, false, false, false);

    for (auto* child : std::initializer_list<juce::Component*>{&coverImage, &infoText,
                                                               &downloadButton, &helpLabel})
        content.addAndMakeVisible(child);

    iconImage.setImage(juce::ImageFileFormat::loadFrom(resources.getChildFile("icon.png")));
    studioImage.setImage(juce::ImageFileFormat::loadFrom(resources.getChildFile("studio.png")));
    coverImage.setImage(juce::ImageFileFormat::loadFrom(resources.getChildFile("cover.png")));
    studioImage.setTitle("Plonkett Company");
    iconImage.setTitle("Magistel Vorrel");
    coverImage.setTitle(juce::String::fromUTF8(nusk::name));

    infoText.setReadOnly(true);
    infoText.setMultiLine(true, true);
    infoText.setScrollbarsShown(true);
    infoText.setPopupMenuEnabled(false);
    infoText.setCaretVisible(false);
    infoText.setColour(juce::TextEditor::backgroundColourId, theme::bg);
    infoText.setColour(juce::TextEditor::textColourId, theme::muted);
    infoText.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    infoText.setColour(juce::TextEditor::focusedOutlineColourId, theme::accent);
    infoText.setFont(juce::Font(12.0f));

    downloadButton.onClick = [this] { openUrl(productPage()); };

    languageBox.setComponentID("language");
    if (const auto* options = languageOptions.getArray())
    {
        // addItemList keeps empty names in their place; addItem would drop them and shift every
        // later language onto the wrong route.
        juce::StringArray names;
        for (const auto& option : *options)
            names.add(option["native"].toString());
        languageBox.addItemList(names, 1);
        for (int i = 0; i < options->size(); ++i)
            if ((*options)[i]["route"].toString() == language)
                languageBox.setSelectedId(i + 1, juce::dontSendNotification);
    }
    languageBox.onChange = [this] { chooseLanguage(); };

    sampleBox.setComponentID("sample");
    previewButton.setComponentID("preview");
    keyboard.setComponentID("keyboard");

    keyboard.setMidiChannel(1);
    keyboard.setAvailableRange(0, 127);
    keyboard.setOctaveForMiddleC(5);
    keyboard.setColour(juce::MidiKeyboardComponent::whiteNoteColourId, theme::ink);
    keyboard.setColour(juce::MidiKeyboardComponent::blackNoteColourId, theme::panel);
    keyboard.setColour(juce::MidiKeyboardComponent::keySeparatorLineColourId, theme::rule);
    keyboard.setColour(juce::MidiKeyboardComponent::keyDownOverlayColourId,
                       theme::accent.withAlpha(0.85f));
    keyboard.setColour(juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId,
                       theme::accent.withAlpha(0.36f));
    keyboard.setColour(juce::MidiKeyboardComponent::textLabelColourId, theme::bg);

    juce::StringArray sampleChoices;
    if (auto* choice = processor.parameters.getParameter("sample"))
        sampleChoices = choice->getAllValueStrings();
    // Kept in place even when empty: item k + 2 must stay slot k.
    sampleBox.addItemList(sampleChoices, 1);

    const int sampleCount = processor.sampler.sampleCount;
    for (int k = 0; k < sampleCount; ++k)
    {
        auto* name = rowLabels.add(new juce::Label({}, sampleChoices[k + 1]));
        content.addAndMakeVisible(name);

        const auto& described = processor.description.slots[static_cast<std::size_t>(k)];
        auto* keys = rowKeys.add(new juce::Label(
            {}, described.hasRecordings ? recordingsText(processor, k) : keysText(described.keys)));
        keys->setComponentID(juce::String(k) + "_keys");
        keys->setFont(juce::Font(13.0f));
        keys->setColour(juce::Label::textColourId, theme::muted);
        content.addAndMakeVisible(keys);

        auto* play = rowButtons.add(new juce::TextButton());
        play->onClick = [this, k] { preview(k); };
        content.addAndMakeVisible(play);

        for (int p = 0; p < 3; ++p)
        {
            auto* caption = parameterLabels.add(new juce::Label());
            caption->setJustificationType(juce::Justification::centred);
            content.addAndMakeVisible(caption);

            auto* knob = parameterSliders.add(new juce::Slider());
            knob->setComponentID(juce::String(k) + "_" + parameterSuffixes[p]);
            knob->setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
            knob->setTextBoxStyle(juce::Slider::TextBoxBelow, false, 76, 22);
            knob->setTextValueSuffix(parameterUnits[p]);
            content.addAndMakeVisible(knob);
            sliderAttachments.push_back(
                std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
                    processor.parameters, knob->getComponentID(), *knob));
        }
    }

    for (std::size_t i = 0; i < nusk::effectCount; ++i)
    {
        const juce::String id = nusk::effectParameters[i].id;
        auto& label = effectLabels[i];
        auto& knob = effectSliders[i];
        label.setJustificationType(juce::Justification::centred);
        label.setFont(juce::Font(13.0f, juce::Font::bold));
        label.setBorderSize(juce::BorderSize<int>(0));
        knob.setComponentID(id);
        knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 78, 21);
        knob.setScrollWheelEnabled(false);
        knob.setWantsKeyboardFocus(true);
        effectsPanel.addAndMakeVisible(label);
        effectsPanel.addAndMakeVisible(knob);
        sliderAttachments.push_back(
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
                processor.parameters, id, knob));
        // After the attachment, which installs its own conversions.
        knob.textFromValueFunction = [id](double value) { return effectText(id, value); };
        knob.valueFromTextFunction = [id, &knob](const juce::String& text)
        {
            // "nan" or "inf" typed into the box must not reach the parameter or the saved state.
            const double value = effectValue(id, text);
            return std::isfinite(value) ? value : knob.getValue();
        };
        knob.updateText();
    }

    const bool hasSamples = sampleCount > 0;
    sampleBox.setEnabled(hasSamples);
    keyboard.setEnabled(hasSamples);
    previewButton.setEnabled(hasSamples);

    previewButton.onClick = [this]
    {
        const int s = sampleBox.getSelectedId();
        preview(s >= 3 ? s - 2 : 0);
    };
    sampleBox.onChange = [this]
    {
        showSelectedSampleKeys();
        updateSampleHelp();
        mainViewport.setViewPosition(0, 0);
        resized();
    };
    // Selects the parameter's current choice and so runs onChange once already.
    sampleAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        processor.parameters, "sample", sampleBox);

    setResizable(true, true);
    setResizeLimits(320, 360, 1600, 1200);
    setSize(790, 475);

    refresh();
    showSelectedSampleKeys();
    updateSampleHelp();
    mainViewport.setViewPosition(0, 0);
    resized();
}

Editor::~Editor()
{
    effectsViewport.setViewedComponent(nullptr, false);
    mainViewport.setViewedComponent(nullptr, false);
    setLookAndFeel(nullptr);
}

juce::String Editor::copyText(CopyKey key) const
{
    return property(property(copy, language), copyKeyName(key)).toString();
}

juce::String Editor::copyText(const nusk::EffectParameter& parameter) const
{
    return property(property(copy, language), parameter.copyKey).toString();
}

juce::String Editor::noticeText() const
{
    return property(notices, language).toString();
}

juce::Justification Editor::lineJustification() const
{
    return rightToLeft ? juce::Justification::centredRight : juce::Justification::centredLeft;
}

juce::Justification Editor::blockJustification() const
{
    return rightToLeft ? juce::Justification::topRight : juce::Justification::topLeft;
}

void Editor::chooseLanguage()
{
    // The ID, not the text: names may repeat or be empty, routes may not line up with either.
    const auto* options = languageOptions.getArray();
    const int id = languageBox.getSelectedId();
    if (options == nullptr || id < 1 || id > options->size())
        return;
    language = (*options)[id - 1]["route"].toString();
    processor.parameters.state.setProperty("language", language, nullptr);
    refresh();
}

void Editor::preview(int sample)
{
    processor.previewRequest.exchange(sample);
}

juce::URL Editor::productPage()
{
    return juce::URL("https://" + juce::String::fromUTF8(nusk::productPageHost) + "/nusk/");
}

void Editor::refresh()
{
    // A later entry of the same route wins; no entry at all keeps the direction as it was.
    if (const auto* options = languageOptions.getArray())
        for (const auto& option : *options)
            if (option["route"].toString() == language)
                rightToLeft = option["dir"].toString() == "rtl";

    languageBox.setTitle(copyText(CopyKey::language));
    languageBox.setTooltip(copyText(CopyKey::language) + " / " + languageBox.getText());
    effectsButton.setTitle(copyText(CopyKey::effects));
    effectsButton.setTooltip(copyText(CopyKey::effects));
    sampleBox.setTitle(copyText(CopyKey::playback));
    keyboard.setTitle(copyText(CopyKey::keyboardMode));
    previewButton.setTitle(copyText(CopyKey::preview));

    languageLabel.setText(languageBox.getTitle(), juce::dontSendNotification);
    sampleLabel.setText(sampleBox.getTitle(), juce::dontSendNotification);
    for (auto* caption : {&languageLabel, &sampleLabel})
    {
        caption->setFont(juce::Font(13.0f, juce::Font::bold));
        caption->setColour(juce::Label::textColourId, theme::accent);
        caption->setJustificationType(lineJustification());
        caption->setBorderSize(juce::BorderSize<int>(0));
    }
    languageBox.setJustificationType(lineJustification());
    sampleBox.setJustificationType(lineJustification());

    // Renaming an item loses the box's displayed selection, so it is selected again.
    const int selected = sampleBox.getSelectedId();
    sampleBox.changeItemText(1, copyText(processor.sampler.keyboardPlayback ? CopyKey::keyboardMode
                                                                            : CopyKey::padsMode));
    sampleBox.setSelectedId(selected, juce::dontSendNotification);

    downloadButton.setButtonText(copyText(CopyKey::downloadNusk));

    juce::StringArray information{
        copyText(CopyKey::generated) + " / " + processor.description.version,
        copyText(CopyKey::developedBy) +
            " Plonkett Company 3 - Frambulax Ostrevo Pelmado LLC / Magistel Vorrel",
        copyText(CopyKey::limits), noticeText()};
    // Right-aligned, the text editor's float rounding can push a line's last word past the wrap
    // width onto a line of its own. A trailing space takes that overflow: the editor never wraps
    // whitespace, it only clips it.
    const juce::String lineEnd = rightToLeft ? " " : "";
    displayText::setText(infoText, information.joinIntoString(lineEnd + "\n") + lineEnd);
    infoText.setJustification(blockJustification());
    helpLabel.setJustificationType(blockJustification());
    helpLabel.setFont(juce::Font(14.0f));
    helpLabel.setColour(juce::Label::textColourId, theme::muted);

    for (int k = 0; k < rowLabels.size(); ++k)
    {
        auto* name = rowLabels[k];
        name->setJustificationType(lineJustification());
        rowButtons[k]->setButtonText(copyText(CopyKey::preview));
        rowButtons[k]->setTitle(copyText(CopyKey::preview) + " " + name->getText());
        for (int p = 0; p < 3; ++p)
        {
            const auto caption = copyText(parameterCopyKeys[p]);
            parameterLabels[3 * k + p]->setText(caption, juce::dontSendNotification);
            parameterSliders[3 * k + p]->setTitle(name->getText() + " " + caption);
        }
    }

    for (std::size_t i = 0; i < nusk::effectCount; ++i)
    {
        const auto text = copyText(nusk::effectParameters[i]);
        effectLabels[i].setText(text, juce::dontSendNotification);
        effectSliders[i].setTitle(text);
        effectSliders[i].setTooltip(text);
    }

    mainViewport.setScrollBarPosition(!rightToLeft, true);
    effectsViewport.setScrollBarPosition(!rightToLeft, true);

    updateSampleHelp();
    resized();
    repaint();
}

void Editor::updateSampleHelp()
{
    const int s = sampleBox.getSelectedId();
    juce::String help;
    if (s == 1)
    {
        help = copyText(processor.sampler.keyboardPlayback ? CopyKey::keyboardHelp
                                                           : CopyKey::padsHelp);
    }
    else
    {
        const auto own = property(copy, language);
        const juce::Identifier sampleHelp(copyKeyName(CopyKey::sampleHelp));
        help = own.hasProperty(sampleHelp) ? own[sampleHelp].toString()
                                           : copyText(CopyKey::keyboardMode);
    }

    helpLabel.setText(help, juce::dontSendNotification);
    sampleBox.setTooltip(sampleBox.getText());
    sampleBox.setDescription(help);
    keyboard.setDescription(help);
    previewButton.setTooltip(copyText(CopyKey::preview) + " " + sampleBox.getText());
}

void Editor::showSelectedSampleKeys()
{
    const int count = processor.sampler.sampleCount;
    if (count <= 0)
        return;
    const int s = sampleBox.getSelectedId();
    const int k = s >= 3 ? s - 2 : 0;
    if (k >= count)
        return;
    const auto* note = processor.sampleValues[static_cast<std::size_t>(k)].note;
    if (note == nullptr)
        return;
    keyboard.setLowestVisibleKey(juce::jmax(0, juce::roundToInt(note->load()) - 12));
}

bool Editor::isTimeKnob(const juce::String& parameterId)
{
    return parameterId == "glide" || parameterId == "attack" || parameterId == "release" ||
           parameterId == "time";
}

juce::String Editor::effectText(const juce::String& parameterId, double value)
{
    if (isTimeKnob(parameterId))
        return juce::String(value * 1000.0, 0, false) + " ms";
    return juce::String(value * 100.0, 1, false) + " %";
}

double Editor::effectValue(const juce::String& parameterId, const juce::String& text)
{
    const auto cleaned = text.trim().replace(",", ".");
    const double v = cleaned.getDoubleValue();
    if (!isTimeKnob(parameterId))
        return v / 100.0;
    // Seconds only when the unit says so; a bare number is milliseconds, as the knob shows.
    const auto lower = cleaned.toLowerCase();
    return lower.endsWith("s") && !lower.endsWith("ms") ? v : v / 1000.0;
}

int Editor::measureTextHeight(const juce::String& text, int width, float fontHeight)
{
    juce::AttributedString attributed;
    attributed.append(text, juce::Font(fontHeight), theme::muted);
    juce::TextLayout layout;
    layout.createLayout(attributed, static_cast<float>(width));
    return static_cast<int>(std::ceil(layout.getHeight())) + 12;
}

void Editor::paint(juce::Graphics& g)
{
    g.fillAll(theme::bg);

    const auto width = static_cast<float>(getWidth());
    g.setColour(theme::rule);
    for (const int top : {sampleLabel.getY(), keyboard.getY()})
        g.drawHorizontalLine(top - 5, 14.0f, width - 14.0f);

    g.setColour(theme::ink);
    g.setFont(juce::Font(26.0f, juce::Font::bold));
    displayText::drawFitted(
        g, juce::String::fromUTF8(nusk::name), titleArea,
        rightToLeft ? juce::Justification::centredRight : juce::Justification::centredLeft, 2);
}

void Editor::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    const bool wide = W >= 480;

    auto area = getLocalBounds();
    area.removeFromLeft(wide ? 18 : 10);
    area.removeFromRight(wide ? 18 : 10);
    area.removeFromTop(10);
    area.removeFromBottom(10);

    // The header keeps its logos left and its toggle right in either reading direction.
    auto header = area.removeFromTop(wide ? 44 : 38);
    const int square = header.getHeight();
    studioImage.setBounds(header.removeFromLeft(square).reduced(2));
    iconImage.setBounds(header.removeFromLeft(square).reduced(1));
    const int effectsWidth = W < 480 ? 40 : W < 630 ? 90 : juce::jmin(W / 7, 135);
    effectsButton.setBounds(
        header.removeFromRight(effectsWidth).withSizeKeepingCentre(effectsWidth, 29));
    effectsButton.setButtonText(W <= 479 ? juce::String("FX") : copyText(CopyKey::effects));
    titleArea = header.reduced(7, 0);

    area.removeFromTop(9);
    auto row = area.removeFromTop(47);
    const int languageWidth = area.getWidth() >= 384 ? juce::jmin(area.getWidth() / 4, 146) : 96;
    auto languageColumn = rightToLeft ? row.removeFromLeft(languageWidth).withTrimmedRight(5)
                                      : row.removeFromRight(languageWidth).withTrimmedLeft(5);
    languageLabel.setBounds(languageColumn.removeFromTop(17));
    languageBox.setBounds(languageColumn);

    sampleLabel.setBounds(row.removeFromTop(17));
    const int previewWidth = row.getWidth() < 160 ? 32 : juce::jmin(row.getWidth() / 5, 82);
    previewButton.setBounds(
        (rightToLeft ? row.removeFromLeft(previewWidth) : row.removeFromRight(previewWidth))
            .reduced(2, 0));
    previewButton.setButtonText(W <= 509 ? juce::String::fromUTF8("\xe2\x96\xb6")
                                         : copyText(CopyKey::preview));
    sampleBox.setBounds(row);

    area.removeFromTop(9);
    keyboard.setKeyWidth(juce::jlimit(18.0f, 30.0f, static_cast<float>(area.getWidth()) / 33.0f));
    keyboard.setBounds(area.removeFromBottom(H < 372 ? 62 : juce::jmin(H / 6, 105)));
    area.removeFromBottom(8);

    mainViewport.setBounds(area);
    effectsViewport.setBounds(area);
    const int V = area.getHeight();

    const int inner = area.getWidth() - mainViewport.getScrollBarThickness();
    const int P = juce::jmax(inner, 262);
    const int G = P - 2;

    const int columns = G < 285 ? 3 : juce::jmin(G / 95, 7);
    const int rows = (12 + columns) / columns;
    const int C = juce::jmax(juce::jmin(V / rows, 134), 95);
    effectsPanel.setSize(G, rows * C);
    for (int i = 0; i < static_cast<int>(nusk::effectCount); ++i)
    {
        const int r = i / columns;
        const int c = rightToLeft ? columns - 1 - i % columns : i % columns;
        const int x0 = c * G / columns;
        const int x1 = (c + 1) * G / columns;
        const int cellWidth = juce::jmax(0, x1 - x0 - 4);
        effectLabels[static_cast<std::size_t>(i)].setBounds(x0 + 2, r * C, cellWidth, 27);
        effectSliders[static_cast<std::size_t>(i)].setBounds(x0 + 2, r * C + 29, cellWidth, C - 31);
    }

    const bool widePage = inner >= 522;
    const int Wc = widePage ? juce::jmin(G / 3, 225) : 0;
    const int X = widePage ? Wc + 14 : 0;
    const int R = G - X;
    const int knobHeight = widePage ? 112 : 88;
    const int blockHeight = widePage ? 146 : 122;
    const int a = R / 3;
    const int b = 2 * R / 3;
    const int s = sampleBox.getSelectedId();
    const int mapped = processor.sampler.mappedSampleCount;

    int y = 0;
    for (int k = 0; k < rowLabels.size(); ++k)
    {
        const bool listed = s <= 1 && k < mapped;
        const bool selected = k == s - 2;

        rowLabels[k]->setVisible(listed);
        rowButtons[k]->setVisible(listed);
        const bool hasKeys = rowKeys[k]->getText().isNotEmpty();
        rowKeys[k]->setVisible(listed && hasKeys);
        if (listed)
        {
            // The range and turn take the end of the name's place, next to the play button.
            const int keysWidth = hasKeys ? juce::jmin(120, (R - 82) / 2) : 0;
            const int nameWidth = R - 82 - keysWidth;
            rowLabels[k]->setBounds(rightToLeft ? 82 + keysWidth : X, y, nameWidth, 28);
            rowKeys[k]->setBounds(rightToLeft ? 82 : X + nameWidth, y, keysWidth, 28);
            rowKeys[k]->setJustificationType(rightToLeft ? juce::Justification::centredLeft
                                                         : juce::Justification::centredRight);
            rowButtons[k]->setBounds(rightToLeft ? 4 : G - 80, y, 76, 27);
            y += 30;
        }

        const bool knobsShown = listed || selected;
        const int starts[] = {X, X + a, X + b};
        const int mirroredStarts[] = {G - (X + a), G - (X + b), 0};
        const int widths[] = {a, b - a, R - b};
        for (int p = 0; p < 3; ++p)
        {
            const int x = rightToLeft ? mirroredStarts[p] : starts[p];
            auto* caption = parameterLabels[3 * k + p];
            auto* knob = parameterSliders[3 * k + p];
            caption->setVisible(knobsShown);
            knob->setVisible(knobsShown);
            caption->setBounds(x, y, widths[p], 23);
            knob->setBounds(x, y + 23, widths[p], knobHeight);
        }
        if (knobsShown)
            y += blockHeight;
    }

    if (widePage)
    {
        const int coverHeight = (V < 122 ? 110 : juce::jmin(V, 207)) - 12;
        coverImage.setBounds(rightToLeft ? G - Wc : 0, 0, Wc, coverHeight);
        y = juce::jmax(y, coverImage.getBottom()) + 6;
    }
    else
    {
        coverImage.setBounds(0, y, G, 100);
        y += 106;
    }

    const int helpHeight = measureTextHeight(helpLabel.getText(), P - 14, 14.0f);
    helpLabel.setBounds(0, y, G, helpHeight);
    y += helpHeight + 7;

    downloadButton.setBounds(rightToLeft ? P - 222 : 0, y, 220, 32);

    const int infoHeight = measureTextHeight(infoText.getText(), P - 14, 12.0f);
    infoText.setBounds(0, y + 37, G, infoHeight);
    content.setSize(G, y + infoHeight + 39);
}

} // namespace vorrel
