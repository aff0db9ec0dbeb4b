#include "ParameterLayout.h"

#include "EffectParameters.h"

namespace vorrel
{

namespace
{
constexpr int slotVersion = 1;
constexpr int choiceVersion = 2;
constexpr int effectVersion = 3;
constexpr int firstDefaultNote = 36;
} // namespace

int slotCount(const juce::var& instrument)
{
    const auto* entries = instrument["samples"].getArray();
    return entries == nullptr ? 0 : juce::jmin(entries->size(), nusk::maxSlots);
}

bool isPlainInteger(const juce::var& value)
{
    return value.isInt();
}

juce::String slotParameterId(int slot, const char* suffix)
{
    return juce::String(slot) + "_" + suffix;
}

std::vector<std::unique_ptr<juce::RangedAudioParameter>>
createParameters(const juce::var& instrument)
{
    using Float = juce::AudioParameterFloat;
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    const auto samples = instrument["samples"];
    const int count = slotCount(instrument);

    juce::StringArray choices{"Key map"};
    for (int i = 0; i < count; ++i)
    {
        const auto entry = samples[i];
        choices.add(entry["name"].toString());

        const auto gain = entry.getProperty("gain", 0.0f);
        const auto pitch = entry.getProperty("pitch", 0.0f);
        const auto note = entry.getProperty("note", i + firstDefaultNote);

        parameters.push_back(std::make_unique<Float>(
            juce::ParameterID{slotParameterId(i, "gain"), slotVersion}, slotParameterId(i, "dB"),
            juce::NormalisableRange<float>{-60.0f, 6.0f, 0.1f}, static_cast<float>(gain)));
        parameters.push_back(std::make_unique<Float>(
            juce::ParameterID{slotParameterId(i, "pitch"), slotVersion}, slotParameterId(i, "st"),
            juce::NormalisableRange<float>{-24.0f, 24.0f, 0.01f}, static_cast<float>(pitch)));
        parameters.push_back(std::make_unique<juce::AudioParameterInt>(
            juce::ParameterID{slotParameterId(i, "note"), slotVersion}, slotParameterId(i, "MIDI"),
            0, 127,
            // Clamped as a 64-bit value: a huge note must land on 127, not wrap into the range.
            static_cast<int>(juce::jlimit<juce::int64>(0, 127, static_cast<juce::int64>(note)))));
    }

    if (samples.size() == 0)
        choices.add("-");

    choices.appendNumbersToDuplicates(false, false);

    const auto selected = instrument.getProperty("selectedSample", -1);
    int defaultChoice = 0;
    if (isPlainInteger(selected) &&
        static_cast<unsigned>(static_cast<int>(selected)) < static_cast<unsigned>(count))
        defaultChoice = static_cast<int>(selected) + 1;

    parameters.push_back(std::make_unique<juce::AudioParameterChoice>(
        juce::ParameterID{"sample", choiceVersion}, "Sample", choices, defaultChoice));

    for (const auto& effect : nusk::effectParameters)
        parameters.push_back(std::make_unique<Float>(
            juce::ParameterID{effect.id, effectVersion}, effect.name,
            juce::NormalisableRange<float>{effect.minimum, effect.maximum}, effect.defaultValue));
    return parameters;
}

juce::AudioProcessorValueTreeState::ParameterLayout
createParameterLayout(const juce::var& instrument)
{
    auto parameters = createParameters(instrument);
    return {parameters.begin(), parameters.end()};
}

} // namespace vorrel
