#pragma once

#include "PluginHost.h"

#include <vector>

namespace nusk::test
{

// Sets the "sample" choice: 0 is the key map, k plays slot k - 1 alone.
void selectSample(juce::AudioPluginInstance& plugin, int choice, int slotCount);

// Sets a parameter, found by its display name, to a plain value within its range.
void setPlain(juce::AudioPluginInstance& plugin, const juce::String& name, float value,
              float minimum, float maximum);

std::vector<float> constant(int frames, float value);

// The last frame whose magnitude on either channel exceeds threshold, or -1.
int lastAudibleFrame(const juce::AudioBuffer<float>& buffer, float threshold = 1.0e-6f);
int firstAudibleFrame(const juce::AudioBuffer<float>& buffer, float threshold = 1.0e-6f);

juce::MidiMessage noteOn(int note, int channel = 1);
juce::MidiMessage noteOff(int note, int channel = 1);

} // namespace nusk::test
