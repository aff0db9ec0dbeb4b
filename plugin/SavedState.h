#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vorrel
{

// Makes a restored tree whole before the parameter tree takes it: a state from before "sample"
// existed reopens on the key map, one from before the effects existed with every effect at its
// default, and any other parameter the state does not name keeps its current value.
// Whether a state block may go to the framework's decoder: it must hold the header and UTF-8 text
// that is well formed over the length the header gives, since the decoder reads past the end of
// a block whose multi-byte sequences lie about their length.
bool isDecodableState(const void* data, int sizeInBytes);

void completeRestoredState(juce::ValueTree& restored,
                           juce::AudioProcessorValueTreeState& parameters);

} // namespace vorrel
