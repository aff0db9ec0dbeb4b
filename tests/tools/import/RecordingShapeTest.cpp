// The amplitude envelope written into a recording, and a loop played out under it where the level
// still moves when the loop starts: what the engine then loops holds the sustain level.
#include <write/Loops.h>

#include <gtest/gtest.h>

#include <cmath>

namespace nusk::import
{
namespace
{

constexpr double rate = 1000; // small, so every frame is a millisecond

juce::AudioBuffer<float> constant(int frames)
{
    juce::AudioBuffer<float> audio(1, frames);
    for (int i = 0; i < frames; ++i)
        audio.setSample(0, i, 1.0f);
    return audio;
}

SlotNoteOff looped(juce::int64 start, juce::int64 end, Envelope envelope)
{
    SlotNoteOff noteOff;
    noteOff.followsNote = true;
    noteOff.release = 0.3;
    noteOff.loopMode = start < end ? nusk::LoopMode::sustain : nusk::LoopMode::none;
    noteOff.loopStart = start;
    noteOff.loopEnd = end;
    noteOff.envelope = envelope;
    return noteOff;
}

ShapedRecording shape(int frames, const SlotNoteOff& noteOff)
{
    const PlayedPart part{0, frames, false, rate};
    const auto limit = static_cast<juce::int64>(30 * rate);
    auto played = constant(static_cast<int>(std::min<juce::int64>(frames, limit)));
    auto shaped = shapeRecording(std::move(played), noteOff, part, limit,
                                 "loops cut off by the 30-second limit");
    // What the writer budgets for is what shaping wants.
    EXPECT_EQ(shapedFrames(noteOff, part), shaped.wantedFrames);
    return shaped;
}

TEST(RecordingShape, TheEnvelopeIsWrittenAndTheLoopMovesPastWhereItSettles)
{
    const struct
    {
        const char* name;
        int frames;
        juce::int64 loopStart, loopEnd;
        Envelope envelope;
        int written;                                // frames
        juce::int64 keptStart, keptEnd;             // the loop as written; equal: none
        std::vector<std::pair<int, double>> levels; // frame, level
        const char* leftOut;
    } rows[] = {
        {"at its defaults the recording is untouched",
         1000,
         500,
         800,
         {},
         1000,
         500,
         800,
         {{0, 1}, {999, 1}},
         ""},
        {"an attack that ends before the loop",
         1000,
         500,
         800,
         {0, 0.2, 0, 0, 1},
         1000,
         500,
         800,
         {{0, 0}, {100, 0.5}, {300, 1}, {600, 1}},
         ""},
        {"a decay that settles before the loop",
         1000,
         500,
         800,
         {0, 0, 0, 0.1, 0.5},
         1000,
         500,
         800,
         {{0, 1}, {200, 0.5}, {799, 0.5}},
         ""},
        // Settles at 3 s, inside the fourth pass of the loop: the fifth pass is the loop, then
        // what followed the loop in the source.
        {"a decay that runs over the loop",
         2000,
         1000,
         1500,
         {0, 0, 0, 3, 0.5},
         4000,
         3000,
         3500,
         {{0, 1}, {3000, 0.5}, {3499, 0.5}, {3999, 0.5}},
         ""},
        {"an attack that runs over the loop",
         500,
         200,
         400,
         {0, 1, 0, 0, 1},
         1300,
         1000,
         1200,
         {{500, 0.5}, {1000, 1}, {1299, 1}},
         ""},
        // A piano looping its last half second under a 15 s decay to silence: played out, it
        // dies away as the library's does instead of droning at the loop's level.
        {"a piano's decay to silence",
         8000,
         7500,
         8000,
         {0, 0, 0, 15, 0},
         15000,
         0,
         0,
         {{7000, std::pow(10.0, -90.0 / 20 * 7 / 15)},
          {10000, std::pow(10.0, -90.0 / 20 * 10 / 15)},
          {14999, std::pow(10.0, -90.0 / 20 * 14.999 / 15)}},
         ""},
        {"a decay to silence before the loop",
         1000,
         500,
         800,
         {0, 0, 0, 0.3, 0},
         300,
         0,
         0,
         {{0, 1}},
         "loops after the envelope has died away"},
        {"a decay longer than a recording may be",
         2000,
         1000,
         1500,
         {0, 0, 0, 40, 0.3},
         30000,
         0,
         0,
         {},
         "loops cut off by the 30-second limit"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto shaped = shape(row.frames, looped(row.loopStart, row.loopEnd, row.envelope));
        const auto& n = shaped.noteOff;
        EXPECT_EQ(shaped.audio.getNumSamples(), row.written);
        if (row.keptStart < row.keptEnd)
        {
            EXPECT_EQ(n.loopMode, nusk::LoopMode::sustain);
            EXPECT_EQ(n.loopStart, row.keptStart);
            EXPECT_EQ(n.loopEnd, row.keptEnd);
            // What the engine repeats holds one level throughout.
            const auto first = shaped.audio.getSample(0, static_cast<int>(n.loopStart));
            for (auto i = n.loopStart; i < n.loopEnd; ++i)
                ASSERT_NEAR(shaped.audio.getSample(0, static_cast<int>(i)), first, 1e-6) << i;
        }
        else
            EXPECT_EQ(n.loopMode, nusk::LoopMode::none);
        for (const auto& [frame, level] : row.levels)
            EXPECT_NEAR(shaped.audio.getSample(0, frame), level, 1e-4 + 1e-3 * level) << frame;
        EXPECT_EQ(n.loopLeftOut, juce::String(row.leftOut));
        EXPECT_TRUE(n.followsNote);
        EXPECT_DOUBLE_EQ(n.release, 0.3);
    }
}

// A loop whose length is no whole number of the tone's periods jumps half a cycle at its end;
// played out, every crossing is blended as the engine blends it, so the wave has no step.
TEST(RecordingShape, APlayedOutLoopCrossesWithoutAStep)
{
    const double sampleRate = 48000, hz = 441;
    const int frames = 24000;
    juce::AudioBuffer<float> audio(1, frames);
    for (int i = 0; i < frames; ++i)
        audio.setSample(0, i,
                        0.5f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * hz *
                                                           i / sampleRate)));
    auto noteOff = looped(12000, 12000 + 8000 + 54, {0, 0, 0, 2, 0.5});
    const auto shaped = shapeRecording(audio, noteOff, {0, frames, false, sampleRate},
                                       static_cast<juce::int64>(30 * sampleRate), "cut");
    ASSERT_TRUE(shaped.noteOff.unrolled);
    ASSERT_GT(shaped.audio.getNumSamples(), 2 * frames);
    const double largestStep = 0.5 * juce::MathConstants<double>::twoPi * hz / sampleRate;
    float step = 0;
    for (int i = 1; i < shaped.audio.getNumSamples(); ++i)
        step = std::max(step,
                        std::abs(shaped.audio.getSample(0, i) - shaped.audio.getSample(0, i - 1)));
    EXPECT_LT(step, 1.5 * largestStep);
}

} // namespace
} // namespace nusk::import
