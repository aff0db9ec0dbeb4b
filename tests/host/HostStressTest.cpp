// What the strictest hosts do to a plug-in: odd rates and block sizes, wild automation, prepare and
// release in any order, and state calls from the message thread while audio runs.
#include "Playing.h"
#include "PluginState.h"
#include "TestBundle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

using namespace nusk::test;

namespace
{

std::unique_ptr<TestBundle> stressInstrument()
{
    auto bundle = std::make_unique<TestBundle>();
    std::vector<float> ring(12000);
    for (std::size_t i = 0; i < ring.size(); ++i)
        ring[i] = 0.9f * std::sin(0.03f * static_cast<float>(i)) *
                  std::exp(-static_cast<float>(i) / 6000.0f);
    bundle->writeSample(0, 44100.0, {ring});
    bundle->writeSample(1, 48000.0, {ring, constant(12000, 0.7f)});
    bundle->writeSample(2, 8000.0, {constant(800, -0.9f)});
    bundle->writeManifest(
        R"({"playback": "keyboard", "samples": [{"note": 48}, {"note": 60, "gain": 6}, {"note": 72}]})");
    return bundle;
}

// Every sample of every channel finite and within full scale.
::testing::AssertionResult sane(const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = buffer.getSample(c, i);
            if (!std::isfinite(x) || std::abs(x) > 1.0f)
                return ::testing::AssertionFailure()
                       << "channel " << c << " frame " << i << ": " << x;
        }
    return ::testing::AssertionSuccess();
}

// Chords, releases and an all-notes-off spread over `frames`.
std::vector<TimedMidi> busyMidi(int frames, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<TimedMidi> midi;
    for (int i = 0; i < 40; ++i)
    {
        const int frame = static_cast<int>(random() % static_cast<unsigned>(frames));
        const int note = 30 + static_cast<int>(random() % 60);
        midi.push_back({frame, i % 4 == 3 ? noteOff(note, 1 + i % 16) : noteOn(note, 1 + i % 16)});
    }
    midi.push_back({frames / 2, juce::MidiMessage::allNotesOff(1)});
    std::sort(midi.begin(), midi.end(),
              [](const auto& a, const auto& b) { return a.frame < b.frame; });
    return midi;
}

} // namespace

TEST(HostStress, EveryRateAndBlockSize)
{
    auto bundle = stressInstrument();
    auto loaded = load(*bundle);
    ASSERT_NE(nullptr, loaded.instance);
    auto& plugin = *loaded.instance;
    setPlain(plugin, "Echo", 0.6f, 0.0f, 1.0f);
    setPlain(plugin, "Space", 0.5f, 0.0f, 1.0f);
    setPlain(plugin, "Saturation", 1.0f, 0.0f, 1.0f);

    for (const double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0})
        for (const int block : {1, 17, 64, 512, 4096})
        {
            SCOPED_TRACE(std::to_string(rate) + " Hz, blocks of " + std::to_string(block));
            const int frames = block == 1 ? 2000 : 12000;
            const auto out =
                render(plugin, frames,
                       busyMidi(frames, static_cast<unsigned>(rate) + static_cast<unsigned>(block)),
                       rate, block);
            EXPECT_TRUE(sane(out));
            EXPECT_GT(out.getMagnitude(0, frames), 0.0f);
        }
}

TEST(HostStress, WildAutomationWhileNotesPlay)
{
    auto bundle = stressInstrument();
    auto loaded = load(*bundle);
    ASSERT_NE(nullptr, loaded.instance);
    auto& plugin = *loaded.instance;
    const auto parameters = ownParameters(plugin);

    const float wild[] = {std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          -0.5f,
                          1.5f,
                          0.0f,
                          1.0f};
    std::mt19937 random(11);
    plugin.enableAllBuses();
    plugin.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 600; ++block)
    {
        for (int k = 0; k < 6; ++k)
        {
            auto* p =
                parameters[static_cast<int>(random() % static_cast<unsigned>(parameters.size()))];
            if (p == plugin.getBypassParameter())
                continue;
            const bool outlandish = random() % 3 == 0;
            p->setValue(outlandish ? wild[random() % std::size(wild)]
                                   : std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
        }
        midi.clear();
        if (block % 8 == 0)
            midi.addEvent(noteOn(36 + static_cast<int>(random() % 48)),
                          static_cast<int>(random() % 256));
        if (block % 8 == 5)
            midi.addEvent(noteOff(36 + static_cast<int>(random() % 48)),
                          static_cast<int>(random() % 256));
        buffer.clear();
        plugin.processBlock(buffer, midi);
        ASSERT_TRUE(sane(buffer)) << "block " << block;
    }
    plugin.releaseResources();
}

TEST(HostStress, PrepareAndReleaseInAnyOrder)
{
    auto bundle = stressInstrument();
    auto loaded = load(*bundle);
    ASSERT_NE(nullptr, loaded.instance);
    auto& plugin = *loaded.instance;
    plugin.enableAllBuses();

    std::mt19937 random(5);
    const double rates[] = {8000.0, 44100.0, 96000.0, 192000.0};
    bool prepared = false;
    for (int step = 0; step < 60; ++step)
    {
        switch (random() % 3)
        {
        case 0:
            plugin.prepareToPlay(rates[random() % std::size(rates)], 512);
            prepared = true;
            break;
        case 1:
            plugin.releaseResources();
            prepared = false;
            break;
        default:
            if (prepared)
            {
                juce::AudioBuffer<float> buffer(2, 512);
                juce::MidiBuffer midi;
                midi.addEvent(noteOn(60), 0);
                plugin.processBlock(buffer, midi);
                ASSERT_TRUE(sane(buffer)) << "step " << step;
            }
        }
    }
    plugin.releaseResources();
    plugin.releaseResources();
}

TEST(HostStress, StateCallsWhileTheAudioThreadRuns)
{
    auto bundle = stressInstrument();
    auto loaded = load(*bundle);
    ASSERT_NE(nullptr, loaded.instance);
    auto& plugin = *loaded.instance;
    plugin.enableAllBuses();
    plugin.prepareToPlay(48000.0, 128);

    const auto saved = pluginState(plugin);
    std::atomic<bool> stop{false};
    std::atomic<bool> insane{false};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 128);
            juce::MidiBuffer midi;
            for (int block = 0; !stop.load(); ++block)
            {
                midi.clear();
                if (block % 16 == 0)
                    midi.addEvent(noteOn(40 + block % 40), 0);
                buffer.clear();
                plugin.processBlock(buffer, midi);
                if (!sane(buffer))
                    insane = true;
                ++blocks;
            }
        });

    // The host's message thread saves and restores meanwhile, as a DAW does on autosave and undo.
    for (int round = 0; round < 40; ++round)
    {
        const auto now = pluginState(plugin);
        EXPECT_GT(now.getSize(), 0u);
        setPluginState(plugin, round % 2 == 0 ? saved : now);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    stop = true;
    audio.join();
    plugin.releaseResources();
    EXPECT_FALSE(insane.load());
    EXPECT_GT(blocks.load(), 0);
}
