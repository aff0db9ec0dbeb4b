#pragma once

#include "ChannelControllers.h"

#include <juce_core/juce_core.h>

namespace vorrel
{

// The manifest's "controllers" object: which MIDI controllers the instrument answers. Each member
// is true (the defaults) or an object of settings; anything else, or no "controllers" at all,
// leaves that controller ignored. A setting that cannot be used keeps its default.
nusk::ControllerKeys readControllerKeys(const juce::var& instrument);

} // namespace vorrel
