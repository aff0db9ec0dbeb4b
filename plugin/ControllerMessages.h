#pragma once

#include "ChannelControllers.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace nusk
{
struct Sampler;
}

namespace vorrel
{

// Moves the channel controllers by a pitch-wheel or controller message, for an instrument that
// answers some; a reset of all controllers also lifts the channel's sustain pedal.
void answerControllers(nusk::ChannelControllers& controllers, nusk::Sampler& sampler,
                       const juce::MidiMessage& message);

} // namespace vorrel
