#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vorrel
{

// Makes a restored tree whole before the parameter tree takes it: a state from before "sample"
// existed reopens on the key map, one from before the effects existed with every effect at its
// default, and any other parameter the state does not name keeps its current value.
void completeRestoredState(juce::ValueTree& restored,
                           juce::AudioProcessorValueTreeState& parameters);

} // namespace vorrel
