#include "Phase.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace nusk
{

namespace
{

std::uint64_t bitsOf(double x) noexcept
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

double fromBits(std::uint64_t bits) noexcept
{
    double x = 0.0;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// 2^power for a power a normal double reaches.
double powerOfTwo(int power) noexcept
{
    return fromBits(static_cast<std::uint64_t>(power + 1023) << 52);
}

// What frexp gives as the exponent of a positive normal x: x lies in [2^(e - 1), 2^e).
int binadeOf(double x) noexcept
{
    return static_cast<int>(bitsOf(x) >> 52) - 1022;
}

} // namespace

void skipPhase(double& phase, double increment, long long frames) noexcept
{
    // 2^53: a binade counted in its own grid steps spans [2^52, 2^53).
    constexpr auto binadeTop = std::int64_t{1} << 53;
    // Above this, both 2^(53 - exponent) and 2^(exponent - 53) are normal doubles, so scaling by
    // them is exact, as ldexp's is; the few phases below it (none a vibrato reaches) go step by
    // step.
    constexpr int lowestBinade = -968;
    while (frames > 0)
    {
        if (phase > 0.0 && phase < 1.0 && increment > 0.0 && std::isfinite(increment) &&
            binadeOf(phase) >= lowestBinade)
        {
            const int exponent = binadeOf(phase);
            // Both exact: scaling by a power of two. The step may overflow to infinity, which the
            // range check below turns away.
            const double units = phase * powerOfTwo(53 - exponent);
            const double stepUnits = increment * powerOfTwo(53 - exponent);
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
                    phase = static_cast<double>(at + steps * step) * powerOfTwo(exponent - 53);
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
