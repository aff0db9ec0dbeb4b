// A bounce through JUCE's VST3 host (the host's offline mode) of an instrument that streams its
// recordings past its "memoryBudget" is bit-identical with the same instrument held whole.
#include "PluginHost.h"
#include "StreamedInstrument.h"
#include "TestBundle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace nusk::test;

// Named: the host tests are compiled as one unit.
namespace streamedbounce
{

using nusk::test::streamed::blockSize;

std::unique_ptr<TestBundle> instrument(const juce::String& manifestKeys)
{
    auto bundle = std::make_unique<TestBundle>();
    nusk::test::streamed::writeInstrument(bundle->resources(), manifestKeys);
    return bundle;
}

std::vector<juce::AudioBuffer<float>> bounce(const TestBundle& bundle)
{
    std::vector<juce::AudioBuffer<float>> out;
    auto loaded = load(bundle, 48000.0, blockSize);
    if (loaded.instance == nullptr)
        return out;
    auto& plugin = *loaded.instance;
    plugin.enableAllBuses();
    plugin.setNonRealtime(true);
    plugin.prepareToPlay(48000.0, blockSize);
    for (int block = 0; block < nusk::test::streamed::blocks; ++block)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        buffer.clear();
        auto midi = nusk::test::streamed::phraseBlock(block);
        plugin.processBlock(buffer, midi);
        out.push_back(buffer);
    }
    plugin.releaseResources();
    return out;
}

} // namespace streamedbounce

TEST(StreamedBounce, IsBitIdenticalWithTheInstrumentHeldWhole)
{
    const auto held = streamedbounce::bounce(*streamedbounce::instrument({}));
    const auto streamed =
        streamedbounce::bounce(*streamedbounce::instrument(nusk::test::streamed::budgetKey));
    ASSERT_EQ(std::size_t{nusk::test::streamed::blocks}, held.size());
    ASSERT_EQ(held.size(), streamed.size());
    float loudest = 0;
    for (std::size_t b = 0; b < held.size(); ++b)
    {
        loudest = std::max(loudest, held[b].getMagnitude(0, streamedbounce::blockSize));
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(0, std::memcmp(held[b].getReadPointer(c), streamed[b].getReadPointer(c),
                                     streamedbounce::blockSize * sizeof(float)))
                << "block " << b << ", channel " << c;
    }
    EXPECT_GT(loudest, 0.05f);
}
