#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// A plug-in loaded the way a DAW loads it: JUCE's VST3 hosting, shared by the host tests and the
// render tool so that both see exactly what a host sees.
namespace nusk::hosting
{

// One MIDI event at a frame counted from the start of a render.
struct TimedMidi
{
    int frame;
    juce::MidiMessage message;
};

// Loads a bundle through JUCE's VST3 hosting: scan the factory, pick the instrument, instantiate.
struct LoadedPlugin
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

juce::OwnedArray<juce::PluginDescription> scan(const juce::File& bundle);
LoadedPlugin load(const juce::File& bundle, double sampleRate = 48000.0, int blockSize = 512);

// Prepares the instance and renders `frames` stereo frames in blocks of `blockSize`, delivering
// each event in the block that holds its frame.
juce::AudioBuffer<float> render(juce::AudioPluginInstance& plugin, int frames,
                                const std::vector<TimedMidi>& midi = {},
                                double sampleRate = 48000.0, int blockSize = 512);

// The plug-in's own parameters, in the host's order: the framework's MIDI-controller stand-ins
// (which the VST3 client lists after the bypass) are left out.
juce::Array<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& plugin);

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin,
                                             const juce::String& name);

// The parameter whose plug-in side string ID is `parameterId` (such as "0_gain"), or nullptr.
juce::AudioProcessorParameter* findParameterById(juce::AudioPluginInstance& plugin,
                                                 const juce::String& parameterId);

// The integer ID a VST3 host sees for a string parameter ID.
juce::String hostParameterId(const juce::String& parameterId);

// The text of every choice of a discrete parameter, in order.
juce::StringArray choiceTexts(juce::AudioProcessorParameter& parameter);

} // namespace nusk::hosting
