#include "ParameterLayout.h"

#include "EffectParameters.h"

namespace vorrel
{

namespace
{
constexpr int slotVersion = 1;
constexpr int choiceVersion = 2;
constexpr int effectVersion = 3;
} // namespace

juce::String slotParameterId(int slot, const char* suffix)
{
    return juce::String(slot) + "_" + suffix;
}

std::vector<std::unique_ptr<juce::RangedAudioParameter>>
createParameters(const InstrumentDescription& instrument)
{
    using Float = juce::AudioParameterFloat;
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    juce::StringArray choices{"Key map"};
    for (int i = 0; i < instrument.slotCount; ++i)
    {
        const auto& slot = instrument.slots[static_cast<std::size_t>(i)];
        choices.add(slot.name);
        parameters.push_back(std::make_unique<Float>(
            juce::ParameterID{slotParameterId(i, "gain"), slotVersion}, slotParameterId(i, "dB"),
            juce::NormalisableRange<float>{-60.0f, 6.0f, 0.1f}, slot.gain));
        parameters.push_back(std::make_unique<Float>(
            juce::ParameterID{slotParameterId(i, "pitch"), slotVersion}, slotParameterId(i, "st"),
            juce::NormalisableRange<float>{-24.0f, 24.0f, 0.01f}, slot.pitch));
        parameters.push_back(std::make_unique<juce::AudioParameterInt>(
            juce::ParameterID{slotParameterId(i, "note"), slotVersion}, slotParameterId(i, "MIDI"),
            0, 127, slot.note));
    }

    if (instrument.slotCount == 0)
        choices.add("-");

    choices.appendNumbersToDuplicates(false, false);

    parameters.push_back(std::make_unique<juce::AudioParameterChoice>(
        juce::ParameterID{"sample", choiceVersion}, "Sample", choices, instrument.startChoice));

    for (const auto& effect : nusk::effectParameters)
        parameters.push_back(std::make_unique<Float>(
            juce::ParameterID{effect.id, effectVersion}, effect.name,
            juce::NormalisableRange<float>{effect.minimum, effect.maximum}, effect.defaultValue));
    return parameters;
}

juce::AudioProcessorValueTreeState::ParameterLayout
createParameterLayout(const InstrumentDescription& instrument)
{
    auto parameters = createParameters(instrument);
    return {parameters.begin(), parameters.end()};
}

} // namespace vorrel
