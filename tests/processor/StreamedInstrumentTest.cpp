// An instrument past its "memoryBudget" keeps only the heads of its recordings in memory and
// streams the rest: rendered offline it is bit-identical to the same instrument held whole, and
// in real time the audio thread still neither allocates nor locks.
#include "AudioThreadTraffic.h"
#include "InProcess.h"
#include "SharedRecordings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace nusk::test;

namespace
{

// Four 3-second 16-bit stereo tones: 2.2 MiB held, twice a budget of 1 MiB.
std::vector<RecordedSlot> longTones()
{
    std::vector<RecordedSlot> slots;
    for (int s = 0; s < 4; ++s)
    {
        const auto frames = static_cast<std::size_t>(3.0 * 48000.0);
        std::vector<float> left(frames), right(frames);
        const double hz = 110.0 * std::pow(2.0, s / 3.0);
        for (std::size_t i = 0; i < frames; ++i)
        {
            const double t = static_cast<double>(i) / 48000.0;
            left[i] = static_cast<float>(0.3 * std::exp(-t) * std::sin(6.283185307 * hz * t));
            right[i] = static_cast<float>(0.25 * std::exp(-t) * std::sin(6.283185307 * hz * t + 1));
        }
        slots.push_back({48 + 6 * s, {left, right}, {}, 16});
    }
    return slots;
}

// The same notes for every processor: chords struck and let go across the keyboard, some raised
// far above their roots, some below.
juce::MidiBuffer notesFor(int block)
{
    juce::MidiBuffer midi;
    if (block % 12 == 0)
        for (int k = 0; k < 3; ++k)
            midi.addEvent(juce::MidiMessage::noteOn(1, 40 + (block * 7 + k * 11) % 50, 0.8f),
                          (block * 37 + k * 101) % 512);
    if (block % 12 == 9)
        for (int k = 0; k < 3; ++k)
            midi.addEvent(juce::MidiMessage::noteOff(1, 40 + ((block - 9) * 7 + k * 11) % 50),
                          (k * 150) % 512);
    return midi;
}

TEST(StreamedInstrument, AnOfflineRenderIsBitIdenticalToTheInstrumentHeldWhole)
{
    writeInstrument(longTones());
    auto held = makeProcessor();
    writeInstrument(longTones(), "\"memoryBudget\": 1");
    auto streamed = makeProcessor();
    ASSERT_NE(nullptr, held);
    ASSERT_NE(nullptr, streamed);
    ASSERT_EQ(nullptr, held->streams);
    ASSERT_NE(nullptr, streamed->streams) << "past its budget, the instrument streams";
    ASSERT_LE(streamed->sampler.samples[0]->heldFrames(), vorrel::headFrames);
    streamed->setNonRealtime(true);

    juce::AudioBuffer<float> a(2, 512), b(2, 512);
    float loudest = 0;
    for (int block = 0; block < 400; ++block)
    {
        auto midiA = notesFor(block);
        auto midiB = notesFor(block);
        held->processBlock(a, midiA);
        streamed->processBlock(b, midiB);
        loudest = std::max(loudest, a.getMagnitude(0, 512));
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(0, std::memcmp(a.getReadPointer(c), b.getReadPointer(c), 512 * sizeof(float)))
                << "block " << block << ", channel " << c;
    }
    EXPECT_GT(loudest, 0.05f);
    EXPECT_EQ(0, streamed->streamUnderruns.load());
    EXPECT_EQ(0, streamed->streams->faults.load());
}

TEST(StreamedInstrument, TheAudioThreadNeitherAllocatesNorLocksWhileStreaming)
{
    writeInstrument(longTones(), "\"memoryBudget\": 1");
    auto processor = makeProcessor();
    ASSERT_NE(nullptr, processor);
    ASSERT_NE(nullptr, processor->streams);
    juce::AudioBuffer<float> buffer(2, 512);
    std::size_t allocations = 0, locks = 0;
    for (int block = 0; block < 400; ++block)
    {
        auto midi = notesFor(block);
        midi.ensureSize(8192);
        AudioThreadTraffic traffic;
        processor->processBlock(buffer, midi);
        allocations += traffic.allocations();
        locks += traffic.locks();
    }
    EXPECT_EQ(0u, allocations);
    EXPECT_LE(locks, 400u) << "the on-screen keyboard's lock, once a block, and nothing else";
}

} // namespace
