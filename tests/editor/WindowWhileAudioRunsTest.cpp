// The window opened, resized across its limits, switched between pages and languages, used and
// closed again and again while the audio thread plays: the audio thread still neither allocates
// nor waits on a lock other than the on-screen keyboard's own.
#include "AudioThreadTraffic.h"
#include "EditorRig.h"

#include "TestFiles.h"

#include <atomic>
#include <thread>

using namespace nusk::test;

namespace
{

// Writes half a second of sine at half scale. Slot 0 advances 0.02 radians a sample, about 153 Hz
// at 48 kHz, and slot 2 three times that. The name holds three digits only for slots 0 to 9.
void writeTone(int slot)
{
    std::vector<float> tone(24000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] =
            0.5f * std::sin(0.02f * static_cast<float>(i * static_cast<std::size_t>(slot + 1)));
    ASSERT_TRUE(
        writeWav(resourcesBesideBinary().getChildFile("samples/00" + juce::String(slot) + ".wav"),
                 48000.0, {tone}, 16));
}

} // namespace

TEST(WindowWhileAudioRuns, OpeningUsingAndClosingTheWindowLeavesTheAudioThreadAlone)
{
    writeResources(3);
    for (int slot = 0; slot < 3; ++slot)
        writeTone(slot);
    auto window = openWindow();
    auto& processor = *window.processor;
    // Called before the audio thread exists, with the same block size as its buffer.
    processor.prepareToPlay(48000.0, 256);
    processor.parameters.getParameter("echo")->setValueNotifyingHost(0.5f);
    processor.parameters.getParameter("space")->setValueNotifyingHost(0.5f);

    // The thread's lambda holds these by reference, so they are declared before it and outlive the
    // join.
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> allocations{0}, locks{0}, blocks{0};
    std::atomic<float> loudest{0.0f};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            // Reserved once; clear keeps the storage, so events added later need no allocation.
            midi.ensureSize(8192);
            for (int block = 0; !stop.load(); ++block)
            {
                midi.clear();
                if (block % 8 == 0)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 55 + block % 12, 0.8f), 10);
                // Ends the note begun four blocks earlier: block 8 starts 55 + 8 = 63, and block
                // 12 computes 55 + (12 - 4) = 63 again.
                if (block % 8 == 4)
                    midi.addEvent(juce::MidiMessage::noteOff(1, 55 + (block - 4) % 12), 10);
                // Created after the MIDI is built, so the counts cover processBlock alone.
                AudioThreadTraffic traffic;
                processor.processBlock(buffer, midi);
                allocations += traffic.allocations();
                locks += traffic.locks();
                ++blocks;
                // Reading and then storing is not one atomic step, which is fine as only this
                // thread writes it.
                loudest = std::max(loudest.load(), buffer.getMagnitude(0, 256));
            }
        });

    for (int round = 0; round < 4; ++round)
    {
        // Round 0 uses the window opened above; later rounds need a new one, since each round ends
        // by closing its own.
        if (window.editor == nullptr)
            window.reopen();
        auto& editor = *window.editor;
        editor.setVisible(true);
        for (const auto& size :
             {juce::Point<int>{320, 360}, {1600, 1200}, {100, 100}, {5000, 5000}, {790, 475}})
        {
            editor.setSize(size.x, size.y);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        }
        click(editor.effectsButton);
        click(editor.effectsButton);
        for (int id = 1; id <= editor.languageBox.getNumItems(); ++id)
            select(editor.languageBox, id);
        for (int id = 1; id <= editor.sampleBox.getNumItems(); ++id)
            select(editor.sampleBox, id);
        click(editor.previewButton);
        processor.keyboardState.noteOn(1, 64, 0.9f); // as the on-screen keyboard plays
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        processor.keyboardState.noteOff(1, 64, 0.0f);
        window.editor.reset(); // the host closes the window
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    stop = true;
    // Joining makes the totals final. Leaving the test before this point would destroy a running
    // std::thread and end the program.
    audio.join();

    EXPECT_GT(blocks.load(), 0u);
    // Shows that sound was really rendered, so the zero below does not come from idle blocks.
    EXPECT_GT(loudest.load(), 0.0f);
    EXPECT_EQ(0u, allocations.load());
    // Allows an average of one lock per block, the keyboard's.
    EXPECT_LE(locks.load(), blocks.load());
}
