// The chain's reverb against the framework's: the same frames for the same input and settings,
// bit for bit, and an honest answer to whether it holds silence.
#include "Reverb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{

juce::Reverb::Parameters randomParameters(std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    juce::Reverb::Parameters p;
    p.roomSize = unit(random);
    p.damping = unit(random);
    p.wetLevel = unit(random);
    p.dryLevel = unit(random);
    p.width = unit(random);
    p.freezeMode = unit(random) < 0.2f ? 1.0f : 0.0f;
    return p;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

} // namespace

TEST(Reverb, SameFramesAsTheFrameworksReverb)
{
    for (const double rate : {8000.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        std::mt19937 random(static_cast<unsigned>(rate));
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        juce::Reverb theirs;
        nusk::Reverb ours;
        theirs.setSampleRate(rate);
        ours.setSampleRate(rate);

        std::int64_t frame = 0;
        for (int stretch = 0; stretch < 60; ++stretch)
        {
            // Settings move, the state is cleared now and then, and loud stretches alternate with
            // silent ones long enough for the tails to fall into the rounding floor.
            const int event = std::uniform_int_distribution<int>(0, 5)(random);
            if (event <= 2)
            {
                const auto p = randomParameters(random);
                theirs.setParameters(p);
                ours.setParameters(p);
            }
            else if (event == 3)
            {
                theirs.reset();
                ours.reset();
            }
            const bool silent = std::uniform_int_distribution<int>(0, 2)(random) == 0;
            const int frames = std::uniform_int_distribution<int>(1, silent ? 40000 : 3000)(random);
            // Short calls as the chain makes them, and whole blocks.
            const int chunk =
                std::uniform_int_distribution<int>(1, 64)(random) * (stretch % 2 == 0 ? 1 : 12);
            std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
            if (!silent)
                for (std::size_t i = 0; i < left.size(); ++i)
                {
                    left[i] = sample(random);
                    right[i] = sample(random);
                }
            auto ourLeft = left;
            auto ourRight = right;
            for (int at = 0; at < frames; at += chunk)
            {
                const int n = std::min(chunk, frames - at);
                theirs.processStereo(left.data() + at, right.data() + at, n);
                ours.processStereo(ourLeft.data() + at, ourRight.data() + at, n);
            }
            for (std::size_t i = 0; i < left.size(); ++i)
                ASSERT_TRUE(sameBits(left[i], ourLeft[i]) && sameBits(right[i], ourRight[i]))
                    << rate << " Hz, frame " << frame + static_cast<std::int64_t>(i) << ": "
                    << left[i] << " " << right[i] << " against " << ourLeft[i] << " "
                    << ourRight[i];
            frame += frames;
        }
    }
}

TEST(Reverb, HoldsSilenceOnlyWhileEveryLineIsZero)
{
    nusk::Reverb reverb;
    reverb.setSampleRate(48000.0);
    EXPECT_TRUE(reverb.holdsSilence());

    // Zero in, zero kept: silence stays silence.
    std::vector<float> left(48000, 0.0f), right(48000, 0.0f);
    reverb.processStereo(left.data(), right.data(), 48000);
    EXPECT_TRUE(reverb.holdsSilence());

    // Any sound takes it out of silence; its frame itself already counts.
    float l = 0.5f, r = 0.0f;
    reverb.processStereo(&l, &r, 1);
    EXPECT_FALSE(reverb.holdsSilence());

    // The framework's anti-denormal rounding leaves a few quanta circulating in the combs for
    // good: the tail never reaches exact zero, so it is never taken for silence.
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    for (int second = 0; second < 60; ++second)
        reverb.processStereo(left.data(), right.data(), 48000);
    EXPECT_FALSE(reverb.holdsSilence());
    EXPECT_NE(0.0f, juce::FloatVectorOperations::findMaximum(left.data(), 48000) -
                        juce::FloatVectorOperations::findMinimum(left.data(), 48000));

    reverb.reset();
    EXPECT_TRUE(reverb.holdsSilence());
}

TEST(Reverb, SkippingSilenceMatchesProcessingIt)
{
    // Two reverbs a settings change apart, one skips a silent stretch, the other processes it: the
    // next sound comes out the same, with the gains still mid-ramp across the stretch.
    nusk::Reverb skipped;
    nusk::Reverb processed;
    for (auto* reverb : {&skipped, &processed})
    {
        reverb->setSampleRate(48000.0);
        juce::Reverb::Parameters p;
        p.wetLevel = 0.1f;
        reverb->setParameters(p);
        p.wetLevel = 0.9f;
        p.dryLevel = 0.2f;
        reverb->setParameters(p);
    }
    for (const int frames : {1, 37, 300, 5000})
    {
        std::vector<float> left(static_cast<std::size_t>(frames), 0.0f), right(left);
        processed.processStereo(left.data(), right.data(), frames);
        skipped.skipSilence(frames);

        std::vector<float> a(2000), b(2000), c(2000), d(2000);
        for (std::size_t i = 0; i < 200; ++i)
            a[i] = b[i] = c[i] = d[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
        processed.processStereo(a.data(), b.data(), 2000);
        skipped.processStereo(c.data(), d.data(), 2000);
        ASSERT_EQ(a, c) << frames;
        ASSERT_EQ(b, d) << frames;
        processed.reset();
        skipped.reset();
    }
}
