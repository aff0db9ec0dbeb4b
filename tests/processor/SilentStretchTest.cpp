// Silent stretches are skipped in one step instead of frame by frame: that must change no frame,
// whatever came before, and must stop the moment anything would sound.
#include "AudioThreadTraffic.h"
#include "InProcess.h"
#include "RandomSession.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nusk::test;

namespace
{

// Three plucked tones at roots 60, 64 and 67, 0.6 s each: enough for the grain path's analysis.
void writeToneInstrument()
{
    std::vector<RecordedSlot> slots;
    for (const int root : {60, 64, 67})
    {
        const double hz = 440.0 * std::pow(2.0, (root - 69) / 12.0);
        std::vector<float> left(28800), right(28800);
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            const double t = static_cast<double>(i) / 48000.0;
            const double w = 2.0 * juce::MathConstants<double>::pi * hz * t;
            left[i] = static_cast<float>(0.4 * std::exp(-3.0 * t) *
                                         (std::cos(w) + 0.3 * std::cos(2 * w)));
            right[i] = static_cast<float>(0.35 * std::exp(-2.0 * t) * std::cos(w + 0.2));
        }
        slots.push_back({root, {left, right}});
    }
    writeInstrument(slots);
}

void setBoth(vorrel::Processor& a, vorrel::Processor& b, const juce::String& id, float normalised)
{
    for (auto* processor : {&a, &b})
        processor->parameters.getParameter(id)->setValueNotifyingHost(normalised);
}

} // namespace

// Renders random sessions through the skipping processor and through one that runs every frame,
// comparing every frame exactly.
TEST(SilentStretch, SkippingChangesNoFrameOfRandomSessions)
{
    writeToneInstrument();

    for (const unsigned seed : {1u, 2u, 3u})
    {
        auto reference = makeProcessor();
        auto skipping = makeProcessor();
        ASSERT_NE(nullptr, reference);
        ASSERT_NE(nullptr, skipping);
        reference->skipSilentFrames = false;

        Session session(seed);
        int silentBlocks = 0;
        int ringingBlocks = 0;
        int tailsDiedOut = 0; // fell silent in a block without events or moves
        bool wasSilent = true;
        std::int64_t frameCount = 0;
        for (int scene = 0; scene < 80; ++scene)
        {
            juce::MidiBuffer midi;
            int blocks = 1;
            const int kind = session.uniform(0, 9);
            const int blockSize = session.uniform(0, 3) == 0 ? session.uniform(1, 512) : 512;
            const auto at = [&] { return session.uniform(0, blockSize - 1); };
            if (kind <= 2)
            {
                for (int n = session.uniform(1, 5); n > 0; --n)
                {
                    const int note = session.uniform(50, 80);
                    midi.addEvent(juce::MidiMessage::noteOn(1, note, session.unit()), at());
                    session.held.push_back(note);
                }
                blocks = session.uniform(1, 60);
            }
            else if (kind == 3 && !session.held.empty())
            {
                for (const int note : session.held)
                    midi.addEvent(juce::MidiMessage::noteOff(1, note), at());
                session.held.clear();
                blocks = session.uniform(1, 200);
            }
            else if (kind == 4)
            {
                midi.addEvent(session.uniform(0, 1) == 0 ? juce::MidiMessage::allNotesOff(1)
                                                         : juce::MidiMessage::allSoundOff(1),
                              at());
                session.held.clear();
            }
            else if (kind <= 7)
            {
                const auto* id = effectIds[session.uniform(0, 12)];
                setBoth(*reference, *skipping, id, session.parameterValue());
                if (session.uniform(0, 3) == 0)
                    setBoth(*reference, *skipping, "sample",
                            static_cast<float>(session.uniform(0, 3)) / 3.0f);
            }
            else
            {
                // A long silence: up to 25 s, long enough for most echoes to die out exactly.
                blocks = session.uniform(100, 2500);
            }

            for (int block = 0; block < blocks; ++block)
            {
                juce::MidiBuffer first(midi);
                juce::MidiBuffer second(midi);
                midi.clear();
                juce::AudioBuffer<float> expected(2, blockSize);
                juce::AudioBuffer<float> actual(2, blockSize);
                reference->processBlock(expected, first);
                skipping->processBlock(actual, second);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const float e = expected.getSample(c, i);
                        const float a = actual.getSample(c, i);
                        // Bit for bit: a sign of zero counts too.
                        ASSERT_EQ(0, std::memcmp(&e, &a, sizeof(float)))
                            << "seed " << seed << ", frame " << frameCount + i << ", channel " << c
                            << ": " << e << " against " << a;
                    }
                frameCount += blockSize;
                const bool silent =
                    skipping->effects.holdsSilence() && !skipping->sampler.hasVoices();
                (silent ? silentBlocks : ringingBlocks) += 1;
                tailsDiedOut += silent && !wasSilent && block > 0 ? 1 : 0;
                wasSilent = silent;
            }
        }
        // Both paths were taken at length, and the time-driven state ends up the same.
        EXPECT_GT(silentBlocks, 1000) << seed;
        EXPECT_GT(ringingBlocks, 1000) << seed;
        EXPECT_GT(tailsDiedOut, 0) << seed;
        EXPECT_EQ(reference->effects.vibratoPhase, skipping->effects.vibratoPhase) << seed;
        EXPECT_EQ(reference->effects.writeIndex, skipping->effects.writeIndex) << seed;
        EXPECT_EQ(reference->effects.filledFrames, skipping->effects.filledFrames) << seed;
    }
}

// An echo without reverb dies out to exact silence after the note, and from then on the stretch
// is skipped; a note after a long silence still starts on its own frame.
TEST(SilentStretch, AnEchoRingsOutThenTheNextNoteStartsOnItsFrame)
{
    writeLevelInstrument({0.5f});
    auto processor = makeProcessor();
    ASSERT_NE(nullptr, processor);
    processor->parameters.getParameter("echo")->setValueNotifyingHost(0.5f);

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8{127}), 0);
    juce::AudioBuffer<float> buffer(2, 512);
    int lastSounding = -1;
    int firstSilentHold = -1;
    for (int block = 0; block < 6000; ++block)
    {
        processor->processBlock(buffer, midi);
        midi.clear();
        if (buffer.getMagnitude(0, 512) > 0.0f)
            lastSounding = block;
        if (firstSilentHold < 0 && processor->effects.holdsSilence() &&
            !processor->sampler.hasVoices())
            firstSilentHold = block;
    }
    // The echo rang well past the 0.1 s recording, and was silent before the chain let go of it.
    EXPECT_GT(lastSounding, 100);
    ASSERT_GE(firstSilentHold, 0);
    EXPECT_GT(firstSilentHold, lastSounding);

    midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8{127}), 300);
    processor->processBlock(buffer, midi);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(0.0f, buffer.getMagnitude(c, 0, 300)) << c;
        EXPECT_NE(0.0f, buffer.getSample(c, 300)) << c;
    }
}

// The skip is on the audio thread like the rest: no heap call, no lock beyond the keyboard's.
TEST(SilentStretch, SkippingMakesNoHeapCalls)
{
    writeLevelInstrument({0.5f});
    auto processor = makeProcessor();
    ASSERT_NE(nullptr, processor);
    for (const char* id : {"echo", "space", "drive", "tone", "vowel", "vibrato"})
        processor->parameters.getParameter(id)->setValueNotifyingHost(0.6f);

    juce::MidiBuffer midi;
    midi.ensureSize(1024);
    juce::AudioBuffer<float> buffer(2, 512);
    std::size_t allocations = 0, locks = 0, silentBlocks = 0;
    const int blocks = 300;
    for (int block = 0; block < blocks; ++block)
    {
        midi.clear();
        // A note now and then, each cut by an all-notes-off that clears the tails.
        if (block % 100 == 10)
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.9f), 100);
        if (block % 100 == 20)
            midi.addEvent(juce::MidiMessage::allNotesOff(1), 200);
        AudioThreadTraffic traffic;
        processor->processBlock(buffer, midi);
        allocations += traffic.allocations();
        locks += traffic.locks();
        silentBlocks +=
            processor->effects.holdsSilence() && !processor->sampler.hasVoices() ? 1u : 0u;
    }
    EXPECT_EQ(0u, allocations);
    EXPECT_LE(locks, static_cast<std::size_t>(blocks));
    EXPECT_GT(silentBlocks, 250u);
}
