#pragma once

#include "plan/Plan.h"

#include <juce_graphics/juce_graphics.h>

namespace nusk::import
{

// The key map a musician will play: every key with the slot it sounds (and that slot's root),
// the roots marked, the velocity layers the source had on each key beside those kept, and each
// slot's range and turn.
juce::Image plotKeyMap(const Plan& plan, const juce::String& title);

// Writes the key map as a PNG; false when the file cannot be written.
bool writeKeyMap(const Plan& plan, const juce::String& title, const juce::File& file);

} // namespace nusk::import
