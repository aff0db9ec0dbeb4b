// Two instances of one instrument in one host share its recordings and nothing else: each plays,
// saves and restores as it would alone.
#include "Playing.h"
#include "PluginState.h"
#include "TestBundle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace nusk::test;

namespace
{

std::vector<float> sine(double hz, int frames, double level)
{
    std::vector<float> v(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<float>(
            level * std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0));
    return v;
}

std::unique_ptr<TestBundle> twoTones()
{
    auto bundle = std::make_unique<TestBundle>();
    bundle->writeManifest("{\"playback\": \"keyboard\", \"samples\": [{\"name\": \"low\", "
                          "\"note\": 57}, {\"name\": \"high\", \"note\": 69}]}");
    bundle->writeSample(0, 48000.0, {sine(220.0, 48000, 0.4), sine(220.0, 48000, 0.3)});
    bundle->writeSample(1, 48000.0, {sine(440.0, 48000, 0.4)});
    return bundle;
}

constexpr int blockSize = 256;
constexpr int blocks = 120;

// The session every listener hears: a chord, a raised note on the grain path, releases.
juce::MidiBuffer sessionBlock(int block)
{
    juce::MidiBuffer midi;
    if (block == 1)
    {
        midi.addEvent(juce::MidiMessage::noteOn(1, 57, 0.8f), 17);
        midi.addEvent(juce::MidiMessage::noteOn(1, 64, 0.5f), 200);
    }
    if (block == 40)
        midi.addEvent(juce::MidiMessage::noteOff(1, 57), 3);
    if (block == 60)
        midi.addEvent(juce::MidiMessage::noteOn(1, 72, 1.0f), 100);
    if (block == 90)
        midi.addEvent(juce::MidiMessage::allNotesOff(1), 0);
    return midi;
}

void prepare(juce::AudioPluginInstance& plugin)
{
    plugin.enableAllBuses();
    plugin.prepareToPlay(48000.0, blockSize);
}

} // namespace

TEST(SharedInstances, EachPlaysSavesAndRestoresAsIfAlone)
{
    auto bundle = twoTones();
    const auto setUp = [](juce::AudioPluginInstance& plugin)
    {
        setPlain(plugin, "Echo", 0.3f, 0.0f, 1.0f);
        selectSample(plugin, 1, 2); // the low tone alone: raised notes take the grain path
    };

    // What one instance plays on its own.
    std::vector<juce::AudioBuffer<float>> alone;
    {
        auto lone = load(*bundle, 48000.0, blockSize);
        ASSERT_NE(nullptr, lone.instance);
        setUp(*lone.instance);
        prepare(*lone.instance);
        for (int block = 0; block < blocks; ++block)
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            buffer.clear();
            auto midi = sessionBlock(block);
            lone.instance->processBlock(buffer, midi);
            alone.push_back(buffer);
        }
    }

    float aloneLoudest = 0.0f;
    for (const auto& buffer : alone)
        aloneLoudest = juce::jmax(aloneLoudest, buffer.getMagnitude(0, blockSize));
    ASSERT_GT(aloneLoudest, 0.0f);

    auto first = load(*bundle, 48000.0, blockSize);
    auto second = load(*bundle, 48000.0, blockSize);
    ASSERT_NE(nullptr, first.instance);
    ASSERT_NE(nullptr, second.instance);
    const auto untouched = parameterValues(*second.instance);

    // The first moves every setting and plays other notes, block for block beside the second.
    for (auto* p : ownParameters(*first.instance))
        if (p != first.instance->getBypassParameter())
            p->setValueNotifyingHost(0.7f);
    EXPECT_EQ(untouched, parameterValues(*second.instance));
    setUp(*second.instance);
    prepare(*first.instance);
    prepare(*second.instance);
    float firstLoudest = 0.0f;
    for (int block = 0; block < blocks; ++block)
    {
        juce::AudioBuffer<float> other(2, blockSize);
        other.clear();
        juce::MidiBuffer notes;
        if (block % 10 == 0)
            notes.addEvent(juce::MidiMessage::noteOn(2, 60 + block % 12, 1.0f), 5);
        first.instance->processBlock(other, notes);
        firstLoudest = juce::jmax(firstLoudest, other.getMagnitude(0, blockSize));

        juce::AudioBuffer<float> buffer(2, blockSize);
        buffer.clear();
        auto midi = sessionBlock(block);
        second.instance->processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(0, std::memcmp(alone[static_cast<std::size_t>(block)].getReadPointer(c),
                                     buffer.getReadPointer(c), sizeof(float) * blockSize))
                << "block " << block << ", channel " << c;
    }
    EXPECT_GT(firstLoudest, 0.0f);

    // Saved apart, and one's state restored into the other brings only settings across.
    // The host's view first: values snapped to the parameters' steps.
    setPluginState(*first.instance, pluginState(*first.instance));
    const auto firstState = pluginState(*first.instance);
    const auto secondState = pluginState(*second.instance);
    EXPECT_NE(firstState, secondState);
    setPluginState(*second.instance, firstState);
    EXPECT_EQ(parameterValues(*first.instance), parameterValues(*second.instance));
    EXPECT_EQ(firstState, pluginState(*first.instance));
    setPluginState(*second.instance, secondState);
    EXPECT_EQ(secondState, pluginState(*second.instance));
}
