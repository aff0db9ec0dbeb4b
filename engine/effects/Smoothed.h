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

// The next `frames` values into `out`, exactly as that many calls of getNextValue give them; once
// the value has settled, the rest is its target. Returns whether no ramp ran: every value the same.
inline bool nextValues(Smoothed& value, float* out, int frames) noexcept
{
    int i = 0;
    for (; i < frames && value.isSmoothing(); ++i)
        out[i] = value.getNextValue();
    const float settled = value.getTargetValue();
    for (int j = i; j < frames; ++j)
        out[j] = settled;
    return i == 0;
}

} // namespace nusk
