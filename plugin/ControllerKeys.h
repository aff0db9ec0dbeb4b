#pragma once

#include "ChannelControllers.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace nusk
{
struct Sampler;
}

namespace vorrel
{

// The manifest's "controllers" object: which MIDI controllers the instrument answers. Each member
// is true (the defaults) or an object of settings; anything else, or no "controllers" at all,
// leaves that controller ignored. A setting that cannot be used keeps its default.
nusk::ControllerKeys readControllerKeys(const juce::var& instrument);

// Moves the channel controllers by a pitch-wheel or controller message, for an instrument that
// answers some; a reset of all controllers also lifts the channel's sustain pedal.
void answerControllers(nusk::ChannelControllers& controllers, nusk::Sampler& sampler,
                       const juce::MidiMessage& message);

} // namespace vorrel
