// Writing the whole library: each slot's recordings as files under samples/NNN/ and the
// "recordings" entries the loader reads, a static filter in the audio, and the memory budget cut
// evenly.
#include "ImportFixture.h"

#include <plan/WholeLibrary.h>
#include <readers/sfz/SfzReader.h>
#include <write/Writer.h>

#include <BoundedJson.h>
#include <InstrumentDescription.h>

#include <gtest/gtest.h>

#include <cmath>

namespace nusk::import
{
namespace
{

using importtest::ScratchFolder;
using importtest::writeText;
using importtest::writeTone;
using nusk::test::readWav;

WriteOptions options()
{
    WriteOptions out;
    out.name = "Whole";
    out.pluginCode = "Whol";
    return out;
}

struct Imported
{
    Library library;
    Plan plan;
    Written written;
    juce::var manifest;
};

Imported importSfz(const ScratchFolder& scratch, const juce::String& text)
{
    Imported out;
    writeText(scratch.folder.getChildFile("source/lib.sfz"), text);
    out.library = readSfz(scratch.folder.getChildFile("source/lib.sfz"),
                          scratch.folder.getChildFile("source"));
    out.plan = planWholeLibrary(out.library, {});
    const auto target = scratch.folder.getChildFile("Whole");
    auto writing = options();
    writing.replace = true;
    out.written = writeInstrument(out.library, out.plan, target, writing);
    out.manifest = juce::JSON::parse(target.getChildFile("instrument.json"));
    return out;
}

double rms(const juce::AudioBuffer<float>& audio)
{
    return audio.getRMSLevel(0, 0, audio.getNumSamples());
}

TEST(WholeLibraryWriter, WritesEachRecordingWithItsKeysVelocitiesTurnAndCurve)
{
    ScratchFolder scratch;
    for (const auto* name : {"soft.wav", "loud1.wav", "loud2.wav", "rel.wav"})
        writeTone(scratch.folder.getChildFile("source/" + juce::String(name)), 262, 48000, 0.2);
    const auto imported = importSfz(scratch, "<region> sample=soft.wav lokey=58 hikey=62 "
                                             "pitch_keycenter=60 hivel=63 volume=-3 tune=10\n"
                                             "<group> seq_length=2 lovel=64 lokey=58 hikey=62 "
                                             "pitch_keycenter=60 ampeg_release=0.3\n"
                                             "<region> sample=loud1.wav seq_position=1\n"
                                             "<region> sample=loud2.wav seq_position=2\n"
                                             "<group> trigger=release rt_decay=2\n"
                                             "<region> sample=rel.wav key=60\n");
    const auto& samples = imported.manifest["samples"];
    ASSERT_EQ(samples.size(), 2);
    const auto& keys = samples[0]["recordings"];
    ASSERT_EQ(keys.size(), 3);
    EXPECT_EQ(keys[0]["file"].toString(), "samples/000/C4-v1-63.wav");
    EXPECT_EQ(static_cast<int>(keys[0]["root"]), 60);
    EXPECT_EQ(juce::JSON::toString(keys[0]["keys"], true), "[58, 62]");
    EXPECT_EQ(juce::JSON::toString(keys[0]["velocity"], true), "[1, 63]");
    EXPECT_DOUBLE_EQ(static_cast<double>(keys[0]["gain"]), -3);
    EXPECT_DOUBLE_EQ(static_cast<double>(keys[0]["tune"]), 10);
    EXPECT_EQ(keys[0]["velocityCurve"].toString(), "squared");
    EXPECT_FALSE(keys[0].hasProperty("roundRobin"));
    EXPECT_EQ(static_cast<int>(keys[2]["roundRobin"]), 2);
    EXPECT_DOUBLE_EQ(static_cast<double>(keys[2]["release"]), 0.3);
    EXPECT_EQ(keys[2]["releaseShape"].toString(), "decibels");
    const auto& release = samples[1]["recordings"][0];
    EXPECT_EQ(release["trigger"].toString(), "release");
    EXPECT_DOUBLE_EQ(static_cast<double>(release["releaseDecay"]), 2);
    EXPECT_FALSE(release.hasProperty("release")); // it plays out

    const auto folder = scratch.folder.getChildFile("Whole");
    for (int slot = 0; slot < samples.size(); ++slot)
        for (const auto& recording : *samples[slot]["recordings"].getArray())
            EXPECT_TRUE(folder.getChildFile(recording["file"].toString()).existsAsFile())
                << recording["file"].toString();
    // The slot's selected recording stays where players before the extension find it.
    EXPECT_TRUE(folder.getChildFile("samples/000.wav").existsAsFile());
}

// A tracked curve carries only the source's own points: the full curve on every recording of a
// large library took the manifest past what the plug-in reads, and it then loaded nothing.
TEST(WholeLibraryWriter, TrackedCurvesStaySmallEnoughForALargeLibraryToLoad)
{
    ScratchFolder scratch;
    writeTone(scratch.folder.getChildFile("source/note.wav"), 262, 48000, 0.02);
    juce::String text = "<group> sample=note.wav amp_veltrack=80\n";
    for (int key = 0; key < 128; ++key)
        for (int layer = 0; layer < 9; ++layer)
            text << "<region> key=" << key << " lovel=" << layer * 14 + 1
                 << " hivel=" << (layer == 8 ? 127 : layer * 14 + 14) << "\n";
    text << "<region> key=60 amp_velcurve_40=0.5 amp_velcurve_100=0.9 trigger=release\n";
    const auto imported = importSfz(scratch, text);

    const auto manifestFile = scratch.folder.getChildFile("Whole/instrument.json");
    ASSERT_EQ(nusk::jsonBoundsRefusal(manifestFile.loadFileAsString().toStdString()),
              juce::String{});
    const auto description = vorrel::describeInstrument(nusk::parseBoundedJson(manifestFile));
    int recordings = 0;
    for (const auto& slot : description.slots)
        recordings += static_cast<int>(slot.recordings.size());
    EXPECT_EQ(recordings, 128 * 9 + 1);

    const auto& samples = imported.manifest["samples"];
    const auto& tracked = samples[0]["recordings"][0]["velocityCurve"];
    EXPECT_DOUBLE_EQ(static_cast<double>(tracked["track"]), 80);
    EXPECT_FALSE(tracked.hasProperty("points"));
    const auto& pointed = samples[samples.size() - 1]["recordings"][0]["velocityCurve"];
    ASSERT_EQ(pointed["points"].size(), 2);
    EXPECT_EQ(static_cast<int>(pointed["points"][1][0]), 100);
    EXPECT_NEAR(static_cast<double>(pointed["points"][1][1]), 0.9, 1e-9);
}

TEST(WholeLibraryWriter, AStaticFilterIsWrittenIntoTheRecording)
{
    ScratchFolder scratch;
    writeTone(scratch.folder.getChildFile("source/a.wav"), 4000, 48000, 0.3);
    const auto imported = importSfz(scratch, "<region> sample=a.wav key=61 hivel=63\n"
                                             "<region> sample=a.wav key=60 hivel=63\n"
                                             "<region> sample=a.wav key=60 lovel=64 cutoff=500 "
                                             "fil_type=lpf_2p\n");
    const auto folder = scratch.folder.getChildFile("Whole");
    const auto& recordings = imported.manifest["samples"][0]["recordings"];
    ASSERT_EQ(recordings.size(), 2);
    // The same audio on another key is written once, and both name it.
    EXPECT_EQ(imported.manifest["samples"][1]["recordings"][0]["file"].toString(),
              recordings[0]["file"].toString());
    const auto open = readWav(folder.getChildFile(recordings[0]["file"].toString()));
    const auto filtered = readWav(folder.getChildFile(recordings[1]["file"].toString()));
    // Three octaves above a 12 dB/octave cutoff: more than 30 dB down.
    EXPECT_LT(20 * std::log10(rms(filtered.audio) / rms(open.audio)), -30);
    EXPECT_TRUE(imported.written.slots[0].recordings[1].filtered);
    EXPECT_EQ(imported.written.leftBehind.count("filters that move while a note sounds"), 0u);
}

// 12 roots with two turns of 30 s each hold more than the loader's 256 MiB: the second turns go
// on every key alike, and every key and velocity keeps its own recording at full length.
TEST(WholeLibraryWriter, ALibraryBeyondTheBudgetLosesItsLaterTurnsEvenly)
{
    ScratchFolder scratch;
    writeTone(scratch.folder.getChildFile("source/long.wav"), 262, 48000, 30);
    juce::String text = "<group> seq_length=2 loop_mode=one_shot\n";
    for (int root = 48; root < 60; ++root)
        for (int turn = 1; turn <= 2; ++turn)
            text << "<region> sample=long.wav key=" << root << " seq_position=" << turn << "\n";
    const auto imported = importSfz(scratch, text);
    int recordings = 0;
    for (const auto& slot : imported.written.plan.slots)
        for (const auto& recording : slot.recordings)
        {
            ++recordings;
            EXPECT_EQ(recording.roundRobin, 1);
        }
    EXPECT_EQ(recordings, 12);
    EXPECT_EQ(imported.written.leftBehind.at("round robins cut by the memory budget"), 12);
    for (const auto& slot : imported.written.slots)
        for (const auto& recording : slot.recordings)
            EXPECT_FALSE(recording.cut);
}

} // namespace
} // namespace nusk::import
