// An instrument past its "memoryBudget" keeps only the heads of its recordings in memory and
// streams the rest: rendered offline it is bit-identical to the same instrument held whole, and
// in real time the audio thread still neither allocates nor locks.
#include "StreamedInstrument.h"
#include "AudioThreadTraffic.h"
#include "InProcess.h"
#include "StreamPlan.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace nusk::test;

namespace
{

// Writes the instrument beside this binary, where the processor looks for it.
void writeTones(const juce::String& keys)
{
    const auto resources = resourcesBesideBinary();
    resources.deleteRecursively();
    streamed::writeInstrument(resources, keys);
}

} // namespace

TEST(StreamedInstrument, AnOfflineRenderIsBitIdenticalToTheInstrumentHeldWhole)
{
    writeTones({});
    auto held = makeProcessor();
    writeTones(streamed::budgetKey);
    auto streaming = makeProcessor();
    ASSERT_NE(nullptr, held);
    ASSERT_NE(nullptr, streaming);
    ASSERT_EQ(nullptr, held->streams);
    ASSERT_NE(nullptr, streaming->streams) << "past its budget, the instrument streams";
    ASSERT_LE(streaming->sampler.samples[0]->heldFrames(), vorrel::headFrames);
    streaming->setNonRealtime(true);

    juce::AudioBuffer<float> a(2, 512), b(2, 512);
    float loudest = 0;
    for (int block = 0; block < streamed::blocks; ++block)
    {
        auto midiA = streamed::phraseBlock(block);
        auto midiB = streamed::phraseBlock(block);
        held->processBlock(a, midiA);
        streaming->processBlock(b, midiB);
        loudest = std::max(loudest, a.getMagnitude(0, 512));
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(0, std::memcmp(a.getReadPointer(c), b.getReadPointer(c), 512 * sizeof(float)))
                << "block " << block << ", channel " << c;
    }
    EXPECT_GT(loudest, 0.05f);
    EXPECT_EQ(0, streaming->streamUnderruns.load());
    EXPECT_EQ(0, streaming->streams->faults.load());
}

TEST(StreamedInstrument, TheAudioThreadNeitherAllocatesNorLocksWhileStreaming)
{
    writeTones(streamed::budgetKey);
    auto processor = makeProcessor();
    ASSERT_NE(nullptr, processor);
    ASSERT_NE(nullptr, processor->streams);
    juce::AudioBuffer<float> buffer(2, 512);
    std::size_t allocations = 0, locks = 0;
    for (int block = 0; block < streamed::blocks; ++block)
    {
        auto midi = streamed::phraseBlock(block);
        midi.ensureSize(8192);
        AudioThreadTraffic traffic;
        processor->processBlock(buffer, midi);
        allocations += traffic.allocations();
        locks += traffic.locks();
    }
    EXPECT_EQ(0u, allocations);
    EXPECT_LE(locks, std::size_t{streamed::blocks})
        << "the on-screen keyboard's lock, once a block, and nothing else";
}
