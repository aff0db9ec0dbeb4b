#include "AllocationCounter.h"
#include "EffectsFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

namespace slot = nusk::slot;
using nusk::Effects;
using nusk::test::effectValues;
using nusk::test::Noise;

// After prepare, everything the audio thread calls (updates, the vibrato, frames, the reset on
// an all-notes-off) must run without touching the heap, whatever the values do.
TEST(EffectsRealTime, NothingAllocatesAfterPrepare)
{
    const nusk::EffectValues settings[] = {
        effectValues({{slot::vowel, 0.8f},
                      {slot::voice, 0.1f},
                      {slot::tone, 0.4f},
                      {slot::drive, 0.7f},
                      {slot::echo, 0.6f},
                      {slot::time, 1.5f},
                      {slot::feedback, 0.85f},
                      {slot::space, 1.0f},
                      {slot::gain, 0.7f},
                      {slot::vibrato, 1.0f}}),
        nusk::defaultEffectValues(),
        effectValues({{slot::echo, 1.0f}, {slot::time, 0.02f}, {slot::space, 0.3f}}),
        effectValues({{slot::time, std::numeric_limits<float>::quiet_NaN()},
                      {slot::gain, std::numeric_limits<float>::infinity()},
                      {slot::drive, 2.0f}}),
        effectValues({{slot::space, 0.0f}, {slot::echo, 0.0f}, {slot::gain, 0.5f}}),
    };

    Effects effects;
    effects.prepare(44100);

    const nusk::test::AllocationCounter counter;
    Noise noise;
    double sink = 0.0;
    for (int round = 0; round < 3; ++round)
        for (const auto& values : settings)
        {
            effects.set(values);
            for (int i = 0; i < 4096; ++i)
            {
                sink += effects.nextVibratoRatio();
                const auto out = effects.process(noise.frame(), i % 1000 < 700);
                sink += out.left + out.right;
            }
            if (round == 1)
                effects.reset();
        }
    EXPECT_EQ(0u, counter.allocations());
    EXPECT_TRUE(std::isfinite(sink));
}

} // namespace
