#pragma once

#include "Effects.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

// Small helpers shared by the effects-chain tests.
namespace nusk::test
{

using Frame = Effects::Frame;

// Equal bit for bit: a minus zero is not a zero, a NaN equals the same NaN.
template <typename Number> bool sameBits(Number a, Number b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The defaults (every effect neutral) with a few slots changed.
inline EffectValues effectValues(std::initializer_list<std::pair<std::size_t, float>> changes)
{
    auto values = defaultEffectValues();
    for (const auto& [slot, value] : changes)
        values[slot] = value;
    return values;
}

inline void start(Effects& effects, double sampleRate, const EffectValues& values)
{
    effects.prepare(sampleRate);
    effects.set(values);
}

// Deterministic noise in [-0.5, 0.5), so a failing run repeats exactly.
class Noise
{
public:
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }

    Frame frame() { return {next(), next()}; }

private:
    std::uint32_t state = 12345u;
};

// Feeds a one-frame impulse (with a voice sounding) and then silence with no voice, and returns
// every output frame: what is left after the impulse is the chain's tail.
inline std::vector<Frame> impulseResponse(Effects& effects, Frame impulse, std::size_t frames)
{
    std::vector<Frame> out;
    out.reserve(frames);
    out.push_back(effects.process(impulse, true));
    while (out.size() < frames)
        out.push_back(effects.process({}, false));
    return out;
}

} // namespace nusk::test
