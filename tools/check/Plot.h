#pragma once

#include "Check.h"

#include <juce_graphics/juce_graphics.h>

namespace nusk::check
{

// A picture of one loaded recording as the voices see it: both channels, the slices marked silent
// or audible, the onsets where a key-tracked voice restarts, and the pitch measured in each slice
// against the slot's root note. Drawn in memory by the software renderer; no display is needed.
juce::Image plotRecording(const SlotReport& slot, const nusk::Sample& sample);

// Writes one PNG per loaded slot into `folder`, named after the slot's file (003.png for
// samples/003.wav). Returns the files written, or an empty array with `error` set.
juce::StringArray writePlots(const Report& report, const juce::File& folder, juce::String& error);

} // namespace nusk::check
