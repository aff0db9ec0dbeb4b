// A freewheeling (offline) render through LV2 of an instrument that streams its recordings past
// its "memoryBudget" is bit-identical with the same instrument held whole.
#include "Lv2Bundles.h"

#include "StreamedInstrument.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace nusk::test;
using namespace nusk::test::lv2;

namespace
{

juce::AudioBuffer<float> freewheel(const juce::File& folder, const juce::String& keys)
{
    const auto copy = folder.getChildFile(instrumentBundle().getFileName());
    if (!instrumentBundle().copyDirectoryTo(copy))
        return {};
    const auto resources = copy.getChildFile("Resources");
    resources.deleteRecursively();
    if (!streamed::writeInstrument(resources, keys))
        return {};
    World world;
    Instance plugin(world, world.loadBundle(copy), 48000.0, 512);
    if (!plugin.loaded())
        return {};
    plugin.setFreeWheeling(true);
    std::vector<TimedMidi> midi;
    for (const auto& [frame, message] : streamed::phrase())
        midi.push_back({frame, message});
    return plugin.render(streamed::blocks * streamed::blockSize, midi);
}

} // namespace

TEST(Lv2StreamedBounce, IsBitIdenticalWithTheInstrumentHeldWhole)
{
    const ScratchFolder heldFolder, streamedFolder;
    const auto held = freewheel(heldFolder.folder, {});
    const auto played = freewheel(streamedFolder.folder, streamed::budgetKey);
    ASSERT_EQ(streamed::blocks * streamed::blockSize, held.getNumSamples());
    ASSERT_EQ(held.getNumSamples(), played.getNumSamples());
    EXPECT_GT(held.getMagnitude(0, 0, held.getNumSamples()), 0.05f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < held.getNumSamples(); ++i)
            ASSERT_EQ(0, std::memcmp(held.getReadPointer(c, i), played.getReadPointer(c, i),
                                     sizeof(float)))
                << "channel " << c << ", frame " << i;
}
