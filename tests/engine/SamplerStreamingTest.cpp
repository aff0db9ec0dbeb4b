// Voices of streamed recordings: the head from memory, the rest from each voice's window. Fed in
// time (as an offline render waits for the disk), every kind of voice sounds bit for bit as from
// the recording held whole; fed late, the missing frames are silent and counted; a recording the
// reader gave up on ends its voices.
#include "SamplerSession.h"
#include "SamplerTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

using nusk::Sample;
using nusk::StreamWindow;

constexpr int32_t headFrames = 1024;

struct Rig
{
    nusk::test::SamplerRig held;     // the recordings whole
    nusk::test::SamplerRig streamed; // their heads, and windows the test fills from held's
    std::vector<std::unique_ptr<StreamWindow>> windows;

    explicit Rig(bool withWindows = true)
    {
        const nusk::test::SessionTones t;
        const std::vector<std::pair<std::vector<int16_t>, std::vector<int16_t>>> channels{
            {t.a, t.b}, {t.b, t.b}, {t.c, t.a}};
        const double rates[] = {48000.0, 48000.0, 44100.0};
        for (int slot = 0; slot < 3; ++slot)
        {
            Sample sample;
            sample.left = nusk::Channel::ofInt16(channels[std::size_t(slot)].first);
            sample.right = slot == 1 ? sample.left
                                     : nusk::Channel::ofInt16(channels[std::size_t(slot)].second);
            sample.sampleRate = rates[slot];
            sample.analyse();
            held.load(slot, sample);
            sample.keepHead(headFrames, slot);
            streamed.load(slot, sample);
        }
        nusk::test::setUpSession(held.sampler);
        nusk::test::setUpSession(streamed.sampler);
        if (withWindows)
            for (auto& window : streamed.sampler.streamWindows)
            {
                windows.push_back(std::make_unique<StreamWindow>(65536));
                window = windows.back().get();
            }
    }

    // What the reader thread does, all at once: every window gets all it asks for.
    void serve()
    {
        for (auto& window : windows)
            for (;;)
            {
                const auto asked = window->request();
                if (asked.recording < 0)
                    break;
                const Sample& whole = *held.sampler.samples[std::size_t(asked.recording)];
                const auto count = std::min<int64_t>(asked.space, whole.frameCount() - asked.from);
                if (count <= 0)
                    break;
                std::vector<float> left(static_cast<std::size_t>(count)), right(left.size());
                for (int64_t i = 0; i < count; ++i)
                {
                    left[std::size_t(i)] = whole.left[std::size_t(asked.from + i)];
                    right[std::size_t(i)] = whole.right[std::size_t(asked.from + i)];
                }
                window->deliver(asked, left.data(), right.data(), count);
            }
    }
};

TEST(SamplerStreaming, FedInTimeEveryVoiceSoundsAsHeldBitForBit)
{
    for (const bool stretches : {false, true})
    {
        SCOPED_TRACE(stretches ? "stretches" : "frame by frame");
        Rig rig;
        std::vector<double> heldLeft, heldRight, left, right;
        double loudest = 0;
        for (int block = 0; block < nusk::test::sessionBlocks; ++block)
        {
            nusk::test::strikeSession(rig.held.sampler, block);
            nusk::test::strikeSession(rig.streamed.sampler, block);
            // Voices ask for their frames when first rendered; the wait of an offline render then
            // fills each window before the block reads it.
            rig.serve();
            nusk::test::renderSessionBlock(rig.held.sampler, block, stretches, heldLeft, heldRight);
            nusk::test::renderSessionBlock(rig.streamed.sampler, block, stretches, left, right);
            ASSERT_EQ(0, rig.streamed.sampler.missingFrames) << "block " << block;
            for (int i = 0; i < nusk::test::sessionBlockFrames; ++i)
            {
                loudest = std::max(loudest, std::abs(heldLeft[std::size_t(i)]));
                ASSERT_TRUE(std::memcmp(&heldLeft[std::size_t(i)], &left[std::size_t(i)], 8) == 0 &&
                            std::memcmp(&heldRight[std::size_t(i)], &right[std::size_t(i)], 8) == 0)
                    << "block " << block << ", frame " << i << ": " << heldLeft[std::size_t(i)]
                    << " " << left[std::size_t(i)] << " " << heldRight[std::size_t(i)] << " "
                    << right[std::size_t(i)];
            }
        }
        EXPECT_GT(loudest, 0.1);
        EXPECT_EQ(0, rig.streamed.sampler.missingFrames);
        EXPECT_LT(rig.streamed.sampler.samples[0]->heldFrames(),
                  rig.held.sampler.samples[0]->heldFrames());
    }
}

// Nothing past the head ever arrives, with windows that nobody fills and with none at all: the
// head sounds as held, everything after it is silence, counted, and the voice plays on to its end.
TEST(SamplerStreaming, LateFramesAreSilentAndCounted)
{
    for (const bool withWindows : {true, false})
    {
        SCOPED_TRACE(withWindows ? "windows never filled" : "no windows");
        Rig rig(withWindows);
        rig.held.sampler.playSample(0, 1.0f, 0, -1, 0);
        rig.streamed.sampler.playSample(0, 1.0f, 0, -1, 0);
        const auto held = rig.held.render(30001);
        const auto streamed = rig.streamed.render(30001);
        for (int i = 0; i < headFrames - 1; ++i)
            ASSERT_EQ(held[std::size_t(i)], streamed[std::size_t(i)]) << "head frame " << i;
        float after = 0;
        for (std::size_t i = headFrames; i < streamed.size(); ++i)
            after = std::max({after, std::abs(streamed[i].first), std::abs(streamed[i].second)});
        EXPECT_EQ(0.0f, after);
        // From the last frame of the head on, which interpolates towards the first one past it.
        EXPECT_EQ(30000 - (headFrames - 1), rig.streamed.sampler.missingFrames);
        EXPECT_FALSE(rig.streamed.sampler.voicesSounding) << "it still ended at its end";
    }
}

TEST(SamplerStreaming, AVoiceEndsWhenItsRecordingFails)
{
    Rig rig;
    auto& s = rig.streamed.sampler;
    const int voice = s.playSample(0, 1.0f, 0, 60, 1);
    ASSERT_GE(voice, 0);
    rig.streamed.render(100);
    ASSERT_TRUE(s.voicesSounding);
    auto& window = *s.streamWindows[std::size_t(voice)];
    window.fail(window.request());
    std::vector<double> left, right;
    nusk::test::renderSessionBlock(s, 0, true, left, right);
    EXPECT_EQ(-1, s.voices[std::size_t(voice)].sample);
}

} // namespace
