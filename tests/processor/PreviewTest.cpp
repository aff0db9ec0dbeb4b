// What only the editor and the plug-in itself can do: previews, odd channel counts, empty blocks.
#include "InProcess.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nusk::test;

namespace
{
juce::AudioBuffer<float> processOnce(vorrel::Processor& processor, int frames,
                                     juce::MidiBuffer& midi, int channels = 2)
{
    juce::AudioBuffer<float> buffer(channels, frames);
    processor.processBlock(buffer, midi);
    return buffer;
}
} // namespace

TEST(Preview, RequestsBetweenBlocksCollapseIntoTheLast)
{
    writeLevelInstrument({0.5f, 0.25f});
    auto processor = makeProcessor();
    ASSERT_NE(nullptr, processor);
    juce::MidiBuffer midi;

    processor->previewRequest.exchange(0);
    processor->previewRequest.exchange(1);
    auto out = processOnce(*processor, 64, midi);
    EXPECT_EQ(0.25f, out.getSample(0, 0));
    EXPECT_EQ(-1, processor->previewRequest.load());

    // Taken once: the next block starts nothing new.
    out = processOnce(*processor, 64, midi);
    EXPECT_EQ(0.25f, out.getSample(0, 0));

    for (const int outside : {2, 40, -5})
    {
        processor->releaseResources();
        processor->previewRequest.exchange(outside);
        out = processOnce(*processor, 64, midi);
        EXPECT_EQ(0.0f, out.getMagnitude(0, 64)) << outside;
    }
}

TEST(Preview, AnEmptyBlockStartsThePreviewButHandlesNoEvent)
{
    writeLevelInstrument({0.5f, 0.25f});
    auto processor = makeProcessor();
    ASSERT_NE(nullptr, processor);

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 61, juce::uint8{127}), 0);
    processor->previewRequest.exchange(0);
    processOnce(*processor, 0, midi);
    EXPECT_TRUE(midi.isEmpty());

    midi.clear();
    const auto out = processOnce(*processor, 64, midi);
    EXPECT_EQ(0.5f, out.getSample(0, 0)); // the preview alone; the note was never handled
}

TEST(BlockOutput, LeftGoesToEvenChannelsAndRightToOdd)
{
    // A stereo slot, so the sides differ.
    writeInstrument({{60, {std::vector<float>(4800, 0.5f), std::vector<float>(4800, -0.25f)}}});
    auto processor = makeProcessor();
    ASSERT_NE(nullptr, processor);

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8{127}), 0);
    const auto out = processOnce(*processor, 32, midi, 5);
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(c % 2 == 0 ? 0.5f : -0.25f, out.getSample(c, 10)) << "channel " << c;
}

TEST(Hosting, PrepareSanitisesTheRateAndSilencesVoices)
{
    writeLevelInstrument({0.5f});
    auto processor = makeProcessor();
    ASSERT_NE(nullptr, processor);

    for (const double rate : {0.0, -44100.0, std::nan(""), HUGE_VAL})
    {
        processor->prepareToPlay(rate, 512);
        EXPECT_EQ(48000.0, processor->sampler.sampleRate) << rate;
    }

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8{127}), 0);
    processOnce(*processor, 64, midi);
    processor->prepareToPlay(16000.0, 512);
    midi.clear();
    EXPECT_EQ(0.0f, processOnce(*processor, 64, midi).getMagnitude(0, 64));

    // New voices play at the new rate: 4800 frames at 48 kHz last 1600 frames at 16 kHz.
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8{127}), 0);
    const auto out = processOnce(*processor, 2000, midi);
    EXPECT_EQ(0.5f, out.getSample(0, 1598));
    EXPECT_EQ(0.0f, out.getSample(0, 1601));
}
