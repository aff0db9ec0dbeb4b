#include "SamplerTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

using nusk::Sample;
using nusk::Sampler;
using nusk::test::constantSample;
using nusk::test::makeSample;
using nusk::test::SamplerRig;

namespace
{

std::vector<float> ramp(std::size_t frames)
{
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(i) / static_cast<float>(frames);
    return x;
}

} // namespace

// At the recording's own speed a key-tracked voice is the recording, frame for frame, with no
// end fade, and it ends right after the last frame.
TEST(SamplerGrain, RatioOnePlaysTheRecordingExactlyOnce)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
    std::vector<float> left(5000), right(5000);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = noise(random);
        right[i] = noise(random);
    }
    SamplerRig rig;
    Sample sample = makeSample(left, 48000, right);
    sample.analyse();
    rig.load(0, sample);
    rig.sampler.playSample(0, 1, 0, 60, 1);

    const auto out = rig.render(5001);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_EQ(left[i], out[i].first) << "frame " << i;
        ASSERT_EQ(right[i], out[i].second) << "frame " << i;
    }
    EXPECT_EQ(0.0f, out.back().first);
    EXPECT_FALSE(rig.sampler.voicesSounding);
}

// Whatever its pitch, a key-tracked voice lives as long as its recording at the recording's own
// speed. Any rate but exactly 1 fades out over its last min(length / 4, 3 ms) frames.
TEST(SamplerGrain, KeyTrackedVoiceLivesAsLongAsItsRecording)
{
    struct Row
    {
        double recordingRate;
        int semitones;
        float slotPitch;
        double pitchFactor;
        int length;
        bool endFade;
        double lastReadPos; // < 0: not checked
    };
    constexpr std::size_t n = 24000;
    const Row rows[] = {
        {48000, 0, 0, 1, 24000, false, 24000},  {48000, 12, 0, 1, 24000, true, -1},
        {48000, -12, 0, 1, 24000, true, 12000}, {44100, 0, 0, 1, 26122, false, 24000},
        {48000, 0, 0, 1.01, 24000, true, -1},   {48000, 5, -5, 1, 24000, false, 24000},
        {96000, 7, 0, 1, 12000, true, -1},      {16000, -24, 0, 1, 72000, true, 6000},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE("rate " + std::to_string(row.recordingRate) + ", " +
                     std::to_string(row.semitones) + " semitones, slot " +
                     std::to_string(row.slotPitch) + ", factor " + std::to_string(row.pitchFactor));
        SamplerRig rig;
        Sample sample = constantSample(n, 0.5f, 0.5f, row.recordingRate);
        sample.analyse();
        rig.sampler.settings[0].pitch = row.slotPitch;
        rig.load(0, sample);
        rig.sampler.playSample(0, 1, row.semitones, 60, 1);
        const Sampler::Voice& voice = rig.sampler.voices[0];
        ASSERT_EQ(row.length, voice.length);

        const int fade = std::min(row.length / 4, 144);
        std::vector<float> out;
        double readPos = 0;
        for (;;)
        {
            readPos = voice.readPos;
            const float value = rig.sampler.next(row.pitchFactor).first;
            if (!rig.sampler.voicesSounding)
                break;
            out.push_back(value);
        }
        ASSERT_EQ(static_cast<std::size_t>(row.length), out.size());
        const auto halfFade = static_cast<std::size_t>(row.length - 1 - fade / 2);
        EXPECT_FLOAT_EQ(row.endFade ? 0.5f * static_cast<float>(fade / 2) / fade : 0.5f,
                        out[halfFade]);
        EXPECT_EQ(row.endFade ? 0.0f : 0.5f, out.back());
        if (row.lastReadPos >= 0)
        {
            // Within one read step: the life is rounded to whole host frames.
            EXPECT_NEAR(row.lastReadPos, readPos, 1.0);
        }
    }
}

// r = 2 on a recording at the host rate, hop 576, onsets {0}, slices 1 and 2 audible with period
// 100.
// At source time 576 the head stands at 1152; the jump aims at 576, the period remainder of
// 1152 - 576 is -24, and 576 - 24 lies below the earliest allowed point (onset + hop = 576), so
// the head lands on 576. The old grain then fades out over 288 frames.
TEST(SamplerGrain, JumpBackByWholePeriods)
{
    SamplerRig rig;
    Sample sample = makeSample(ramp(48000));
    sample.hop = 576;
    sample.onsets = {0};
    sample.slices.assign(84, {});
    sample.slices[1] = {100, true};
    sample.slices[2] = {100, true};
    rig.load(0, sample);
    rig.sampler.playSample(0, 1, 12, 72, 1);
    const Sampler::Voice& voice = rig.sampler.voices[0];
    EXPECT_EQ(576.0, voice.nextJump);

    rig.render(576);
    EXPECT_EQ(1152.0, voice.readPos) << "twice the speed between jumps";
    EXPECT_EQ(576, voice.elapsed);

    const float jumpFrame = rig.sampler.next(1).first;
    EXPECT_EQ(1152.0, voice.nextJump);
    EXPECT_EQ(576.0 + 2, voice.readPos);
    EXPECT_EQ(1152.0 + 2, voice.fadePos);
    EXPECT_EQ(288.0 - 1, voice.fadeLeft);
    EXPECT_FLOAT_EQ(1152.0f / 48000, jumpFrame) << "the old grain sounds alone at the jump";

    rig.render(143);
    const double w = 144.0 / 288;
    const double s = (3 - 2 * w) * w * w;
    const double fresh = (576.0 + 2 * 144) / 48000;
    const double old = (1152.0 + 2 * 144) / 48000;
    EXPECT_NEAR(fresh + s * (old - fresh), rig.sampler.next(1).first, 1e-6);

    rig.render(142);
    EXPECT_EQ(1.0, voice.fadeLeft);
    rig.sampler.next(1);
    EXPECT_EQ(0.0, voice.fadeLeft) << "288 frames after the jump";
    EXPECT_EQ(864, voice.elapsed);

    // At 1152 the head stands at 1728; the target is the source time itself and the remainder
    // of 576 by 100 is again -24, now above the earliest point: the head lands on 1128.
    rig.render(1152 - 864);
    EXPECT_EQ(1152.0, voice.nextJump);
    EXPECT_EQ(1728.0, voice.readPos);
    rig.sampler.next(1);
    EXPECT_EQ(1728.0, voice.nextJump);
    EXPECT_EQ(1128.0 + 2, voice.readPos);
    EXPECT_EQ(1728.0 + 2, voice.fadePos);

    // Slice 3 is silent: its jump time passes without a jump.
    rig.render(1728 - 1153);
    rig.sampler.next(1);
    EXPECT_EQ(2304.0, voice.nextJump);
    EXPECT_EQ(1128.0 + 2 * (1729 - 1152), voice.readPos);
}

// A segment ends at the next onset: before the voice's source time reaches it nothing at or past
// it is read; once it does, the head cuts to the onset itself.
TEST(SamplerGrain, SegmentsEndAtTheNextOnset)
{
    std::vector<float> x(24000, 0.5f);
    std::fill(x.begin() + 6000, x.end(), -0.5f);
    Sample sample = makeSample(x);
    sample.hop = 576;
    sample.onsets = {0, 6000};
    sample.slices.assign(42, {50.0, true});

    for (const int semitones : {5, 12, 19})
    {
        SCOPED_TRACE(std::to_string(semitones) + " semitones");
        SamplerRig rig;
        rig.load(0, sample);
        rig.sampler.playSample(0, 1, semitones, 60 + semitones, 1);
        const Sampler::Voice& voice = rig.sampler.voices[0];
        int silent = 0;
        for (int i = 0; i < 6000; ++i)
        {
            const float value = rig.sampler.next(1).first;
            ASSERT_GE(value, 0.0f) << "frame " << i;
            silent += value == 0.0f;
        }
        EXPECT_LT(silent, 1500) << "the head comes back before it idles long at the boundary";
        EXPECT_EQ(0, voice.segment);
        EXPECT_EQ(-0.5f, rig.sampler.next(1).first);
        EXPECT_EQ(1, voice.segment);
        EXPECT_EQ(6000 + 576.0, voice.nextJump);
        EXPECT_EQ(0.0, voice.fadeLeft);
        for (int i = 0; i < 6000; ++i)
            ASSERT_LE(rig.sampler.next(1).first, 0.0f) << "frame " << i;
    }
}
