#include "SamplerTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using nusk::Sampler;
using nusk::test::constantSample;
using nusk::test::SamplerRig;

// Stealing never hands out a voice while a free one exists, and otherwise takes the smallest
// serial: the voice started longest ago.
TEST(SamplerVoices, FullPoolStealsTheOldestVoice)
{
    SamplerRig rig;
    rig.load(0, constantSample(48000, 0.1f, 0.1f));
    rig.load(1, constantSample(1, 0.1f, 0.1f)); // ends after one frame
    for (int i = 0; i < 63; ++i)
        rig.sampler.playSample(0, 1, 0, -1, 0);
    rig.sampler.playSample(1, 1, 0, -1, 0);
    rig.render(2);
    ASSERT_EQ(-1, rig.sampler.voices[63].sample);

    rig.sampler.playSample(0, 1, 0, -1, 0);
    EXPECT_EQ(65u, rig.sampler.voices[63].serial) << "a free voice is taken before stealing";
    for (int i = 0; i < 63; ++i)
        EXPECT_EQ(static_cast<uint64_t>(i + 1),
                  rig.sampler.voices[static_cast<std::size_t>(i)].serial);

    rig.sampler.playSample(0, 0.5f, 3, 60, 2);
    const Sampler::Voice& stolen = rig.sampler.voices[0];
    EXPECT_EQ(66u, stolen.serial);
    EXPECT_EQ(60, stolen.note);
    EXPECT_EQ(2, stolen.channel);
    EXPECT_EQ(0.5f, stolen.velocity);
    EXPECT_EQ(0.0, stolen.position);
    EXPECT_EQ(0, stolen.elapsed);
    rig.sampler.playSample(0, 1, 0, -1, 0);
    EXPECT_EQ(67u, rig.sampler.voices[1].serial);
    EXPECT_EQ(67u, rig.sampler.voiceCounter);
}

TEST(SamplerVoices, StartsOnMissingSlotsChangeNothing)
{
    SamplerRig rig;
    rig.load(0, constantSample(100, 0.1f, 0.1f));
    rig.sampler.sampleCount = 2; // slot 1 counted but empty
    rig.sampler.samples[2] = std::make_shared<const nusk::Sample>(
        constantSample(100, 0.1f, 0.1f)); // loaded but not counted
    rig.sampler.playSample(0, 1, 0, 60, 1);
    rig.sampler.settings[0].gain = 6; // tables are refreshed only by a start that happens
    const Sampler before = rig.sampler;

    for (const int slot : {-1, 1, 2, 32, 1000})
    {
        SCOPED_TRACE("slot " + std::to_string(slot));
        rig.sampler.playSample(slot, 1, 0, 61, 1);
        rig.sampler.playSample(slot, 1, 0, -1, 0);
        EXPECT_EQ(before.voiceCounter, rig.sampler.voiceCounter);
        EXPECT_EQ(before.gains[0], rig.sampler.gains[0]);
        for (std::size_t i = 0; i < before.voices.size(); ++i)
        {
            EXPECT_EQ(before.voices[i].sample, rig.sampler.voices[i].sample);
            EXPECT_EQ(before.voices[i].serial, rig.sampler.voices[i].serial);
        }
    }
}

// Among voices on the same note and channel the older is released first, one per call; other
// channels and one-shot voices do not answer.
TEST(SamplerVoices, NoteOffReleasesTheOlderOfTwoEqualVoices)
{
    SamplerRig rig;
    rig.load(0, constantSample(48000, 0.1f, 0.1f));
    auto& voices = rig.sampler.voices;
    rig.sampler.playSample(0, 1, 0, -1, 0);
    rig.sampler.playSample(0, 1, 0, 60, 2);
    rig.sampler.playSample(0, 1, 0, 60, 1); // older
    rig.sampler.playSample(0, 1, 0, 60, 1); // newer

    rig.sampler.releaseNote(60, 1);
    EXPECT_GT(voices[2].releaseLeft, 0);
    EXPECT_EQ(0, voices[3].releaseLeft);
    rig.sampler.releaseNote(60, 1);
    EXPECT_GT(voices[3].releaseLeft, 0);
    rig.render(10);
    const int left = voices[2].releaseLeft;
    rig.sampler.releaseNote(60, 1);
    EXPECT_EQ(left, voices[2].releaseLeft) << "a releasing voice is not released again";

    rig.sampler.releaseNote(-1, 0);
    EXPECT_EQ(0, voices[0].releaseLeft) << "one-shot voices ignore note-offs";
    EXPECT_EQ(0, voices[1].releaseLeft);
}

// The release is linear from full gain down to 1 / length, and no release is shorter than 5 ms
// taken in single precision: 0.005f at 44.1 kHz gives 220 frames, not the 221 of 0.005.
TEST(SamplerVoices, ReleaseLengths)
{
    struct Row
    {
        float release;
        double hostRate;
        int frames;
    };
    const Row rows[] = {{0, 48000, 240}, {-1, 48000, 240},     {0.1f, 48000, 4800},
                        {0, 44100, 220}, {0.004f, 44100, 220}, {0.25f, 44100, 11025}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.release) + " s at " + std::to_string(row.hostRate));
        SamplerRig rig;
        rig.sampler.sampleRate = row.hostRate;
        rig.sampler.release = row.release;
        rig.load(0, constantSample(48000, 0.5f, -0.5f, row.hostRate));
        rig.sampler.playSample(0, 1, 0, 60, 1);
        rig.render(5);
        rig.sampler.releaseNote(60, 1);
        EXPECT_EQ(row.frames, rig.sampler.voices[0].releaseLength);

        const auto out = rig.render(row.frames + 1);
        EXPECT_EQ(0.5f, out.front().first);
        EXPECT_FLOAT_EQ(0.5f / static_cast<float>(row.frames), out[out.size() - 2].first);
        const int k = row.frames / 2;
        EXPECT_FLOAT_EQ(-0.5f * static_cast<float>(row.frames - k) / static_cast<float>(row.frames),
                        out[static_cast<std::size_t>(k)].second);
        EXPECT_EQ(0.0f, out.back().first);
        EXPECT_EQ(-1, rig.sampler.voices[0].sample);
    }
}

TEST(SamplerVoices, AttackStartsSilentAndRampsToFullGain)
{
    SamplerRig rig;
    rig.sampler.attack = 0.01f; // 480 frames
    rig.load(0, constantSample(4800, 0.5f, 0.5f));
    rig.sampler.playSample(0, 1, 0, -1, 0);
    const auto out = rig.render(1000);
    EXPECT_EQ(0.0f, out[0].first);
    EXPECT_FLOAT_EQ(0.5f / 480, out[1].first);
    EXPECT_FLOAT_EQ(0.25f, out[240].first);
    EXPECT_EQ(0.5f, out[480].first);
    EXPECT_EQ(0.5f, out[999].first);

    // A release during the attack scales what is left of the ramp.
    rig.sampler.stopAll();
    rig.sampler.release = 0.01f;
    rig.sampler.playSample(0, 1, 0, 60, 1);
    rig.render(240);
    rig.sampler.releaseNote(60, 1);
    EXPECT_FLOAT_EQ(0.25f, rig.sampler.next(1).first);
    EXPECT_FLOAT_EQ(0.5f * 241 / 480 * 479 / 480, rig.sampler.next(1).first);
}

TEST(SamplerVoices, SumIsClippedToExactlyOne)
{
    SamplerRig rig;
    rig.load(0, constantSample(100, 0.8f, -0.8f));
    rig.sampler.playSample(0, 1, 0, -1, 0);
    const auto one = rig.sampler.next(1);
    EXPECT_EQ(0.8f, one.first);
    EXPECT_EQ(-0.8f, one.second);
    rig.sampler.playSample(0, 1, 0, -1, 0);
    const auto two = rig.sampler.next(1);
    EXPECT_EQ(1.0f, two.first);
    EXPECT_EQ(-1.0f, two.second);
}

// A 30 s recording at root 127 struck at note 0 with the slot 24 semitones down lasts billions
// of frames. Its frame count must not wrap into a negative attack gain.
TEST(SamplerVoices, LongOneShotVoiceSurvivesTheFrameCountLimit)
{
    SamplerRig rig;
    rig.sampler.attack = 0.5f;
    rig.sampler.settings[0].pitch = -24;
    rig.load(0, constantSample(30 * 48000, 0.5f, 0.5f));
    rig.sampler.playSample(0, 1, -127, -1, 0);
    rig.render(30000);
    EXPECT_EQ(0.5f, rig.sampler.next(1).first);

    Sampler::Voice& voice = rig.sampler.voices[0];
    voice.elapsed = std::numeric_limits<int32_t>::max() - 2;
    for (int i = 0; i < 5; ++i)
    {
        const auto frame = rig.sampler.next(1);
        EXPECT_EQ(0.5f, frame.first) << "frame " << i;
    }
    EXPECT_EQ(std::numeric_limits<int32_t>::max(), voice.elapsed);
    EXPECT_EQ(0, voice.sample);
}

// One-shot voices read by plain resampling at the slot's rate, the start's transposition and the
// frame's pitch factor, interpolating linearly, and end when the read position passes the last
// frame, whatever note-offs arrive.
TEST(SamplerVoices, OneShotReadsOnceAtItsRate)
{
    struct Row
    {
        double recordingRate;
        float slotPitch;
        int semitones;
        double pitchFactor;
        double step;
    };
    const Row rows[] = {
        {48000, 0, 0, 1, 1.0},   {36000, 0, 0, 1, 0.75},  {48000, 12, 0, 1, 2.0},
        {48000, 0, -12, 1, 0.5}, {48000, 0, 0, 1.5, 1.5}, {96000, -12, 7, 1, 1.4983070768766815},
    };
    constexpr int n = 1000;
    for (const Row& row : rows)
    {
        SCOPED_TRACE("step " + std::to_string(row.step));
        SamplerRig rig;
        std::vector<float> ramp(n);
        for (int i = 0; i < n; ++i)
            ramp[static_cast<std::size_t>(i)] = static_cast<float>(i) / n;
        rig.sampler.settings[0].pitch = row.slotPitch;
        rig.load(0, nusk::test::makeSample(ramp, row.recordingRate));
        rig.sampler.playSample(0, 1, row.semitones, -1, 0);

        int frames = 0;
        for (;; ++frames)
        {
            rig.sampler.releaseNote(-1, 0);
            const auto frame = rig.sampler.next(row.pitchFactor);
            if (!rig.sampler.voicesSounding)
                break;
            const double position = std::min(frames * row.step, n - 1.0);
            ASSERT_NEAR(position / n, frame.first, 1e-5) << "frame " << frames;
        }
        EXPECT_EQ(static_cast<int>(std::ceil(n / row.step)), frames);
    }
}
