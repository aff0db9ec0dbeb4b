#include "Hosting.h"

namespace nusk::hosting
{

juce::OwnedArray<juce::PluginDescription> scan(const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, bundle.getFullPathName());
    return found;
}

LoadedPlugin load(const juce::File& bundle, double sampleRate, int blockSize)
{
    LoadedPlugin loaded;
    auto found = scan(bundle);
    if (found.isEmpty())
        return loaded;
    loaded.description = *found.getFirst();

    juce::VST3PluginFormat format;
    juce::String error;
    loaded.instance =
        format.createInstanceFromDescription(loaded.description, sampleRate, blockSize, error);
    return loaded;
}

juce::AudioBuffer<float> render(juce::AudioPluginInstance& plugin, int frames,
                                const std::vector<TimedMidi>& midi, double sampleRate,
                                int blockSize)
{
    plugin.enableAllBuses();
    plugin.prepareToPlay(sampleRate, blockSize);

    const int channels = juce::jmax(2, plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> out(2, frames);
    juce::AudioBuffer<float> block(channels, blockSize);
    juce::MidiBuffer events;

    for (int start = 0; start < frames; start += blockSize)
    {
        const int length = juce::jmin(blockSize, frames - start);
        block.setSize(channels, length, false, false, true);
        block.clear();
        events.clear();
        for (const auto& event : midi)
            if (event.frame >= start && event.frame < start + length)
                events.addEvent(event.message, event.frame - start);

        plugin.processBlock(block, events);
        for (int c = 0; c < 2; ++c)
            out.copyFrom(c, start, block, c, 0, length);
    }
    plugin.releaseResources();
    return out;
}

juce::Array<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> own;
    for (auto* parameter : plugin.getParameters())
    {
        own.add(parameter);
        if (parameter == plugin.getBypassParameter())
            break;
    }
    return own;
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin,
                                             const juce::String& name)
{
    for (auto* parameter : ownParameters(plugin))
        if (parameter->getName(1024) == name)
            return parameter;
    return nullptr;
}

juce::AudioProcessorParameter* findParameterById(juce::AudioPluginInstance& plugin,
                                                 const juce::String& parameterId)
{
    const auto hostId = hostParameterId(parameterId);
    for (auto* parameter : ownParameters(plugin))
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
            if (hosted->getParameterID() == hostId)
                return parameter;
    return nullptr;
}

juce::String hostParameterId(const juce::String& parameterId)
{
    // The VST3 client clears the top bit, for hosts that dislike negative IDs.
    return juce::String(static_cast<juce::uint32>(parameterId.hashCode()) & 0x7fffffffu);
}

juce::StringArray choiceTexts(juce::AudioProcessorParameter& parameter)
{
    juce::StringArray texts;
    const int steps = parameter.getNumSteps();
    for (int i = 0; i < steps; ++i)
        texts.add(parameter.getText(
            static_cast<float>(i) / static_cast<float>(juce::jmax(1, steps - 1)), 1024));
    return texts;
}

} // namespace nusk::hosting
