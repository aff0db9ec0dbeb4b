#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace vorrel
{

// The number of sample slots a manifest asks for: its "samples" entries, capped at maxSlots.
int slotCount(const juce::var& instrument);

// True for a manifest value written as a JSON integer that fits 32 bits. 2.0, "2" and integers
// beyond 32 bits are not slot numbers, and must never be narrowed into one.
bool isPlainInteger(const juce::var& value);

juce::String slotParameterId(int slot, const char* suffix);

// Every host-visible parameter, in the host's order: gain, pitch and note for each slot, then the
// "sample" choice, then the effect parameters. Kept as plain objects so that a tool can read the
// values the plug-in starts from without a processor around them.
std::vector<std::unique_ptr<juce::RangedAudioParameter>>
createParameters(const juce::var& instrument);

// The same parameters, in the form the parameter tree takes them.
juce::AudioProcessorValueTreeState::ParameterLayout
createParameterLayout(const juce::var& instrument);

} // namespace vorrel
