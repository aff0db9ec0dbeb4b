// A bounce through JUCE's VST3 host (the host's offline mode) of an instrument that streams its
// recordings past its "memoryBudget" is bit-identical with the same instrument held whole.
#include "PluginHost.h"
#include "TestBundle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace nusk::test;

// Named: the host tests are compiled as one unit.
namespace streamedbounce
{

constexpr int blockSize = 512;

// Four 3-second 16-bit stereo tones, 2.2 MiB held; with `manifestKeys` beside the slots.
std::unique_ptr<TestBundle> longTones(const juce::String& manifestKeys)
{
    auto bundle = std::make_unique<TestBundle>();
    juce::StringArray entries;
    for (int s = 0; s < 4; ++s)
    {
        const auto frames = static_cast<std::size_t>(3.0 * 48000.0);
        std::vector<float> left(frames), right(frames);
        const double hz = 110.0 * std::pow(2.0, s / 3.0);
        for (std::size_t i = 0; i < frames; ++i)
        {
            const double t = static_cast<double>(i) / 48000.0;
            left[i] = static_cast<float>(0.3 * std::exp(-t) * std::sin(6.283185307 * hz * t));
            right[i] = static_cast<float>(0.25 * std::exp(-t) * std::sin(6.283185307 * hz * t + 1));
        }
        bundle->writeSample(s, 48000.0, {left, right}, 16);
        entries.add("{\"name\": \"t" + juce::String(s) +
                    "\", \"note\": " + juce::String(48 + 6 * s) + "}");
    }
    bundle->writeManifest("{\"playback\": \"keyboard\", " + manifestKeys +
                          (manifestKeys.isEmpty() ? "" : ", ") + "\"samples\": [" +
                          entries.joinIntoString(",") + "]}");
    return bundle;
}

juce::MidiBuffer notesFor(int block)
{
    juce::MidiBuffer midi;
    if (block % 12 == 0)
        for (int k = 0; k < 3; ++k)
            midi.addEvent(juce::MidiMessage::noteOn(1, 40 + (block * 7 + k * 11) % 50, 0.8f),
                          (block * 37 + k * 101) % blockSize);
    if (block % 12 == 9)
        for (int k = 0; k < 3; ++k)
            midi.addEvent(juce::MidiMessage::noteOff(1, 40 + ((block - 9) * 7 + k * 11) % 50),
                          (k * 150) % blockSize);
    return midi;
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
    for (int block = 0; block < 300; ++block)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        buffer.clear();
        auto midi = notesFor(block);
        plugin.processBlock(buffer, midi);
        out.push_back(buffer);
    }
    plugin.releaseResources();
    return out;
}

} // namespace streamedbounce

TEST(StreamedBounce, IsBitIdenticalWithTheInstrumentHeldWhole)
{
    const auto held = streamedbounce::bounce(*streamedbounce::longTones({}));
    const auto streamed = streamedbounce::bounce(*streamedbounce::longTones("\"memoryBudget\": 1"));
    ASSERT_EQ(300u, held.size());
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
