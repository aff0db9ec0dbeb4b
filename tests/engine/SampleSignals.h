#pragma once

#include "Sample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Small synthesized recordings for the sample and sampler tests.
namespace nusk::test
{

inline Sample makeSample(std::vector<float> left, double sampleRate = 48000,
                         std::vector<float> right = {})
{
    Sample sample;
    sample.right = right.empty() ? left : std::move(right);
    sample.left = std::move(left);
    sample.sampleRate = sampleRate;
    return sample;
}

inline std::vector<float> sine(double frequency, double sampleRate, int frames,
                               float amplitude = 0.5f)
{
    constexpr double twoPi = 6.283185307179586;
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * static_cast<float>(
                               std::sin(twoPi * frequency * static_cast<double>(i) / sampleRate));
    return x;
}

// A plucked-string-like tone: five harmonics of falling strength, each decaying a little faster
// than the one below, starting at frame `start` of `x` and lasting `frames`.
inline void addHarmonicTone(std::vector<float>& x, double frequency, double sampleRate,
                            std::size_t start, std::size_t frames, float amplitude = 0.6f)
{
    constexpr double twoPi = 6.283185307179586;
    for (std::size_t i = 0; i < frames && start + i < x.size(); ++i)
    {
        const double time = static_cast<double>(i) / sampleRate;
        double value = 0;
        for (int harmonic = 1; harmonic <= 5; ++harmonic)
            value += std::exp(-time * (1.5 + 0.5 * harmonic)) / harmonic *
                     std::sin(twoPi * frequency * harmonic * time + 0.3 * harmonic);
        x[start + i] += amplitude * 0.6f * static_cast<float>(value);
    }
}

// A tone in two notes with a silent gap (two onsets, so raised voices jump and cut), quantised
// to 16 bits as a 16-bit file would be.
inline std::vector<int16_t> quantisedTone(double frequency, double rate, double level)
{
    std::vector<float> x(30000, 0.0f);
    addHarmonicTone(x, frequency, rate, 0, 12000, static_cast<float>(level));
    addHarmonicTone(x, frequency * 1.5, rate, 16000, 14000, static_cast<float>(level));
    std::vector<int16_t> held(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        held[i] = static_cast<int16_t>(std::lround(std::clamp(x[i] * 32768.0, -32768.0, 32767.0)));
    return held;
}

} // namespace nusk::test
