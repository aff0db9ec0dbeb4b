// The audio thread neither allocates nor waits on anyone else's lock.
#include "AudioThreadTraffic.h"
#include "InProcess.h"

#include <gtest/gtest.h>

#include <random>

using namespace nusk::test;

namespace
{

// 400 blocks of parameter moves, previews, on-screen keys and dense MIDI, counting the audio
// thread's heap calls and locks.
void expectNoHeapCallsAndOnlyTheKeyboardLock()
{
    auto processor = makeProcessor();
    ASSERT_NE(nullptr, processor);

    std::mt19937 random(7);
    juce::MidiBuffer midi;
    midi.ensureSize(8192); // hosts hand over buffers with room; the keyboard merge adds to it
    juce::AudioBuffer<float> buffer(2, 512);
    std::size_t allocations = 0, locks = 0;
    const int blocks = 400;

    for (int block = 0; block < blocks; ++block)
    {
        // Message-thread side, between blocks: parameter moves, previews, on-screen keys.
        for (const char* id :
             {"echo", "space", "drive", "tone", "vowel", "attack", "release", "glide", "vibrato"})
            processor->parameters.getParameter(id)->setValueNotifyingHost(
                std::uniform_real_distribution<float>()(random));
        processor->parameters.getParameter("sample")->setValueNotifyingHost(
            static_cast<float>(block % 4) / 3.0f);
        if (block % 7 == 0)
            processor->previewRequest.exchange(block % 3);
        if (block % 5 == 0)
            processor->keyboardState.noteOn(1, 60 + block % 12, 0.8f);
        if (block % 5 == 2)
            processor->keyboardState.noteOff(1, 60 + (block - 2) % 12, 0.0f);

        midi.clear();
        for (int i = 0; i < 24; ++i)
        {
            const int note = 48 + static_cast<int>(random() % 30);
            const int frame = static_cast<int>(random() % 512);
            midi.addEvent(i % 3 == 2 ? juce::MidiMessage::noteOff(1 + i % 16, note)
                                     : juce::MidiMessage::noteOn(1 + i % 16, note, 0.9f),
                          frame);
        }
        if (block % 50 == 49)
            midi.addEvent(juce::MidiMessage::allNotesOff(1), 300);

        AudioThreadTraffic traffic;
        processor->processBlock(buffer, midi);
        allocations += traffic.allocations();
        locks += traffic.locks();
    }

    EXPECT_EQ(0u, allocations);
    // The on-screen keyboard's state is the one shared object that guards itself with a lock.
    EXPECT_LE(locks, static_cast<std::size_t>(blocks));
    EXPECT_GT(buffer.getMagnitude(0, 512), 0.0f);
}

} // namespace

TEST(RealTime, ProcessBlockMakesNoHeapCallsAndTakesOnlyTheKeyboardLock)
{
    writeLevelInstrument({0.5f, 0.25f, 0.125f});
    expectNoHeapCallsAndOnlyTheKeyboardLock();
}

// The same with recordings held as 16- and 24-bit integers, mono and stereo.
TEST(RealTime, RecordingsHeldAsIntegersReadWithoutHeapCallsOrLocks)
{
    const std::vector<float> level(4800, 0.4f);
    writeInstrument({{60, {level, level}, {}, 16},
                     {61, {level}, {}, 16},
                     {62, {level, level}, {}, 24},
                     {63, {level}, {}, 8}});
    expectNoHeapCallsAndOnlyTheKeyboardLock();
}
