// Instances of one instrument in one process share its decoded recordings: everything else stays
// each instance's own, a changed file is read anew, and the last instance frees what it shared.
#include "InProcess.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

using namespace nusk::test;

namespace
{

// Two stereo tones at roots 60 and 64, long enough for the grain path.
void writeTwoTones()
{
    std::vector<RecordedSlot> slots;
    for (const int root : {60, 64})
    {
        const double hz = 440.0 * std::pow(2.0, (root - 69) / 12.0);
        std::vector<float> left(24000), right(24000);
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            const double w =
                2.0 * juce::MathConstants<double>::pi * hz * static_cast<double>(i) / 48000.0;
            left[i] = static_cast<float>(0.4 * std::sin(w));
            right[i] = static_cast<float>(0.3 * std::sin(w + 0.5));
        }
        slots.push_back({root, {left, right}});
    }
    writeInstrument(slots);
}

juce::AudioBuffer<float> renderBlock(vorrel::Processor& processor, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> buffer(2, 512);
    processor.processBlock(buffer, midi);
    return buffer;
}

// A short session: a chord, a move of an effect and of the playback path, a release.
std::vector<juce::AudioBuffer<float>> playSession(vorrel::Processor& processor)
{
    std::vector<juce::AudioBuffer<float>> blocks;
    juce::MidiBuffer chord;
    chord.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 10);
    chord.addEvent(juce::MidiMessage::noteOn(1, 66, 0.6f), 300);
    blocks.push_back(renderBlock(processor, chord));
    processor.parameters.getParameter("echo")->setValueNotifyingHost(0.4f);
    processor.parameters.getParameter("sample")->setValueNotifyingHost(0.5f);
    juce::MidiBuffer raised;
    raised.addEvent(juce::MidiMessage::noteOn(1, 65, 0.9f), 0);
    blocks.push_back(renderBlock(processor, raised));
    juce::MidiBuffer release;
    release.addEvent(juce::MidiMessage::noteOff(1, 60), 100);
    blocks.push_back(renderBlock(processor, release));
    for (int i = 0; i < 20; ++i)
        blocks.push_back(renderBlock(processor));
    return blocks;
}

bool identical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < 2; ++c)
        if (std::memcmp(a.getReadPointer(c), b.getReadPointer(c),
                        sizeof(float) * static_cast<std::size_t>(a.getNumSamples())) != 0)
            return false;
    return true;
}

juce::MemoryBlock stateOf(vorrel::Processor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    return state;
}

} // namespace

// The second instance gets the first one's recordings, and plays, saves and restores as if alone:
// its output is a lone instance's, bit for bit, while the first plays and changes its own settings.
TEST(SharedRecordings, InstancesShareRecordingsAndNothingElse)
{
    writeTwoTones();
    std::vector<juce::AudioBuffer<float>> alone;
    {
        auto lone = makeProcessor();
        ASSERT_NE(nullptr, lone);
        alone = playSession(*lone);
    }

    auto first = makeProcessor();
    auto second = makeProcessor();
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    for (std::size_t slot = 0; slot < 2; ++slot)
    {
        ASSERT_NE(nullptr, first->sampler.samples[slot]);
        EXPECT_EQ(first->sampler.samples[slot].get(), second->sampler.samples[slot].get()) << slot;
    }

    // The first sounds and moves its settings; the second hears and sees none of it.
    first->parameters.getParameter("gain")->setValueNotifyingHost(0.2f);
    first->parameters.getParameter("0_pitch")->setValueNotifyingHost(0.9f);
    juce::MidiBuffer notes;
    notes.addEvent(juce::MidiMessage::noteOn(1, 64, 1.0f), 0);
    EXPECT_GT(renderBlock(*first, notes).getMagnitude(0, 512), 0.0f);
    EXPECT_EQ(0.0f, renderBlock(*second).getMagnitude(0, 512));
    EXPECT_FALSE(second->sampler.hasVoices());
    EXPECT_NE(stateOf(*first), stateOf(*second));

    const auto played = playSession(*second);
    ASSERT_EQ(alone.size(), played.size());
    for (std::size_t block = 0; block < alone.size(); ++block)
        EXPECT_TRUE(identical(alone[block], played[block])) << "block " << block;

    // Each restores its own state; restoring one's into the other copies settings only.
    const auto firstState = stateOf(*first);
    const auto secondState = stateOf(*second);
    second->setStateInformation(firstState.getData(), static_cast<int>(firstState.getSize()));
    EXPECT_EQ(first->parameters.getParameter("gain")->getValue(),
              second->parameters.getParameter("gain")->getValue());
    EXPECT_EQ(firstState, stateOf(*first));
    second->setStateInformation(secondState.getData(), static_cast<int>(secondState.getSize()));
    EXPECT_EQ(secondState, stateOf(*second));
    EXPECT_NE(stateOf(*first), stateOf(*second));
}

// A file rewritten between two loads is read anew for the next instance, while the one that
// loaded it first keeps playing what it read.
TEST(SharedRecordings, AFileChangedBetweenLoadsIsReadAnew)
{
    writeLevelInstrument({0.5f, 0.25f});
    auto before = makeProcessor();
    ASSERT_NE(nullptr, before);

    // Same length and format: only the contents and the modification time differ. The time is
    // set apart explicitly, as a rewrite within one tick of the file system's clock keeps it.
    const auto file = resourcesBesideBinary().getChildFile("samples/000.wav");
    const auto written = file.getLastModificationTime();
    ASSERT_TRUE(writeWav(file, 48000.0, {std::vector<float>(4800, 0.125f)}));
    ASSERT_TRUE(file.setLastModificationTime(written + juce::RelativeTime::seconds(2.0)));
    auto after = makeProcessor();
    ASSERT_NE(nullptr, after);
    EXPECT_NE(before->sampler.samples[0].get(), after->sampler.samples[0].get());

    juce::MidiBuffer note;
    note.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8{127}), 0);
    EXPECT_EQ(0.5f, renderBlock(*before, note).getSample(0, 10));
    EXPECT_EQ(0.125f, renderBlock(*after, note).getSample(0, 10));

    // A third instance finds the newer files unchanged and shares the second one's set.
    auto third = makeProcessor();
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(after->sampler.samples[0].get(), third->sampler.samples[0].get());
    EXPECT_EQ(after->sampler.samples[1].get(), third->sampler.samples[1].get());
}

// The recordings go with the last instance holding them; a later instance loads them again, and
// shares them in turn.
TEST(SharedRecordings, TheLastInstanceToGoFreesThem)
{
    writeTwoTones();
    auto first = makeProcessor();
    auto second = makeProcessor();
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    const std::weak_ptr<const nusk::Sample> shared = first->sampler.samples[0];

    first.reset();
    EXPECT_FALSE(shared.expired());
    EXPECT_GT(renderBlock(*second,
                          []
                          {
                              juce::MidiBuffer midi;
                              midi.addEvent(juce::MidiMessage::noteOn(1, 60, 1.0f), 0);
                              return midi;
                          }())
                  .getMagnitude(0, 512),
              0.0f);
    second.reset();
    EXPECT_TRUE(shared.expired());

    auto later = makeProcessor();
    auto beside = makeProcessor();
    ASSERT_NE(nullptr, later);
    ASSERT_NE(nullptr, beside);
    ASSERT_NE(nullptr, later->sampler.samples[0]);
    EXPECT_EQ(later->sampler.samples[0].get(), beside->sampler.samples[0].get());
    EXPECT_EQ(24000u, later->sampler.samples[0]->left.size());
}

// Hosts may create instances on threads of their own: two created at once load the files once
// and share them.
TEST(SharedRecordings, InstancesCreatedAtOnceLoadOnce)
{
    writeTwoTones();
    std::unique_ptr<vorrel::Processor> elsewhere;
    std::thread other([&elsewhere] { elsewhere = makeProcessor(); });
    auto here = makeProcessor();
    other.join();
    ASSERT_NE(nullptr, here);
    ASSERT_NE(nullptr, elsewhere);
    ASSERT_NE(nullptr, here->sampler.samples[1]);
    EXPECT_EQ(here->sampler.samples[1].get(), elsewhere->sampler.samples[1].get());
}
