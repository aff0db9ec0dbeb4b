#include "Phase.h"

#include <cmath>
#include <cstdint>

namespace nusk
{

void skipPhase(double& phase, double increment, long long frames) noexcept
{
    // 2^53: a binade counted in its own grid steps spans [2^52, 2^53).
    constexpr auto binadeTop = std::int64_t{1} << 53;
    while (frames > 0)
    {
        if (phase > 0.0 && phase < 1.0 && increment > 0.0 && std::isfinite(increment))
        {
            int exponent = 0;
            std::frexp(phase, &exponent); // phase lies in [2^(exponent - 1), 2^exponent)
            // Both exact: scaling by a power of two.
            const double units = std::ldexp(phase, 53 - exponent);
            const double stepUnits = std::ldexp(increment, 53 - exponent);
            const double rounded = std::round(stepUnits);
            // A tie would round to even, which depends on the phase: step those one by one.
            if (std::fabs(stepUnits - rounded) != 0.5 && rounded >= 1.0 && rounded < 0x1p52)
            {
                const auto at = static_cast<std::int64_t>(units);
                const auto step = static_cast<std::int64_t>(rounded);
                // Every sum stays below the binade's top (so its grid is whole units) and below 1
                // (so nothing wraps): each step adds exactly `step` units.
                const std::int64_t room = (binadeTop - 2 - at) / step;
                if (room > 0)
                {
                    const std::int64_t steps = room < frames ? room : frames;
                    phase = std::ldexp(static_cast<double>(at + steps * step), exponent - 53);
                    frames -= steps;
                    continue;
                }
            }
        }
        stepPhase(phase, increment);
        --frames;
    }
}

} // namespace nusk
