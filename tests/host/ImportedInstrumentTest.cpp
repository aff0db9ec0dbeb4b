// An instrument folder the importer wrote, in the built plug-in as a host loads it: every slot
// sounds on its root at that root's pitch.
#include "PluginHost.h"
#include "TestBundle.h"
#include "TestFiles.h"
#include "Tones.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nusk::test;

namespace
{

std::vector<float> sine(double hz, double sampleRate, double seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * sampleRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.4f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * hz *
                                                        static_cast<double>(i) / sampleRate));
    return samples;
}

} // namespace

TEST(ImportedInstrument, EverySlotSoundsOnItsRootAtThatPitch)
{
    ScratchFolder scratch;
    const auto library = scratch.folder.getChildFile("library");
    // Roots from an SFZ's note names, the recordings at three rates.
    const struct
    {
        const char* file;
        const char* keys;
        double rate;
        int root;
    } regions[] = {{"low.wav", "lokey=0 hikey=53 pitch_keycenter=a2", 44100, 45},
                   {"mid.wav", "lokey=54 hikey=68 pitch_keycenter=c#4", 48000, 61},
                   {"high.wav", "lokey=69 hikey=127 pitch_keycenter=Eb5", 96000, 75}};
    juce::String sfz;
    for (const auto& r : regions)
    {
        ASSERT_TRUE(writeWav(library.getChildFile(r.file), r.rate,
                             {sine(noteHz(r.root), r.rate, 1.5)}, 16));
        sfz << "<region> sample=" << r.file << " " << r.keys << "\n";
    }
    ASSERT_TRUE(library.getChildFile("inst.sfz").replaceWithText(sfz));

    const auto folder = scratch.folder.getChildFile("imported");
    juce::ChildProcess import;
    ASSERT_TRUE(import.start(juce::StringArray{NUSK_IMPORT_PATH,
                                               library.getChildFile("inst.sfz").getFullPathName(),
                                               folder.getFullPathName()}));
    const auto said = import.readAllProcessOutput();
    ASSERT_EQ(0u, import.getExitCode()) << said;

    TestBundle bundle;
    ASSERT_TRUE(bundle.resources().deleteRecursively());
    ASSERT_TRUE(folder.copyDirectoryTo(bundle.resources()));
    auto loaded = load(bundle);
    ASSERT_NE(nullptr, loaded.instance);
    const auto slots = juce::JSON::parse(folder.getChildFile("instrument.json"))["samples"].size();
    ASSERT_EQ(3, slots);
    for (int slot = 0; slot < slots; ++slot)
    {
        const int root = regions[slot].root;
        SCOPED_TRACE("slot " + juce::String(slot) + " on " + juce::String(root));
        const auto out = render(*loaded.instance, 24000,
                                {{0, juce::MidiMessage::noteOn(1, root, 0.9f)},
                                 {20000, juce::MidiMessage::noteOff(1, root)}});
        const auto hz = zeroCrossingHz(out, 4800, 19200, 48000.0);
        ASSERT_GT(hz, 0.0);
        EXPECT_NEAR(0.0, 1200.0 * std::log2(hz / noteHz(root)), 5.0) << hz << " Hz";
    }
}
