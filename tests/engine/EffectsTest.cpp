#include "EffectsFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{

namespace slot = nusk::slot;
using nusk::Effects;
using nusk::test::effectValues;
using nusk::test::Frame;
using nusk::test::Noise;
using nusk::test::sameBits;
using nusk::test::start;

constexpr double twoPi = 6.283185307179586;

TEST(EffectsNeutral, PassesFramesThroughUntouchedWhateverTheUnusedSlotsSay)
{
    Effects effects;
    // The slots the chain ignores for neutrality, all far from their defaults.
    start(effects, 48000,
          effectValues({{slot::glide, 2.0f},
                        {slot::vibrato, 1.0f},
                        {slot::attack, 1.0f},
                        {slot::release, 3.0f},
                        {slot::time, 1.5f},
                        {slot::feedback, 0.85f}}));
    ASSERT_TRUE(effects.neutral);

    const Frame inputs[] = {{3.5f, -2.25f}, {-0.0f, 1e-30f}, {0.99f, -100.0f}, {0.25f, 0.125f}};
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& in : inputs)
        {
            const bool voices = pass == 0;
            const auto out = effects.process(in, voices);
            EXPECT_TRUE(sameBits(in.left, out.left) && sameBits(in.right, out.right))
                << in.left << ", " << in.right << " came back as " << out.left << ", " << out.right
                << (voices ? " with" : " without") << " voices";
        }
}

TEST(EffectsNeutral, MovingOnlyVowelLeavesItAndTheClipperTakesOver)
{
    Effects effects;
    start(effects, 48000, nusk::defaultEffectValues());
    EXPECT_EQ(2.0f, effects.process({2.0f, -2.0f}, true).left);

    effects.set(effectValues({{slot::vowel, 0.46f}}));
    EXPECT_FALSE(effects.neutral);
    for (int i = 0; i < 1000; ++i)
    {
        const auto out = effects.process({2.0f, -2.0f}, true);
        ASSERT_GT(out.left, 0.98f) << "frame " << i;
        ASSERT_LE(out.left, 1.0f) << "frame " << i;
        ASSERT_LT(out.right, -0.98f) << "frame " << i;
        ASSERT_GE(out.right, -1.0f) << "frame " << i;
    }

    // Back at the defaults the chain is neutral again and passes the frame as it is.
    effects.set(nusk::defaultEffectValues());
    EXPECT_EQ(2.0f, effects.process({2.0f, -2.0f}, true).left);
}

// Entering the neutral state jumps every value to its neutral target, so leaving it again ramps
// from there, not from wherever the values stood before.
TEST(EffectsNeutral, LeavingItRampsFromTheNeutralValues)
{
    Effects effects;
    start(effects, 48000, effectValues({{slot::gain, 0.5f}}));
    effects.set(nusk::defaultEffectValues());
    EXPECT_EQ(0.8f, effects.process({0.8f, 0.8f}, true).left);

    effects.set(effectValues({{slot::gain, 0.5f}}));
    EXPECT_NEAR(0.8 * (1.0 - 0.5 / 576), effects.process({0.8f, 0.8f}, true).left, 1e-6);
}

TEST(EffectsStages, ReverbSettingsFollowSpaceOnEveryUpdate)
{
    Effects effects;
    effects.prepare(48000);
    for (const float space : {0.0f, 0.5f, 1.0f, 0.0f})
    {
        effects.set(effectValues({{slot::space, space}, {slot::gain, 0.9f}}));
        const auto& p = effects.reverb.getParameters();
        EXPECT_EQ(0.24f * space, p.wetLevel) << space;
        EXPECT_EQ(0.5f, p.dryLevel);
        EXPECT_EQ(0.55f, p.roomSize);
        EXPECT_EQ(0.52f, p.damping);
        EXPECT_EQ(0.9f, p.width);
        EXPECT_EQ(0.0f, p.freezeMode);
        EXPECT_EQ(space > 0.0f, effects.reverbActive) << space;
    }
}

// One frame through a fresh chain, so no filter or echo history is involved: only the memoryless
// stages (saturation, gain, clipper) shape it. An echo with an empty line makes the chain
// non-neutral without touching the first frame.
TEST(EffectsStages, OneFrameThroughSaturationGainAndClipper)
{
    const auto clip = [](double y)
    {
        const double m = std::abs(y);
        return m <= 0.98 ? y : std::copysign(0.98 + 0.02 * std::tanh(50.0 * (m - 0.98)), y);
    };
    const auto drive = [](double d, double y) { return y + d * (std::tanh((8 * d + 1) * y) - y); };

    struct Row
    {
        const char* name;
        nusk::EffectValues values;
        float input;
        double expected;
    };
    const auto echoOnly = effectValues({{slot::echo, 0.5f}});
    const Row rows[] = {
        {"below the knee", echoOnly, 0.5f, 0.5},
        {"on the knee", echoOnly, 0.98f, 0.98f},
        {"just above the knee keeps slope 1", echoOnly, 0.9801f, 0.9801},
        {"above the knee", echoOnly, 0.99f, clip(0.99)},
        {"negative mirrors", echoOnly, -1.2f, -clip(1.2)},
        {"far above stays at most 1", echoOnly, 50.0f, 1.0},
        {"gain", effectValues({{slot::gain, 0.5f}}), 0.8f, 0.4},
        {"gain before the clipper", effectValues({{slot::gain, 0.5f}}), 3.0f, clip(1.5)},
        {"full drive", effectValues({{slot::drive, 1.0f}}), 0.05f, std::tanh(0.45)},
        {"half drive", effectValues({{slot::drive, 0.5f}}), -0.1f, drive(0.5, -0.1)},
        {"drive then clipper", effectValues({{slot::drive, 1.0f}}), 1.0f, clip(std::tanh(9.0))},
    };
    for (const auto& row : rows)
    {
        Effects effects;
        start(effects, 48000, row.values);
        const auto out = effects.process({row.input, row.input}, true);
        EXPECT_NEAR(row.expected, out.left, 2e-6) << row.name;
        EXPECT_EQ(out.left, out.right) << row.name;
        EXPECT_LE(std::abs(out.left), 1.0f) << row.name;
    }
}

// The first output of an impulse through the one-pole low-pass is its coefficient t, and
// t = 1 - e^(-2 pi fc / sr) gives the cut-off back.
TEST(EffectsStages, ToneCutOffFollowsItsCurveAndOneBypasses)
{
    struct Row
    {
        float tone;
        double sampleRate;
        double cutOff;
    };
    const Row rows[] = {{0.0f, 48000, 220},
                        {0.5f, 48000, 220 * std::sqrt(85.0)},
                        {0.999f, 48000, 18617},
                        {0.999f, 96000, 18617},
                        {0.3f, 44100, 834.1}};
    for (const auto& row : rows)
    {
        Effects effects;
        start(effects, row.sampleRate, effectValues({{slot::tone, row.tone}, {slot::gain, 0.5f}}));
        const float first = effects.process({1.0f, 1.0f}, true).left / 0.5f;
        const double cutOff = -std::log1p(-double(first)) * row.sampleRate / twoPi;
        EXPECT_NEAR(row.cutOff, cutOff, 0.5) << "tone " << row.tone << " at " << row.sampleRate;
        EXPECT_LT(first, 1.0f);
    }

    // Exactly 1 passes every frame untouched, even a tiny one after a loud one, where running
    // the filter with a coefficient of 1 would still round.
    Effects bypass;
    start(bypass, 48000, effectValues({{slot::tone, 1.0f}, {slot::gain, 0.5f}}));
    EXPECT_EQ(0.5f, bypass.process({1.0f, 1.0f}, true).left);
    EXPECT_EQ(0.5f * 1e-6f, bypass.process({1e-6f, 1e-6f}, true).left);
    EXPECT_EQ(0.0f, bypass.process({0.0f, 0.0f}, true).left);
}

// Steady-state level of one formant band-pass (an index into the left channel's filter state)
// for a sine at the given frequency. Measured at 192 kHz: this filter form peaks a little above
// its nominal frequency, more so as the frequency nears the rate, and the test is about where
// the formants are placed, not about that warp.
float bandLevelAt(double frequency, const nusk::EffectValues& values, std::size_t band)
{
    Effects effects;
    start(effects, 192000, values);
    float peak = 0.0f;
    for (int i = 0; i < 24000; ++i)
    {
        const auto s = 0.25f * float(std::sin(twoPi * frequency * i / 192000));
        effects.process({s, s}, true);
        if (i >= 16000)
            peak = std::max(peak, std::abs(effects.filterState[band]));
    }
    return peak;
}

double loudestBetween(double low, double high, const nusk::EffectValues& values, std::size_t band)
{
    double best = low;
    float bestLevel = 0.0f;
    for (double f = low; f <= high; f *= 1.005)
        if (const float level = bandLevelAt(f, values, band); level > bestLevel)
        {
            bestLevel = level;
            best = f;
        }
    return best;
}

TEST(EffectsStages, FormantPeaksMoveWithVowelAndVoice)
{
    struct Row
    {
        float vowel, voice;
        double f1, f2;
    };
    const double up = std::exp2(0.75);
    const double down = std::exp2(-0.75);
    const Row rows[] = {{0.0f, 0.5f, 300, 2400},
                        {0.0f, 1.0f, 300 * up, 2400 * up},
                        {1.0f, 0.5f, 1300, 1100},
                        {0.5f, 0.0f, 800 * down, 1750 * down}};
    constexpr std::size_t firstBand = 1, secondBand = 3;
    for (const auto& row : rows)
    {
        const auto values = effectValues({{slot::vowel, row.vowel}, {slot::voice, row.voice}});
        SCOPED_TRACE("vowel " + std::to_string(row.vowel) + " voice " + std::to_string(row.voice));
        EXPECT_NEAR(row.f1, loudestBetween(row.f1 / 1.5, row.f1 * 1.5, values, firstBand),
                    row.f1 * 0.04);
        EXPECT_NEAR(row.f2, loudestBetween(row.f2 / 1.5, row.f2 * 1.5, values, secondBand),
                    row.f2 * 0.04);
    }
}

// At 8 kHz the highest second formant lies above the Nyquist frequency; uncapped, the filter
// coefficient reaches 2 and the state-variable filter blows up.
TEST(EffectsStages, HighestFormantsStayStableAtTheLowestRate)
{
    Effects effects;
    start(effects, 8000, effectValues({{slot::vowel, 0.0f}, {slot::voice, 1.0f}}));
    Noise noise;
    for (int i = 0; i < 80000; ++i)
    {
        const auto out = effects.process(noise.frame(), true);
        ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right)) << "frame " << i;
    }
    for (const float state : effects.filterState)
        EXPECT_LT(std::abs(state), 10.0f);
}

// A frame without voices empties the filters, so the next note starts from rest exactly as it
// would in a fresh chain.
TEST(EffectsStages, FiltersRestartFromRestAfterAFrameWithoutVoices)
{
    const auto values =
        effectValues({{slot::vowel, 0.9f}, {slot::voice, 0.2f}, {slot::tone, 0.3f}});
    Effects played;
    start(played, 48000, values);
    Noise noise;
    for (int i = 0; i < 500; ++i)
        played.process(noise.frame(), true);
    played.process({}, false);

    Effects fresh;
    start(fresh, 48000, values);
    Noise again;
    for (int i = 0; i < 200; ++i)
    {
        const auto in = again.frame();
        const auto a = played.process(in, true);
        const auto b = fresh.process(in, true);
        ASSERT_TRUE(sameBits(a.left, b.left) && sameBits(a.right, b.right)) << "frame " << i;
    }
}

TEST(EffectsUpdates, RampLengthFollowsTheRate)
{
    struct Row
    {
        double sampleRate;
        int frames;
    };
    for (const auto& row : {Row{48000, 576}, Row{44100, 529}, Row{8000, 96}, Row{192000, 2304}})
    {
        Effects effects;
        start(effects, row.sampleRate, effectValues({{slot::gain, 0.5f}}));
        effects.set(effectValues({{slot::gain, 0.25f}}));

        float previous = 0.4f;
        int frames = 0;
        float out = 0.0f;
        do
        {
            out = effects.process({0.8f, 0.8f}, true).left;
            ++frames;
            ASSERT_LT(out, previous) << "the ramp stalled at frame " << frames;
            previous = out;
        } while (effects.smoothedGain.isSmoothing() && frames < 100000);

        EXPECT_EQ(row.frames, frames) << "at " << row.sampleRate << " Hz";
        EXPECT_EQ(0.25f * 0.8f, out) << "the last step lands exactly on the target";
        EXPECT_EQ(out, effects.process({0.8f, 0.8f}, true).left);
    }
}

TEST(EffectsUpdates, PrepareSanitisesTheRateAndSizesTheLine)
{
    struct Row
    {
        double requested, sampleRate;
        std::size_t lineFrames;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {std::numeric_limits<double>::quiet_NaN(), 48000, 96004},
        {inf, 48000, 96004},
        {-inf, 48000, 96004},
        {0, 8000, 16004},
        {-44100, 8000, 16004},
        {4000, 8000, 16004},
        {384000, 192000, 384004},
        {44100, 44100, 88204},
        {22050.7, 22050.7, 44105},
    };
    Effects effects;
    for (const auto& row : rows)
    {
        effects.prepare(row.requested);
        EXPECT_EQ(row.sampleRate, effects.sampleRate) << "asked for " << row.requested;
        EXPECT_EQ(row.lineFrames, effects.delayLine.size()) << "asked for " << row.requested;
    }
}

// Two chains run the same audio; one gets extra updates that must change nothing, in the middle
// of a ramp and after it.
TEST(EffectsUpdates, AnUpdateThatChangesNothingLeavesTheChainAlone)
{
    const auto first = effectValues({{slot::vowel, 0.7f},
                                     {slot::voice, 0.3f},
                                     {slot::tone, 0.6f},
                                     {slot::drive, 0.3f},
                                     {slot::echo, 0.5f},
                                     {slot::time, 0.02f},
                                     {slot::feedback, 0.6f},
                                     {slot::space, 0.5f},
                                     {slot::gain, 0.8f},
                                     {slot::vibrato, 0.5f}});
    const auto second = effectValues({{slot::vowel, 0.2f},
                                      {slot::voice, 0.8f},
                                      {slot::tone, 0.4f},
                                      {slot::drive, 0.5f},
                                      {slot::echo, 0.7f},
                                      {slot::time, 0.03f},
                                      {slot::feedback, 0.7f},
                                      {slot::space, 0.7f},
                                      {slot::gain, 0.6f},
                                      {slot::vibrato, 1.0f}});
    auto timeAsNaN = second;
    timeAsNaN[slot::time] = std::numeric_limits<float>::quiet_NaN(); // normalises to the default
    auto secondWithDefaultTime = second;
    secondWithDefaultTime[slot::time] = nusk::defaultEffectValues()[slot::time];
    auto gainOneStepAway = second;
    gainOneStepAway[slot::gain] = std::nextafter(second[slot::gain], 1.0f); // within float epsilon

    struct Row
    {
        const char* name;
        nusk::EffectValues base, repeat;
    };
    const Row rows[] = {{"identical", second, second},
                        {"equal once normalised", secondWithDefaultTime, timeAsNaN},
                        {"one step from the target", second, gainOneStepAway}};
    for (const auto& row : rows)
    {
        Effects control, subject;
        for (auto* effects : {&control, &subject})
        {
            start(*effects, 48000, first);
            effects->set(row.base);
        }
        Noise noise;
        for (int i = 0; i < 3000; ++i)
        {
            if (i == 100 || i == 2000)
                subject.set(row.repeat);
            const auto in = noise.frame();
            const auto a = control.process(in, i < 1500);
            const auto b = subject.process(in, i < 1500);
            ASSERT_TRUE(sameBits(a.left, b.left) && sameBits(a.right, b.right))
                << row.name << ", frame " << i;
            ASSERT_EQ(control.nextVibratoRatio(), subject.nextVibratoRatio())
                << row.name << ", frame " << i;
        }
    }
}

TEST(EffectsUpdates, FirstUpdateAfterResetJumpsEvenWithTheSameValues)
{
    const auto target = effectValues({{slot::gain, 0.25f}, {slot::vibrato, 1.0f}});
    Effects effects;
    start(effects, 48000, effectValues({{slot::gain, 0.5f}}));
    effects.set(target);
    for (int i = 0; i < 10; ++i)
    {
        effects.nextVibratoRatio();
        effects.process({0.8f, 0.8f}, true);
    }

    effects.reset();
    effects.set(target);
    EXPECT_EQ(0.25f * 0.8f, effects.process({0.8f, 0.8f}, true).left);
    // Vibrato at full depth from the first frame, with the LFO restarted from phase 0.
    const double depth =
        std::log2(effects.nextVibratoRatio()) / (std::sin(twoPi * 5.4 / 48000) * 0.12);
    EXPECT_NEAR(1.0, depth, 1e-6);
}

TEST(EffectsUpdates, FirstUpdateAfterPrepareRecomputesForTheNewRate)
{
    const auto values = effectValues({{slot::echo, 1.0f}, {slot::feedback, 0.0f}});
    Effects effects;
    start(effects, 48000, values);
    effects.prepare(96000);
    effects.set(values);

    const auto out = nusk::test::impulseResponse(effects, {1.0f, 0.0f}, 30000);
    const auto loudest =
        std::max_element(out.begin() + 1, out.end(),
                         [](Frame a, Frame b) { return std::abs(a.left) < std::abs(b.left); });
    EXPECT_EQ(22368, loudest - out.begin()) << "0.233 s at 96 kHz";
}

TEST(EffectsUpdates, SmoothingTargetsCompareWithinFloatEpsilon)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        float a, b;
        bool equal;
    };
    const Row rows[] = {
        {1.0f, 1.0f, true},
        {1.0f, 1.0f + FLT_EPSILON, true},
        {1.0f, 1.0f + 2 * FLT_EPSILON, false},
        {-3.0f, std::nextafter(-3.0f, 0.0f), true},
        {0.0f, -0.0f, true},
        {0.0f, FLT_MIN, true},
        {0.0f, 2 * FLT_MIN, false},
        {1e30f, std::nextafter(1e30f, inf), true},
        {nan, nan, false},
        {nan, 1.0f, false},
        {inf, inf, true},
        {inf, -inf, false},
        {inf, FLT_MAX, false},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(row.equal, nusk::nearlyEqual(row.a, row.b)) << row.a << " vs " << row.b;
        EXPECT_EQ(row.equal, nusk::nearlyEqual(row.b, row.a)) << row.b << " vs " << row.a;
    }
}

} // namespace
