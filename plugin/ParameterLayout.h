#pragma once

#include "InstrumentDescription.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace vorrel
{

juce::String slotParameterId(int slot, const char* suffix);

// Every host-visible parameter, in the host's order: gain, pitch and note for each slot, then the
// "sample" choice, then the effect parameters. Kept as plain objects so that a tool can read the
// values the plug-in starts from without a processor around them.
std::vector<std::unique_ptr<juce::RangedAudioParameter>>
createParameters(const InstrumentDescription& instrument);

// The same parameters, in the form the parameter tree takes them.
juce::AudioProcessorValueTreeState::ParameterLayout
createParameterLayout(const InstrumentDescription& instrument);

} // namespace vorrel
