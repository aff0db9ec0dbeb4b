#include "EffectsFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

namespace slot = nusk::slot;
using nusk::Effects;
using nusk::test::effectValues;
using nusk::test::Frame;
using nusk::test::impulseResponse;
using nusk::test::Noise;
using nusk::test::start;

struct Echo
{
    bool right;
    std::size_t frame;
    float level;
};

// Every audible output frame of one channel must be one of the expected echoes (give or take the
// neighbour a fractional tap spills into), and every expected echo must be there.
void expectEchoes(const std::vector<Frame>& out, bool right, const std::vector<Echo>& expected)
{
    const auto channel = [&](std::size_t i) { return right ? out[i].right : out[i].left; };
    const char* name = right ? "right" : "left";
    for (const auto& echo : expected)
    {
        if (echo.right == right)
        {
            EXPECT_NEAR(echo.level, channel(echo.frame), 2e-3) << name << " frame " << echo.frame;
        }
    }

    for (std::size_t i = 1; i < out.size(); ++i)
    {
        bool wanted = false;
        for (const auto& echo : expected)
            wanted |= echo.right == right && i + 1 >= echo.frame && i <= echo.frame + 1;
        if (!wanted)
        {
            ASSERT_LT(std::abs(channel(i)), 1e-3f) << "stray " << name << " output at frame " << i;
        }
    }
}

// At 48 kHz and the default time of 0.233 s the left tap is 11184 frames back and the right one
// 15216 (1.13 times as long plus about 0.0537 s). Each side feeds the other: an impulse on one
// side comes back there at 0.72 of its level, then on the other side after both delays, then on its
// own side again. The frames after the impulse carry no voice, so this also shows the echo ringing
// on alone.
TEST(EffectsEcho, TapsSitAtTheirDelaysAndBounceBetweenTheSides)
{
    struct Row
    {
        const char* name;
        Frame impulse;
        std::vector<Echo> echoes;
    };
    const Row rows[] = {
        {"left impulse",
         {0.5f, 0.0f},
         {{false, 11184, 0.36f}, {true, 26400, 0.18f}, {false, 37584, 0.09f}}},
        {"right impulse",
         {0.0f, 0.5f},
         {{true, 15216, 0.36f}, {false, 26400, 0.18f}, {true, 41616, 0.09f}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        Effects effects;
        start(effects, 48000, effectValues({{slot::echo, 1.0f}, {slot::feedback, 0.5f}}));
        const auto out = impulseResponse(effects, row.impulse, 45000);
        EXPECT_EQ(row.impulse.left, out[0].left);
        EXPECT_EQ(row.impulse.right, out[0].right);
        expectEchoes(out, false, row.echoes);
        expectEchoes(out, true, row.echoes);
    }
}

// Turning echo or space to 0 silences its tail at once; turning it back on must not bring back
// anything played before, nor anything played while it was off. Gain 0.9 keeps the chain out of the
// neutral passthrough throughout.
TEST(EffectsEcho, EchoAndReverbStopAtOnceAndForgetWhatTheyHeld)
{
    struct Row
    {
        const char* name;
        std::size_t slot;
        float amount;
    };
    for (const auto& row : {Row{"echo", slot::echo, 0.8f}, Row{"space", slot::space, 1.0f}})
    {
        SCOPED_TRACE(row.name);
        auto on =
            effectValues({{row.slot, row.amount}, {slot::feedback, 0.85f}, {slot::gain, 0.9f}});
        auto off = on;
        off[row.slot] = 0.0f;

        Effects effects;
        start(effects, 48000, on);
        Noise noise;
        for (int i = 0; i < 2000; ++i)
            effects.process(noise.frame(), true);
        float tail = 0.0f;
        for (int i = 0; i < 12000; ++i)
            tail = std::max(tail, std::abs(effects.process({}, false).left));
        ASSERT_GT(tail, 0.01f) << "nothing rang, so the cut below would prove nothing";

        effects.set(off);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(0.0f, effects.process({}, false).left) << "after the cut, frame " << i;
        // Playing on while it is off must neither colour the sound nor leave anything behind.
        for (int i = 0; i < 2000; ++i)
        {
            const auto in = noise.frame();
            ASSERT_EQ(0.9f * in.left, effects.process(in, true).left) << "while off, frame " << i;
        }

        effects.set(on);
        for (int i = 0; i < 3 * 48000; ++i)
        {
            const auto out = effects.process({}, false);
            ASSERT_EQ(0.0f, out.left) << "earlier audio returned at frame " << i;
            ASSERT_EQ(0.0f, out.right) << "earlier audio returned at frame " << i;
        }
    }
}

// Without prepare the line is empty: the echo stage is skipped rather than read out of bounds.
TEST(EffectsEcho, AnUnpreparedChainSkipsTheEcho)
{
    Effects effects;
    effects.set(effectValues({{slot::echo, 1.0f}, {slot::time, 0.02f}}));
    ASSERT_TRUE(effects.delayLine.empty());
    const auto out = impulseResponse(effects, {0.5f, 0.5f}, 3000);
    EXPECT_EQ(0.5f, out[0].left);
    for (std::size_t i = 1; i < out.size(); ++i)
        ASSERT_EQ(0.0f, out[i].left + out[i].right) << "frame " << i;
}

} // namespace
