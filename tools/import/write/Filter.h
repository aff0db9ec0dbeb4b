#pragma once

#include "library/Shaping.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace nusk::import
{

// Runs a recording through the source's static filter, as a player would for every note: the
// filter never moves, so the result is the same audio the player makes, and the engine needs no
// filter of its own. Resonance in dB raises the two-pole filters' Q from 1/sqrt(2).
void applyStaticFilter(juce::AudioBuffer<float>& audio, const StaticFilter& filter,
                       double sampleRate);

} // namespace nusk::import
