#pragma once

namespace nusk
{

// A phase in cycles, 0 <= phase < 1, stepped once per frame by a fixed increment.
inline void stepPhase(double& phase, double increment) noexcept
{
    phase += increment;
    if (phase >= 1.0)
        phase -= 1.0;
}

// Lands exactly where `frames` calls of stepPhase would, in a few operations: every addition
// rounds, so a product cannot stand in for the sum, but within one binade each step adds the same
// whole number of the binade's grid, which can be multiplied out.
void skipPhase(double& phase, double increment, long long frames) noexcept;

} // namespace nusk
