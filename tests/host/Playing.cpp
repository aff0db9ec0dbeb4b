#include "Playing.h"

namespace nusk::test
{

void selectSample(juce::AudioPluginInstance& plugin, int choice, int slotCount)
{
    auto* sample = findParameter(plugin, "Sample");
    jassert(sample != nullptr);
    sample->setValueNotifyingHost(static_cast<float>(choice) /
                                  static_cast<float>(juce::jmax(1, slotCount)));
}

void setPlain(juce::AudioPluginInstance& plugin, const juce::String& name, float value,
              float minimum, float maximum)
{
    auto* parameter = findParameter(plugin, name);
    jassert(parameter != nullptr);
    parameter->setValueNotifyingHost((value - minimum) / (maximum - minimum));
}

std::vector<float> constant(int frames, float value)
{
    return std::vector<float>(static_cast<std::size_t>(frames), value);
}

int lastAudibleFrame(const juce::AudioBuffer<float>& buffer, float threshold)
{
    for (int i = buffer.getNumSamples(); --i >= 0;)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            if (std::abs(buffer.getSample(c, i)) > threshold)
                return i;
    return -1;
}

int firstAudibleFrame(const juce::AudioBuffer<float>& buffer, float threshold)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            if (std::abs(buffer.getSample(c, i)) > threshold)
                return i;
    return -1;
}

juce::MidiMessage noteOn(int note, int channel)
{
    return juce::MidiMessage::noteOn(channel, note, juce::uint8{127});
}

juce::MidiMessage noteOff(int note, int channel)
{
    return juce::MidiMessage::noteOff(channel, note);
}

} // namespace nusk::test
