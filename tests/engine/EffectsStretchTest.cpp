// The chain over a stretch must give every frame, and leave every state, bit for bit as the same
// frames one call at a time: through ramps, every stage switching on and off, voices stopping
// part way, stretches longer than the pieces it works in, at the lowest and highest rates.
#include "EffectsFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

using nusk::Effects;
using nusk::EffectValues;
using nusk::test::Frame;
using nusk::test::sameBits;

// Any value of any slot, its extremes, its default or (for the neutral chain) every default.
EffectValues randomValues(std::mt19937& random, const EffectValues& previous)
{
    auto values = previous;
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    if (kind == 0)
        return nusk::defaultEffectValues();
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int changes = std::uniform_int_distribution<int>(1, 4)(random); changes > 0; --changes)
    {
        const auto slot = static_cast<std::size_t>(
            std::uniform_int_distribution<int>(0, nusk::effectCount - 1)(random));
        const auto& parameter = nusk::effectParameters[slot];
        const int pick = std::uniform_int_distribution<int>(0, 5)(random);
        values[slot] = pick == 0   ? parameter.minimum
                       : pick == 1 ? parameter.maximum
                       : pick == 2 ? parameter.defaultValue
                                   : parameter.minimum +
                                         unit(random) * (parameter.maximum - parameter.minimum);
    }
    return values;
}

TEST(EffectsStretch, EveryFrameAndStateIsTheFrameByFrameResult)
{
    for (const double rate : {8000.0, 44100.0, 48000.0, 192000.0})
    {
        std::mt19937 random(static_cast<unsigned>(rate));
        Effects byFrame;
        Effects byStretch;
        byFrame.prepare(rate);
        byStretch.prepare(rate);
        // Half the rates saturate four lanes at a time even where eight would run.
        if (rate == 8000.0 || rate == 48000.0)
            byStretch.eightLanes = false;
        nusk::test::Noise noise;
        auto values = nusk::defaultEffectValues();

        std::vector<float> left, right;
        std::vector<double> ratios, sines;
        for (int block = 0; block < 400; ++block)
        {
            if (block % 3 == 0)
                values = randomValues(random, values);
            byFrame.set(values);
            byStretch.set(values);
            if (block % 97 == 96)
            {
                byFrame.reset();
                byStretch.reset();
            }

            const int frames = std::uniform_int_distribution<int>(1, 700)(random);
            // Voices sound all through, stop part way, or are silent.
            const int sounding = std::uniform_int_distribution<int>(0, 2)(random) == 0
                                     ? std::uniform_int_distribution<int>(0, frames)(random)
                                     : frames;
            left.resize(static_cast<std::size_t>(frames));
            right.resize(left.size());
            ratios.resize(left.size());
            sines.resize(left.size());
            for (std::size_t i = 0; i < left.size(); ++i)
            {
                // Loud now and then, for the clipper.
                const float scale = block % 5 == 0 ? 4.0f : 1.0f;
                left[i] = scale * noise.next();
                right[i] = scale * noise.next();
            }
            auto stretchLeft = left;
            auto stretchRight = right;

            // Every other block also gives each frame's sine, which the wheel's vibrato reads.
            const bool withSines = block % 2 == 1;
            if (withSines)
                byStretch.nextVibratoRatios(ratios.data(), sines.data(), frames);
            else
                byStretch.nextVibratoRatios(ratios.data(), frames);
            byStretch.processStretch(stretchLeft.data(), stretchRight.data(), frames, sounding);
            for (int i = 0; i < frames; ++i)
            {
                const auto k = static_cast<std::size_t>(i);
                const double ratio = byFrame.nextVibratoRatio();
                const Frame y = byFrame.process({left[k], right[k]}, i < sounding);
                ASSERT_TRUE(sameBits(ratio, ratios[k]))
                    << rate << " Hz, block " << block << ", frame " << i << ": vibrato";
                if (withSines)
                {
                    ASSERT_TRUE(
                        sameBits(std::sin(6.283185307179586 * byFrame.vibratoPhase), sines[k]))
                        << rate << " Hz, block " << block << ", frame " << i << ": sine";
                }
                ASSERT_TRUE(sameBits(y.left, stretchLeft[k]) && sameBits(y.right, stretchRight[k]))
                    << rate << " Hz, block " << block << ", frame " << i << ": " << y.left << " "
                    << y.right << " against " << stretchLeft[k] << " " << stretchRight[k];
            }
            ASSERT_EQ(byFrame.filterState, byStretch.filterState) << block;
            ASSERT_EQ(byFrame.writeIndex, byStretch.writeIndex) << block;
            ASSERT_EQ(byFrame.filledFrames, byStretch.filledFrames) << block;
            ASSERT_EQ(byFrame.holdsSilence(), byStretch.holdsSilence()) << block;
            ASSERT_TRUE(sameBits(byFrame.vibratoPhase, byStretch.vibratoPhase)) << block;
        }
    }
}

} // namespace
