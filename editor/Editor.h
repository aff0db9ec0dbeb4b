#pragma once

#include "EffectParameters.h"
#include "InstrumentRules.h"
#include "Look.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace vorrel
{

class Processor;

// The plug-in window: logos, title and effects toggle; the sample and language selectors; the
// instrument page (cover, one row per slot, help, download link, information) or the effects
// page; and an on-screen keyboard. It reaches the audio side only through the parameter tree,
// the keyboard state and the preview request.
//
// The members are public so that tests and tools can reach the parts they check by name.
class Editor : public juce::AudioProcessorEditor
{
public:
    explicit Editor(Processor& processor);
    ~Editor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Puts the current language's texts, alignments and scroll-bar side on every component.
    void refresh();
    // The help text and the selector tooltips that follow the sample box's selection.
    void updateSampleHelp();
    // Scrolls the keyboard an octave below the selected slot's root note.
    void showSelectedSampleKeys();

    // The text of a copy key in the current language; empty when anything is missing.
    juce::String copyText(CopyKey key) const;
    juce::String copyText(const nusk::EffectParameter& parameter) const;
    juce::String noticeText() const;

    // Height of `text` wrapped at `width` in a font of `fontHeight`, with a little room below.
    static int measureTextHeight(const juce::String& text, int width, float fontHeight);

    // Effect knobs show milliseconds or percent and read typed values in the same units.
    static bool isTimeKnob(const juce::String& parameterId);
    static juce::String effectText(const juce::String& parameterId, double value);
    static double effectValue(const juce::String& parameterId, const juce::String& text);

    static juce::URL productPage();

    Processor& processor;
    Look look;
    juce::Viewport mainViewport;
    juce::Viewport effectsViewport;
    juce::Component content;
    juce::Component effectsPanel;
    std::array<juce::Slider, nusk::effectCount> effectSliders;
    std::array<juce::Label, nusk::effectCount> effectLabels;
    juce::TextButton effectsButton;
    juce::ImageComponent iconImage;
    juce::ImageComponent studioImage;
    juce::ImageComponent coverImage;
    juce::Label languageLabel;
    juce::Label sampleLabel;
    juce::Label helpLabel;
    juce::ComboBox sampleBox;
    juce::ComboBox languageBox;
    juce::TextButton previewButton;
    juce::TextButton downloadButton;
    juce::MidiKeyboardComponent keyboard;
    juce::TextEditor infoText;
    juce::var languageOptions;
    juce::var copy;
    juce::var notices;
    juce::String language;
    bool rightToLeft = false;
    juce::Rectangle<int> titleArea;
    juce::OwnedArray<juce::Label> rowLabels;
    // One per slot beside its name: its velocity range and round-robin place, empty without; for a
    // slot of the whole library, how many recordings it holds.
    juce::OwnedArray<juce::Label> rowKeys;
    juce::OwnedArray<juce::Label> parameterLabels;
    juce::OwnedArray<juce::TextButton> rowButtons;
    juce::OwnedArray<juce::Slider> parameterSliders;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>>
        sliderAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> sampleAttachment;
    std::function<bool(const juce::URL&)> openUrl;
    // Nothing in a plug-in shows tooltips without one; declared last so it goes first.
    juce::TooltipWindow tooltipWindow{this};

private:
    juce::Justification lineJustification() const;
    juce::Justification blockJustification() const;
    void chooseLanguage();
    void preview(int sample);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Editor)
};

} // namespace vorrel
