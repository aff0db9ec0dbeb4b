// The whole library through the import tool as a maker runs it: a generated piano of 88 keys, 4
// velocity layers and 2 round robins with a release trigger on every key, each region a tone of
// its own, comes out with every key, velocity and turn mapped to the recording the SFZ puts
// there, at the SFZ's level.
#include "ImportFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nusk::import
{
namespace
{

using importtest::runImport;
using importtest::ScratchFolder;

constexpr int layers = 4, turns = 2;
constexpr double rate = 22050;

// Each region's tone tells it apart: its own frequency, from its index in the file.
double hzOf(int index)
{
    return 150.0 + 10.0 * index;
}

int velocityLow(int layer)
{
    return layer * 32 + 1;
}

int velocityHigh(int layer)
{
    return layer == layers - 1 ? 127 : (layer + 1) * 32;
}

double layerDb(int layer)
{
    return -3.0 * (layers - 1 - layer);
}

// The SFZ and its tones: region index = ((key - 21) * layers + layer) * turns + turn - 1, and
// the release of each key after all of them.
juce::File writeGeneratedPiano(const juce::File& folder)
{
    juce::String text = "<control> default_path=tones/\n<group> seq_length=2 ampeg_release=0.2\n";
    int index = 0;
    for (int key = 21; key <= 108; ++key)
        for (int layer = 0; layer < layers; ++layer)
            for (int turn = 1; turn <= turns; ++turn, ++index)
            {
                const auto name = juce::String(index) + ".wav";
                importtest::writeTone(folder.getChildFile("tones/" + name), hzOf(index), rate, 0.3);
                text << "<region> sample=" << name << " key=" << key
                     << " lovel=" << velocityLow(layer) << " hivel=" << velocityHigh(layer)
                     << " seq_position=" << turn << " volume=" << layerDb(layer) << "\n";
            }
    text << "<group> trigger=release rt_decay=4 volume=-10\n";
    for (int key = 21; key <= 108; ++key, ++index)
    {
        const auto name = juce::String(index) + ".wav";
        importtest::writeTone(folder.getChildFile("tones/" + name), hzOf(index), rate, 0.3);
        text << "<region> sample=" << name << " key=" << key << "\n";
    }
    const auto sfz = folder.getChildFile("piano.sfz");
    importtest::writeText(sfz, text);
    return sfz;
}

// A tone's frequency from its rising zero crossings.
double measuredHz(const juce::File& file)
{
    const auto wav = nusk::test::readWav(file);
    const auto* data = wav.audio.getReadPointer(0);
    int first = -1, last = -1, crossings = 0;
    for (int i = 1; i < wav.audio.getNumSamples(); ++i)
        if (data[i - 1] < 0 && data[i] >= 0)
        {
            if (first < 0)
                first = i;
            last = i;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * wav.sampleRate / (last - first) : 0;
}

struct Mapped
{
    int count = 0;
    juce::var recording;
};

// The recordings of the manifest that sound on a key at a velocity and turn, as the extension
// says: keys and velocity cover it, and a recording with a turn sounds on its turn only.
Mapped soundingAt(const juce::var& manifest, int key, int velocity, int turn, bool release)
{
    Mapped out;
    for (const auto& slot : *manifest["samples"].getArray())
        for (const auto& r : *slot["recordings"].getArray())
        {
            const bool isRelease = r["trigger"].toString() == "release";
            const auto velocities = r.hasProperty("velocity")
                                        ? r["velocity"]
                                        : juce::var(juce::Array<juce::var>{1, 127});
            if (isRelease != release || key < static_cast<int>(r["keys"][0]) ||
                key > static_cast<int>(r["keys"][1]) ||
                velocity < static_cast<int>(velocities[0]) ||
                velocity > static_cast<int>(velocities[1]))
                continue;
            if (r.hasProperty("roundRobin") && static_cast<int>(r["roundRobin"]) != turn)
                continue;
            ++out.count;
            out.recording = r;
        }
    return out;
}

TEST(WholeLibraryImport, EveryKeyVelocityAndTurnOfAGeneratedPianoMapsToItsOwnRecording)
{
    ScratchFolder scratch;
    const auto sfz = writeGeneratedPiano(scratch.folder.getChildFile("Library"));
    const auto folder = scratch.folder.getChildFile("Piano");
    const auto run =
        runImport({sfz.getFullPathName(), folder.getFullPathName(), "--json"});
    ASSERT_TRUE(folder.getChildFile("instrument.json").existsAsFile()) << run.output << run.errors;
    const auto manifest = juce::JSON::parse(folder.getChildFile("instrument.json"));
    ASSERT_LE(manifest["samples"].size(), 32);

    int recordings = 0;
    for (const auto& slot : *manifest["samples"].getArray())
        recordings += slot["recordings"].size();
    EXPECT_EQ(recordings, 88 * (layers * turns + 1));
    EXPECT_EQ(run.json["leftBehind"].getDynamicObject()->getProperties().size(), 0)
        << juce::JSON::toString(run.json["leftBehind"]);

    for (int key = 21; key <= 108; ++key)
        for (int layer = 0; layer < layers; ++layer)
            for (int turn = 1; turn <= turns; ++turn)
                for (const int velocity : {velocityLow(layer), velocityHigh(layer)})
                {
                    SCOPED_TRACE("key " + juce::String(key) + " velocity " +
                                 juce::String(velocity) + " turn " + juce::String(turn));
                    const auto mapped = soundingAt(manifest, key, velocity, turn, false);
                    ASSERT_EQ(mapped.count, 1);
                    const auto& r = mapped.recording;
                    const int index = ((key - 21) * layers + layer) * turns + turn - 1;
                    EXPECT_NEAR(measuredHz(folder.getChildFile(r["file"].toString())), hzOf(index),
                                2.0);
                    EXPECT_EQ(static_cast<int>(r["root"]), key);
                    EXPECT_NEAR(static_cast<double>(r["gain"]), layerDb(layer), 0.01);
                    EXPECT_EQ(r["velocityCurve"].toString(), "squared");
                    EXPECT_DOUBLE_EQ(static_cast<double>(r["release"]), 0.2);
                }
    for (int key = 21; key <= 108; key += 29)
    {
        const auto mapped = soundingAt(manifest, key, 100, 1, true);
        ASSERT_EQ(mapped.count, 1) << key;
        EXPECT_NEAR(measuredHz(folder.getChildFile(mapped.recording["file"].toString())),
                    hzOf(88 * layers * turns + key - 21), 2.0);
        EXPECT_DOUBLE_EQ(static_cast<double>(mapped.recording["releaseDecay"]), 4);
        EXPECT_NEAR(static_cast<double>(mapped.recording["gain"]), -10, 0.01);
    }
}

} // namespace
} // namespace nusk::import
