// The LV2 plug-in played through lilv: the same frames as the VST3 plug-in for the same notes and
// settings, nothing without its instrument, and nothing allocated while it plays.
#include "Lv2Bundles.h"

#include "../../processor/AudioThreadTraffic.h"
#include "../PluginState.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nusk::test;
using namespace nusk::test::lv2;

namespace
{

constexpr double rate = 48000.0;
constexpr int block = 512;

// Notes across block edges, a chord, a release inside a block, a low and a high key, and time for
// the releases to ring.
std::vector<TimedMidi> phrase()
{
    return {
        {0, juce::MidiMessage::noteOn(1, 60, 0.8f)},
        {700, juce::MidiMessage::noteOn(1, 64, 0.5f)},
        {700, juce::MidiMessage::noteOn(1, 67, 1.0f)},
        {9000, juce::MidiMessage::noteOff(1, 60)},
        {12001, juce::MidiMessage::noteOn(1, 30, 0.7f)},
        {20000, juce::MidiMessage::noteOn(1, 90, 0.9f)},
        {30000, juce::MidiMessage::noteOff(1, 64)},
        {30000, juce::MidiMessage::noteOff(1, 67)},
        // VST3 carries controllers as parameter changes, which JUCE's client hands over at the
        // start of their block: at a block's start both formats play it at the same frame.
        {79 * 512, juce::MidiMessage::allNotesOff(1)},
    };
}

// The first frame where the two renders part by more than float rounding, or -1.
int firstDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            if (std::abs(a.getSample(channel, i) - b.getSample(channel, i)) > 1.0e-6f)
                return i;
    return -1;
}

float largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest =
                std::max(largest, std::abs(a.getSample(channel, i) - b.getSample(channel, i)));
    return largest;
}

// The "sample" choice's normalised value for the instrument's first recording.
float firstRecording(juce::AudioProcessorParameter& sample)
{
    return 1.0f / static_cast<float>(sample.getNumSteps() - 1);
}

// The settings both formats play with: a VST3 state with every value moved (or none), given to the
// LV2 plug-in through its state interface.
struct Settings
{
    const char* name;
    std::vector<std::pair<std::string, float>> values; // plug-in ID, normalised value
};

} // namespace

TEST(Lv2Playing, SameFramesAsTheVst3PluginForTheSameNotesAndSettings)
{
    const std::vector<Settings> cases = {
        {"defaults", {}},
        {"the first recording selected, pitched by the keys, every effect moved",
         {{"sample", -1.0f}, // the first recording, whatever the instrument's count
          {"tone", 0.3f},
          {"vowel", 0.7f},
          {"voice", 0.6f},
          {"glide", 0.2f},
          {"vibrato", 0.4f},
          {"attack", 0.1f},
          {"release", 0.3f},
          {"drive", 0.5f},
          {"echo", 0.4f},
          {"time", 0.3f},
          {"feedback", 0.5f},
          {"space", 0.6f},
          {"0_pitch", 0.6f}}},
    };
    constexpr int frames = 48000;

    for (const auto& settings : cases)
    {
        SCOPED_TRACE(settings.name);
        auto vst3 = loadVst3();
        ASSERT_NE(nullptr, vst3.instance);
        for (const auto& [id, value] : settings.values)
        {
            auto* p = vst3Parameter(*vst3.instance, id);
            ASSERT_NE(nullptr, p) << id;
            p->setValueNotifyingHost(value >= 0.0f ? value : firstRecording(*p));
        }
        const auto state = pluginState(*vst3.instance);
        setPluginState(*vst3.instance, state);
        const auto expected = nusk::hosting::render(*vst3.instance, frames, phrase(), rate, block);

        World world;
        Instance lv2(world, world.loadBundle(instrumentBundle()), rate, block);
        ASSERT_TRUE(lv2.loaded());
        ASSERT_TRUE(lv2.restoreStateString(state.toBase64Encoding().toStdString()));
        const auto played = lv2.render(frames, phrase());

        EXPECT_GT(played.getMagnitude(0, frames), 0.01f);
        EXPECT_LE(largestDifference(expected, played), 1.0e-6f)
            << "first at frame " << firstDifference(expected, played);
        EXPECT_EQ(0.0f, lv2.latency());
    }
}

// Values sent as LV2 parameter messages (in the parameters' own units) play as the same values set
// through VST3 (normalised) do.
TEST(Lv2Playing, ParameterMessagesPlayAsTheVst3ParameterChanges)
{
    struct Move
    {
        const char* id;
        float plain;
        float normalised;
    };
    auto vst3 = loadVst3();
    ASSERT_NE(nullptr, vst3.instance);
    const std::vector<Move> moves{
        {"sample", 1.0f, firstRecording(*vst3Parameter(*vst3.instance, "sample"))},
        {"0_gain", -3.0f, 57.0f / 66.0f},
        {"gain", 0.25f, 0.25f},
        {"space", 0.5f, 0.5f}};
    constexpr int frames = block * 40;

    for (const auto& move : moves)
        vst3Parameter(*vst3.instance, move.id)->setValueNotifyingHost(move.normalised);
    const auto expected = nusk::hosting::render(*vst3.instance, frames, phrase(), rate, block);

    World world;
    Instance lv2(world, world.loadBundle(instrumentBundle()), rate, block);
    ASSERT_TRUE(lv2.loaded());
    std::vector<TimedParameter> messages;
    for (const auto& move : moves)
        messages.push_back({0, std::string{instrumentUri} + ":" + move.id, move.plain});
    const auto played = lv2.render(frames, phrase(), messages);

    EXPECT_GT(played.getMagnitude(0, frames), 0.001f);
    EXPECT_LE(largestDifference(expected, played), 1.0e-6f)
        << "first at frame " << firstDifference(expected, played);
}

TEST(Lv2Playing, ABundleWithoutItsInstrumentLoadsAndStaysSilent)
{
    const ScratchFolder folder;
    const auto scratch = folder.folder.getChildFile("Empty.lv2");
    ASSERT_TRUE(scratch.createDirectory());
    for (const auto& file : instrumentBundle().findChildFiles(juce::File::findFiles, false))
        ASSERT_TRUE(file.copyFileTo(scratch.getChildFile(file.getFileName())));
    ASSERT_FALSE(scratch.getChildFile("Resources").exists());

    World world;
    Instance lv2(world, world.loadBundle(scratch), rate, block);
    ASSERT_TRUE(lv2.loaded());
    const auto played = lv2.render(block * 16, phrase());
    EXPECT_EQ(0.0f, played.getMagnitude(0, block * 16));
    EXPECT_FALSE(lv2.saveStateString().empty());
}

// The host's own work (building the messages) allocates nothing either, so every heap call counted
// here would be the plug-in's.
TEST(Lv2Playing, PlayingAllocatesNothing)
{
    World world;
    Instance lv2(world, world.loadBundle(instrumentBundle()), rate, block);
    ASSERT_TRUE(lv2.loaded());
    std::vector<float> left(block), right(block);

    const std::vector<TimedMidi> chord{{0, juce::MidiMessage::noteOn(1, 60, 0.9f)},
                                       {10, juce::MidiMessage::noteOn(1, 64, 0.9f)},
                                       {20, juce::MidiMessage::noteOn(1, 67, 0.9f)}};
    const std::vector<TimedMidi> release{{5, juce::MidiMessage::noteOff(1, 60)},
                                         {6, juce::MidiMessage::allNotesOff(1)}};
    const std::vector<TimedParameter> moves{{0, std::string{instrumentUri} + ":sample", 2.0f},
                                            {100, std::string{instrumentUri} + ":space", 0.5f},
                                            {200, std::string{instrumentUri} + ":0_gain", -3.0f}};
    // Once through first, so the host has mapped every URI it sends.
    lv2.runBlock(block, chord, moves, left.data(), right.data());
    lv2.runBlock(block, release, {}, left.data(), right.data());

    const std::vector<TimedMidi> noNotes;
    const std::vector<TimedParameter> noMoves;
    constexpr int blocks = 64;
    std::size_t allocations = 0, locks = 0;
    {
        AudioThreadTraffic traffic;
        for (int i = 0; i < blocks; ++i)
        {
            const auto& notes = i % 8 == 0 ? chord : i % 8 == 4 ? release : noNotes;
            lv2.runBlock(block, notes, i % 16 == 1 ? moves : noMoves, left.data(), right.data());
        }
        allocations = traffic.allocations();
        locks = traffic.locks();
    }
    EXPECT_EQ(0u, allocations);
    // At most two locks a block, neither ever contended by the audio work of another thread: JUCE's
    // LV2 client holds the processor's callback lock around each block, as its VST3 client does,
    // and the on-screen keyboard's state guards itself with one, as in every format.
    EXPECT_LE(locks, static_cast<std::size_t>(2 * blocks));
}
