#include "EffectsFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

namespace slot = nusk::slot;
using nusk::Effects;
using nusk::test::effectValues;
using nusk::test::start;

// At depth 1 the pitch swings 0.12 octave each way, 5.4 times a second.
TEST(EffectsVibrato, FullDepthSwingsAPointTwelveOctaveAt5_4Hz)
{
    for (const double rate : {48000.0, 44100.0})
    {
        Effects effects;
        start(effects, rate, effectValues({{slot::vibrato, 1.0f}}));
        double lowest = 0.0, highest = 0.0, previous = 0.0;
        int crossings = 0, firstCrossing = 0, lastCrossing = 0;
        for (int i = 0; i < int(10 * rate); ++i)
        {
            const double octaves = std::log2(effects.nextVibratoRatio());
            lowest = std::min(lowest, octaves);
            highest = std::max(highest, octaves);
            if (previous < 0.0 && octaves >= 0.0)
            {
                firstCrossing = crossings++ == 0 ? i : firstCrossing;
                lastCrossing = i;
            }
            previous = octaves;
        }
        EXPECT_NEAR(0.12, highest, 1e-6) << rate;
        EXPECT_NEAR(-0.12, lowest, 1e-6) << rate;
        ASSERT_GT(crossings, 50) << rate;
        const double period = double(lastCrossing - firstCrossing) / (crossings - 1);
        EXPECT_NEAR(rate / 5.4, period, 0.5) << "frames per cycle at " << rate;
    }
}

TEST(EffectsVibrato, NoDepthGivesExactlyOne)
{
    Effects effects;
    start(effects, 48000, effectValues({{slot::vibrato, 0.0f}, {slot::drive, 0.5f}}));
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(1.0, effects.nextVibratoRatio()) << "frame " << i;
}

// The vibrato bends the sampler's pitch, so it ramps in like any change even while the frame
// chain is neutral and its other values jump.
TEST(EffectsVibrato, DepthRampsInEvenWhileTheChainIsNeutral)
{
    Effects effects;
    start(effects, 48000, nusk::defaultEffectValues());
    effects.set(effectValues({{slot::vibrato, 1.0f}}));
    ASSERT_TRUE(effects.neutral);

    // With the phase near its start, sin(2 pi phase) is about 2 pi phase, so the depth is
    // log2(ratio) / (0.12 sin(2 pi phase)); read it over the first frames of the ramp.
    const double step = 5.4 / 48000;
    for (int i = 1; i <= 576; ++i)
    {
        const double depth =
            std::log2(effects.nextVibratoRatio()) / (0.12 * std::sin(6.283185307179586 * step * i));
        ASSERT_NEAR(i / 576.0, depth, 1e-4) << "frame " << i;
    }
}

} // namespace
