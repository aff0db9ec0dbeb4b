#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace nusk
{

using Smoothed = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

// Exactly what `frames` calls of getNextValue do, without a call for each frame once the value
// has settled. (The framework's skip multiplies the step out, which rounds differently.)
inline void advance(Smoothed& value, int frames) noexcept
{
    for (; frames > 0 && value.isSmoothing(); --frames)
        value.getNextValue();
}

} // namespace nusk
