// The same hand-written instruments (layered and round-robin; looped, released and pedalled; a
// whole library of many recordings; one that answers MIDI controllers) in copies of both built
// bundles: the LV2 plug-in plays each frame for frame as the VST3 plug-in does, with no heap call
// while it plays.
#include "Lv2Bundles.h"

#include "../../processor/AudioThreadTraffic.h"
#include "ControlledInstrument.h"
#include "LayeredInstrument.h"
#include "LibraryInstrument.h"
#include "LoopedInstrument.h"
#include "TestFiles.h"
#include "Tones.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nusk::test;
using namespace nusk::test::lv2;

namespace
{

using Writer = bool (*)(const juce::File&);

// A copy of a built bundle whose Resources folder holds the instrument `write` makes.
juce::File copyWith(const juce::File& built, const juce::File& into, Writer write)
{
    const auto copy = into.getChildFile(built.getFileName());
    if (!built.copyDirectoryTo(copy))
        return {};
    const auto resources = copy.getChildFile("Contents").isDirectory()
                               ? copy.getChildFile("Contents").getChildFile("Resources")
                               : copy.getChildFile("Resources");
    resources.deleteRecursively();
    return write(resources) ? copy : juce::File{};
}

// Plays the phrase through both formats, expects the same frames and no heap call from LV2, and
// returns what LV2 played.
juce::AudioBuffer<float>
expectPlayedAsVst3(Writer write, const std::vector<std::pair<int, juce::MidiMessage>>& phrase,
                   const int frames)
{
    const ScratchFolder folder;
    const auto vst3Copy = copyWith(vst3Bundle(), folder.folder.getChildFile("vst3"), write);
    const auto lv2Copy = copyWith(instrumentBundle(), folder.folder.getChildFile("lv2"), write);
    EXPECT_TRUE(vst3Copy.isDirectory());
    EXPECT_TRUE(lv2Copy.isDirectory());

    std::vector<TimedMidi> midi;
    for (const auto& [frame, message] : phrase)
        midi.push_back({frame, message});

    auto vst3 = nusk::hosting::load(vst3Copy);
    if (vst3.instance == nullptr)
    {
        ADD_FAILURE() << "the VST3 copy did not load";
        return {};
    }
    const auto expected = nusk::hosting::render(*vst3.instance, frames, midi);

    World world;
    Instance lv2(world, world.loadBundle(lv2Copy), 48000.0, 512);
    if (!lv2.loaded())
    {
        ADD_FAILURE() << "the LV2 copy did not load";
        return {};
    }
    // Block by block with each block's messages made beforehand, so that every heap call counted
    // is the plug-in's; the first block (which maps the host's MIDI type) runs before counting.
    constexpr int block = 512;
    std::vector<std::vector<TimedMidi>> blocks(static_cast<std::size_t>(frames / block));
    for (const auto& event : midi)
        blocks[static_cast<std::size_t>(event.frame / block)].push_back(
            {event.frame % block, event.message});
    const std::vector<TimedParameter> noMoves;
    juce::AudioBuffer<float> played(2, frames);
    played.clear();
    const auto run = [&](std::size_t b)
    {
        const int start = static_cast<int>(b) * block;
        lv2.runBlock(block, blocks[b], noMoves, played.getWritePointer(0, start),
                     played.getWritePointer(1, start));
    };
    run(0);
    std::size_t allocations = 0;
    {
        AudioThreadTraffic traffic;
        for (std::size_t b = 1; b < blocks.size(); ++b)
            run(b);
        allocations = traffic.allocations();
    }

    float largest = 0.0f;
    int firstApart = -1;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < frames; ++i)
        {
            const float apart =
                std::abs(expected.getSample(channel, i) - played.getSample(channel, i));
            largest = std::max(largest, apart);
            if (apart > 1.0e-6f && (firstApart < 0 || i < firstApart))
                firstApart = i;
        }
    EXPECT_LE(largest, 1.0e-6f) << "from frame " << firstApart;
    EXPECT_EQ(0u, allocations);
    return played;
}

} // namespace

TEST(Lv2Layers, PlaysLayersAndTurnsAsTheVst3PluginDoes)
{
    const auto played =
        expectPlayedAsVst3(layered::writeInstrument, layered::phrase(), layered::phraseFrames());
    ASSERT_EQ(layered::phraseFrames(), played.getNumSamples());
    for (const auto& hit : layered::hits())
    {
        const auto hz = zeroCrossingHz(played, hit.frame + 2400, hit.frame + 16800, 48000.0);
        EXPECT_NEAR(0.0, 1200.0 * std::log2(hz / hit.hz), 5.0)
            << "velocity " << hit.velocity << " at frame " << hit.frame << ": " << hz << " Hz";
    }
}

// Loops, releases and the pedal: the note held under the pedal still sounds before it lifts.
TEST(Lv2Layers, PlaysLoopsReleasesAndThePedalAsTheVst3PluginDoes)
{
    const auto played =
        expectPlayedAsVst3(looped::writeInstrument, looped::phrase(), looped::phraseFrames());
    ASSERT_EQ(looped::phraseFrames(), played.getNumSamples());
    EXPECT_GT(played.getRMSLevel(0, looped::moments.pedalUp - 4800, 4800), 0.05f);
    EXPECT_EQ(0.0f,
              played.getMagnitude(0, looped::moments.pedalUp + looped::releaseFrames + 1, 4800));
}

// Bends, levels and pans from the atom port's MIDI, as the VST3 plug-in plays them from its
// controller parameters, and as each moment must sound.
TEST(Lv2Layers, PlaysControllersAsTheVst3PluginDoes)
{
    const auto played = expectPlayedAsVst3(controlled::writeInstrument, controlled::phrase(),
                                           controlled::phraseFrames());
    const auto measured = controlled::measure(played);
    const auto moments = controlled::moments();
    ASSERT_EQ(moments.size(), measured.size());
    for (std::size_t i = 0; i < moments.size(); ++i)
    {
        SCOPED_TRACE(moments[i].name);
        EXPECT_NEAR(moments[i].ratio, measured[i].ratio, 1e-3 * moments[i].ratio);
        EXPECT_NEAR(moments[i].left, measured[i].left, 2e-3);
        EXPECT_NEAR(moments[i].right, measured[i].right, 2e-3);
    }
}

// The whole library: many recordings on one slot (20, and the 4,096 of the limit), with round
// robins, release triggers, curves and the pedal, beside an ordinary slot.
TEST(Lv2Layers, PlaysAWholeLibraryAsTheVst3PluginDoes)
{
    for (const auto write : {library::writeSmall, library::writeWhole})
    {
        const auto played = expectPlayedAsVst3(write, library::phrase(), library::phraseFrames());
        ASSERT_EQ(library::phraseFrames(), played.getNumSamples());
        EXPECT_GT(played.getMagnitude(0, 0, played.getNumSamples()), 0.05f);
    }
}
