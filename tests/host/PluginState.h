#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace nusk::test
{

// The plug-in's own state block as the host stores it in its project (the component chunk of the
// host's state), and the way back in through the host's own state call.
juce::MemoryBlock pluginState(juce::AudioPluginInstance& plugin);
void setPluginState(juce::AudioPluginInstance& plugin, const juce::MemoryBlock& block);

// The framework's XML-in-binary form, for building and reading state blocks.
std::unique_ptr<juce::XmlElement> stateXml(const juce::MemoryBlock& block);
juce::MemoryBlock stateBlock(const juce::XmlElement& xml);

// A PARAM child's "value" in a saved state, or NaN when there is none.
double savedValue(const juce::XmlElement& state, const juce::String& id);

} // namespace nusk::test
