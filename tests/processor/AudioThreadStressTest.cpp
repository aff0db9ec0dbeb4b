// The audio thread stays allocation-free and takes no foreign lock under host-like stress: every
// rate and block size, raw values no host should send, and state calls racing the audio thread.
#include "AudioThreadTraffic.h"
#include "InProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <random>
#include <thread>

using namespace nusk::test;

namespace
{

struct Traffic
{
    std::size_t allocations = 0, locks = 0, blocks = 0;
};

// One block with notes, a preview and, now and then, an all-notes-off; counts what it costs.
void stressBlock(vorrel::Processor& processor, juce::AudioBuffer<float>& buffer,
                 juce::MidiBuffer& midi, std::mt19937& random, Traffic& traffic)
{
    const int frames = buffer.getNumSamples();
    midi.clear();
    for (int i = 0; i < 4; ++i)
    {
        const int note = 40 + static_cast<int>(random() % 40);
        const int frame =
            frames > 0 ? static_cast<int>(random() % static_cast<unsigned>(frames)) : 0;
        midi.addEvent(i == 3 ? juce::MidiMessage::noteOff(1, note)
                             : juce::MidiMessage::noteOn(1, note, 0.9f),
                      frame);
    }
    if (random() % 20 == 0)
        midi.addEvent(juce::MidiMessage::allSoundOff(1), 0);
    if (random() % 10 == 0)
        processor.previewRequest.exchange(static_cast<int>(random() % 3));

    AudioThreadTraffic counter;
    processor.processBlock(buffer, midi);
    traffic.allocations += counter.allocations();
    traffic.locks += counter.locks();
    ++traffic.blocks;
}

} // namespace

TEST(AudioThreadStress, EveryRateBlockSizeAndRawValue)
{
    writeLevelInstrument({0.5f, 0.25f, 0.125f});
    auto processor = makeProcessor();
    ASSERT_NE(nullptr, processor);

    const float raw[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         -1.0e9f,
                         1.0e9f,
                         0.5f,
                         2.5f};
    std::mt19937 random(3);
    juce::MidiBuffer midi;
    midi.ensureSize(8192);
    Traffic traffic;

    for (const double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0})
        for (const int block : {1, 17, 64, 512, 4096})
        {
            processor->prepareToPlay(rate, block);
            juce::AudioBuffer<float> buffer(2, block);
            for (int i = 0; i < 40; ++i)
            {
                // Values no host should send, written straight into the raw parameter values.
                processor->effectValues[random() % 13]->store(raw[random() % std::size(raw)]);
                processor->sampleValues[random() % 3].gain->store(raw[random() % std::size(raw)]);
                processor->sampleValues[random() % 3].note->store(raw[random() % std::size(raw)]);
                processor->sampleChoice->store(raw[random() % std::size(raw)]);
                stressBlock(*processor, buffer, midi, random, traffic);
                for (int c = 0; c < 2; ++c)
                    for (int f = 0; f < block; ++f)
                        ASSERT_TRUE(std::isfinite(buffer.getSample(c, f)) &&
                                    std::abs(buffer.getSample(c, f)) <= 1.0f)
                            << rate << " Hz, block " << block;
            }
            processor->releaseResources();
        }

    EXPECT_EQ(0u, traffic.allocations);
    EXPECT_LE(traffic.locks, traffic.blocks); // only the on-screen keyboard's own lock
}

// A VST3 host must stay within the size it announced (the framework's client relies on it), but the
// processor itself takes any block it is handed.
TEST(AudioThreadStress, ABlockLargerThanAnnounced)
{
    writeLevelInstrument({0.5f});
    auto processor = makeProcessor();
    ASSERT_NE(nullptr, processor);
    processor->prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(2, 4096);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8{127}), 100);
    AudioThreadTraffic traffic;
    processor->processBlock(buffer, midi);
    EXPECT_EQ(0u, traffic.allocations());
    EXPECT_EQ(0.0f, buffer.getSample(0, 99));
    EXPECT_EQ(0.5f, buffer.getSample(0, 100));
    EXPECT_EQ(0.5f, buffer.getSample(1, 4095));
}

TEST(AudioThreadStress, StateCallsRaceTheAudioThread)
{
    writeLevelInstrument({0.5f, 0.25f});
    auto processor = makeProcessor();
    ASSERT_NE(nullptr, processor);
    juce::MemoryBlock saved;
    processor->getStateInformation(saved);

    std::atomic<bool> stop{false};
    Traffic traffic;
    std::thread audio(
        [&]
        {
            std::mt19937 random(9);
            juce::MidiBuffer midi;
            midi.ensureSize(8192);
            juce::AudioBuffer<float> buffer(2, 64);
            while (!stop.load())
                stressBlock(*processor, buffer, midi, random, traffic);
        });

    for (int round = 0; round < 200; ++round)
    {
        juce::MemoryBlock now;
        processor->getStateInformation(now);
        processor->setStateInformation(
            round % 2 == 0 ? saved.getData() : now.getData(),
            static_cast<int>(round % 2 == 0 ? saved.getSize() : now.getSize()));
        processor->parameters.getParameter("echo")->setValueNotifyingHost(
            static_cast<float>(round % 10) / 10.0f);
        processor->keyboardState.noteOn(1, 60 + round % 12, 0.7f);
        processor->keyboardState.noteOff(1, 60 + (round + 6) % 12, 0.0f);
    }
    stop = true;
    audio.join();

    EXPECT_GT(traffic.blocks, 0u);
    EXPECT_EQ(0u, traffic.allocations);
    EXPECT_LE(traffic.locks, traffic.blocks);
}
