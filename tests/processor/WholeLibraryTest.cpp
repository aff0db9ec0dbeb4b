// Instruments of the whole-library extension in-process: the manifest read into the description
// (limits, paths), the pool loaded, the stretches and the idle skip against the frame-by-frame
// reference, and the audio thread's heap and lock traffic with 4,096 recordings.
#include "AudioThreadTraffic.h"
#include "InProcess.h"
#include "LibraryInstrument.h"
#include "ParameterLayout.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>
#include <unistd.h>

using namespace nusk::test;

namespace
{

std::unique_ptr<vorrel::Processor> libraryProcessor(const library::Shape& shape)
{
    const auto resources = resourcesBesideBinary();
    resources.deleteRecursively();
    EXPECT_TRUE(library::writeInstrument(resources, shape));
    return makeProcessor();
}

// Plays the phrase block by block and returns the output.
juce::AudioBuffer<float> play(vorrel::Processor& processor)
{
    constexpr int block = 512;
    const auto events = library::phrase();
    juce::AudioBuffer<float> out(2, library::phraseFrames());
    juce::AudioBuffer<float> buffer(2, block);
    std::size_t next = 0;
    for (int start = 0; start < out.getNumSamples(); start += block)
    {
        juce::MidiBuffer midi;
        for (; next < events.size() && events[next].first < start + block; ++next)
            midi.addEvent(events[next].second, events[next].first - start);
        processor.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom(c, start, buffer, c, 0, block);
    }
    return out;
}

} // namespace

TEST(WholeLibrary, StretchesAndTheIdleSkipGiveTheReferencesFrames)
{
    auto fast = libraryProcessor({});
    ASSERT_NE(nullptr, fast);
    ASSERT_EQ(library::recordingCount({}),
              static_cast<int>(fast->sampler.library->recordings.size()));
    auto reference = makeProcessor();
    reference->renderStretches = false;
    reference->skipSilentFrames = false;

    const auto expected = play(*reference);
    const auto played = play(*fast);
    EXPECT_GT(expected.getMagnitude(0, 0, expected.getNumSamples()), 0.05f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ(expected.getSample(c, i), played.getSample(c, i)) << "frame " << i;
}

TEST(WholeLibrary, FourThousandRecordingsLoadAndPlayWithoutHeapCallsOrForeignLocks)
{
    auto processor = libraryProcessor(library::whole);
    ASSERT_NE(nullptr, processor);
    ASSERT_EQ(nusk::maxRecordings, processor->description.recordingCount);
    ASSERT_EQ(nusk::maxRecordings, static_cast<int>(processor->sampler.library->recordings.size()));

    std::mt19937 random(11);
    juce::MidiBuffer midi;
    midi.ensureSize(8192);
    juce::AudioBuffer<float> buffer(2, 512);
    std::size_t allocations = 0, locks = 0;
    const int blocks = 300;
    float loudest = 0;
    for (int block = 0; block < blocks; ++block)
    {
        midi.clear();
        for (int i = 0; i < 24; ++i)
        {
            const int note = static_cast<int>(random() % 128);
            const int frame = static_cast<int>(random() % 512);
            const auto velocity = static_cast<juce::uint8>(1 + random() % 127);
            midi.addEvent(i % 3 == 2 ? juce::MidiMessage::noteOff(1, note)
                                     : juce::MidiMessage::noteOn(1, note, velocity),
                          frame);
        }
        if (block % 20 == 0)
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, block % 40 == 0 ? 127 : 0),
                          100);
        if (block % 50 == 49)
            midi.addEvent(juce::MidiMessage::allNotesOff(1), 300);

        AudioThreadTraffic traffic;
        processor->processBlock(buffer, midi);
        allocations += traffic.allocations();
        locks += traffic.locks();
        loudest = std::max(loudest, buffer.getMagnitude(0, 512));
    }
    EXPECT_EQ(0u, allocations);
    EXPECT_LE(locks, static_cast<std::size_t>(blocks));
    EXPECT_GT(loudest, 0.0f);
}

TEST(WholeLibrary, RecordingsPastTheLimitOrOutsideSamplesAreLeftOut)
{
    const auto resources = resourcesBesideBinary();
    resources.deleteRecursively();
    const auto samples = resources.getChildFile("samples");
    ASSERT_TRUE(samples.getChildFile("in").createDirectory());
    ASSERT_TRUE(writeWav(samples.getChildFile("in").getChildFile("a.wav"), 48000.0,
                         {std::vector<float>(480, 0.25f)}));
    const ScratchFolder outside;
    ASSERT_TRUE(
        writeWav(outside.folder.getChildFile("b.wav"), 48000.0, {std::vector<float>(480, 0.25f)}));
    ASSERT_EQ(0, symlink(outside.folder.getChildFile("b.wav").getFullPathName().toRawUTF8(),
                         samples.getChildFile("link.wav").getFullPathName().toRawUTF8()));

    juce::StringArray entries;
    for (const char* file : {"samples/in/a.wav", "samples/../samples/in/a.wav", "/etc/passwd",
                             "samples/link.wav", "other/a.wav", "samples/in/missing.wav"})
        entries.add(juce::String("{\"file\": \"") + file + "\", \"root\": 60}");
    // Past the limit: the first slot already holds all the instrument may.
    juce::StringArray many;
    for (int i = 0; i < nusk::maxRecordings; ++i)
        many.add("{\"file\": \"samples/in/a.wav\", \"root\": 60}");
    resources.getChildFile("instrument.json")
        .replaceWithText("{\"playback\": \"keyboard\", \"samples\": [{\"name\": \"a\", "
                         "\"recordings\": [" +
                         entries.joinIntoString(",") + "]}, {\"name\": \"b\", \"recordings\": [" +
                         many.joinIntoString(",") + "]}]}");
    auto processor = makeProcessor();
    ASSERT_NE(nullptr, processor);
    EXPECT_EQ(nusk::maxRecordings, processor->description.recordingCount);
    EXPECT_EQ(6, processor->description.recordingsBeyondLimit);
    // Slot 0 keeps only a.wav; slot 1 the 4,090 that fit under the limit.
    int first = 0;
    for (const auto& recording : processor->sampler.library->recordings)
        first += recording.slot == 0 ? 1 : 0;
    EXPECT_EQ(1, first);
    EXPECT_EQ(nusk::maxRecordings - 6 + 1,
              static_cast<int>(processor->sampler.library->recordings.size()));
}

TEST(WholeLibrary, AnInstrumentWithoutTheExtensionHasNoLibrary)
{
    writeLevelInstrument({0.5f, 0.25f});
    auto processor = makeProcessor();
    ASSERT_NE(nullptr, processor);
    EXPECT_EQ(nullptr, processor->sampler.library);
    EXPECT_EQ(0, processor->description.recordingCount);
}

// The small library's recordings last 0.1 s on their own roots, their lowest keys; an octave down
// on the slot's pitch, the host is told of 0.1 s more.
TEST(WholeLibrary, TheTailFollowsTheLongestRecordingAndTheSlotsPitch)
{
    library::Shape alone;
    alone.ordinarySlot = false;
    auto processor = libraryProcessor(alone);
    ASSERT_NE(nullptr, processor);
    processor->parameters.getParameter("sample")->setValueNotifyingHost(0.0f);
    auto* pitch = processor->parameters.getParameter(vorrel::slotParameterId(0, "pitch"));
    pitch->setValueNotifyingHost(pitch->convertTo0to1(0.0f));
    const double atPitch = processor->getTailLengthSeconds();
    pitch->setValueNotifyingHost(pitch->convertTo0to1(-12.0f));
    const double octaveDown = processor->getTailLengthSeconds();
    EXPECT_NEAR(0.1, octaveDown - atPitch, 1e-9);
}

// The Sample control on a library slot plays its selected recording: the loudest layer's first
// turn, rooted nearest the slot's note (the small library's roots are 0, 2, 4 and 6; its note 60),
// at its own pitch on its own root, wherever the Note control moves the slot, at its own level.
TEST(WholeLibrary, TheSelectedSampleIsTheLoudestFirstTurnNearestTheNoteAtItsOwnPitch)
{
    library::Shape alone;
    alone.ordinarySlot = false;
    auto processor = libraryProcessor(alone);
    ASSERT_NE(nullptr, processor);
    const auto& library = *processor->sampler.library;
    const auto& selected = library.recordings[static_cast<std::size_t>(library.selected[0])];
    EXPECT_EQ(6, selected.root);
    EXPECT_EQ(64, selected.velocity.low);
    EXPECT_EQ(0, selected.rank);

    auto* sample = processor->parameters.getParameter("sample");
    sample->setValueNotifyingHost(sample->convertTo0to1(1.0f));
    auto* note = processor->parameters.getParameter(vorrel::slotParameterId(0, "note"));
    juce::AudioBuffer<float> buffer(2, 512);
    for (const auto& [moved, key, semitones] : {std::tuple{60, 6, 0}, {60, 18, 12}, {72, 18, 0}})
    {
        note->setValueNotifyingHost(note->convertTo0to1(static_cast<float>(moved)));
        processor->sampler.stopAll();
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, key, juce::uint8{100}), 0);
        processor->processBlock(buffer, midi);
        const auto& voice = processor->sampler.voices[0];
        ASSERT_EQ(0, voice.sample);
        EXPECT_EQ(selected.sample, processor->sampler.samples[0].get());
        EXPECT_NEAR(semitones, 12.0 * std::log2(voice.ratio), 1e-9)
            << "note " << moved << ", key " << key;
        // Its own curve and gain: the loud layer is squared, 1.5 dB down.
        EXPECT_NEAR(library::layerGain(1, 100), voice.velocity, 1e-6);
    }
}

// A release trigger's level follows how long its key was held, whichever way the voices render:
// through the stretches, and channel by channel under the controllers.
TEST(WholeLibrary, AReleaseTriggerLosesItsDecayPerSecondHeldWithOrWithoutControllers)
{
    for (const bool controlled : {false, true})
    {
        SCOPED_TRACE(controlled ? "controllers" : "no controllers");
        library::Shape shape;
        shape.ordinarySlot = false;
        shape.controllers = controlled;
        auto processor = libraryProcessor(shape);
        ASSERT_NE(nullptr, processor);
        ASSERT_EQ(controlled, processor->controllers.active());
        juce::AudioBuffer<float> buffer(2, 480);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 2, juce::uint8{127}), 0);
        processor->processBlock(buffer, midi);
        for (int block = 1; block < 100; ++block) // a second at 48 kHz
        {
            juce::MidiBuffer none;
            processor->processBlock(buffer, none);
        }
        midi.clear();
        midi.addEvent(juce::MidiMessage::noteOff(1, 2), 0);
        const auto before = processor->sampler.voiceCounter;
        processor->processBlock(buffer, midi);
        ASSERT_EQ(before + 1, processor->sampler.voiceCounter);
        const auto& voice =
            *std::max_element(processor->sampler.voices.begin(), processor->sampler.voices.end(),
                              [](const auto& a, const auto& b) { return a.serial < b.serial; });
        EXPECT_NEAR(std::pow(10.0, -library::releaseDecay / 20.0), voice.velocity, 1e-4);
    }
}

// Instances of one instrument share its library's pool and tables while its files are unchanged,
// and each keeps its own turns.
TEST(WholeLibrary, InstancesShareThePoolAndKeepTheirOwnTurns)
{
    auto first = libraryProcessor({});
    ASSERT_NE(nullptr, first);
    auto second = makeProcessor();
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(first->sampler.library.get(), second->sampler.library.get());
    EXPECT_NE(first->sampler.libraryTurns.data(), second->sampler.libraryTurns.data());

    // A recording written anew is read anew by the next instance.
    const auto file = resourcesBesideBinary().getChildFile("samples/grand/r000-v0-t1.wav");
    ASSERT_TRUE(writeWav(file, 48000.0, {std::vector<float>(480, 0.5f)}));
    auto third = makeProcessor();
    ASSERT_NE(nullptr, third);
    EXPECT_NE(first->sampler.library.get(), third->sampler.library.get());
}
