// The whole library through the real door: a generated SFZ piano of 88 keys, 4 velocity layers
// and 2 round robins with a release trigger on every key, imported as a maker imports it and
// played in the built plug-in as a host loads it. Every key and velocity sounds the recording the
// SFZ maps there, at the SFZ's level; successive strikes take successive turns; a note-off sounds
// its key's release.
#include "PluginHost.h"
#include "TestBundle.h"
#include "TestFiles.h"
#include "Tones.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nusk::test;

namespace importedwhole
{

constexpr int layers = 4, turns = 2;
constexpr double toneRate = 48000;
constexpr int lowestKey = 21, highestKey = 108;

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
    return -4.0 * (layers - 1 - layer);
}

// Each attack recording's own pitch: a semitone apart for the 8 on one key, the next key's set a
// further 8 semitones on, three sets about, so neither a neighbour's recording nor another turn
// or layer can pass for it.
double attackHz(int key, int layer, int turn)
{
    return 200.0 * std::pow(2.0, (8 * (key % 3) + layer * turns + turn - 1) / 12.0);
}

double releaseHz(int key)
{
    return 2000.0 + 40.0 * (key % 3);
}

std::vector<float> steadyTone(double hz, double seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * toneRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.25f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * hz *
                                                         static_cast<double>(i) / toneRate));
    return samples;
}

juce::File writeGeneratedPiano(const juce::File& folder)
{
    juce::String text = "<group> seq_length=2 ampeg_release=0.005\n";
    for (int key = lowestKey; key <= highestKey; ++key)
        for (int layer = 0; layer < layers; ++layer)
            for (int turn = 1; turn <= turns; ++turn)
            {
                const auto name = juce::String(key) + "-" + juce::String(layer) + "-" +
                                  juce::String(turn) + ".wav";
                EXPECT_TRUE(writeWav(folder.getChildFile(name), toneRate,
                                     {steadyTone(attackHz(key, layer, turn), 0.2)}, 16));
                text << "<region> sample=" << name << " key=" << key
                     << " lovel=" << velocityLow(layer) << " hivel=" << velocityHigh(layer)
                     << " seq_position=" << turn << " volume=" << layerDb(layer) << "\n";
            }
    text << "<group> trigger=release rt_decay=0 volume=-6\n";
    for (int key = lowestKey; key <= highestKey; ++key)
    {
        const auto name = "release-" + juce::String(key) + ".wav";
        EXPECT_TRUE(
            writeWav(folder.getChildFile(name), toneRate, {steadyTone(releaseHz(key), 0.05)}, 16));
        text << "<region> sample=" << name << " key=" << key << "\n";
    }
    const auto sfz = folder.getChildFile("piano.sfz");
    EXPECT_TRUE(sfz.replaceWithText(text));
    return sfz;
}

double rmsDb(const juce::AudioBuffer<float>& audio, int from, int to)
{
    double sum = 0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double>(audio.getSample(0, i)) * audio.getSample(0, i);
    return 10.0 * std::log10(sum / (to - from) + 1e-30);
}

double cents(double hz, double expected)
{
    return 1200.0 * std::log2(hz / expected);
}

// One strike: a key at a velocity, held a while, with what must sound.
struct Strike
{
    int key, velocity, layer;
};

constexpr int spacing = 9600; // 0.2 s between strikes
constexpr int held = 5760;    // 0.12 s down

// Imports `sfz` with the tool as a maker runs it and loads what it wrote in `bundle`.
LoadedPlugin importedInto(const TestBundle& bundle, const juce::File& sfz, const juce::File& folder)
{
    juce::ChildProcess import;
    if (!import.start(
            juce::StringArray{NUSK_IMPORT_PATH, sfz.getFullPathName(), folder.getFullPathName()}))
        return {};
    const auto said = import.readAllProcessOutput();
    EXPECT_EQ(0u, import.getExitCode()) << said;
    if (!bundle.resources().deleteRecursively() || !folder.copyDirectoryTo(bundle.resources()))
        return {};
    return load(bundle);
}

} // namespace importedwhole

using namespace importedwhole;

TEST(ImportedWholeLibrary, EveryKeyAndVelocitySoundsItsOwnRecordingAtTheSfzsLevel)
{
    ScratchFolder scratch;
    const auto sfz = writeGeneratedPiano(scratch.folder.getChildFile("library"));
    const auto folder = scratch.folder.getChildFile("imported");
    TestBundle bundle;
    auto loaded = importedInto(bundle, sfz, folder);
    ASSERT_NE(nullptr, loaded.instance);

    // Each key at both ends of every layer, each twice, so both turns are heard at each.
    std::vector<Strike> strikes;
    for (int key = lowestKey; key <= highestKey; ++key)
        for (int layer = 0; layer < layers; ++layer)
            for (const int velocity : {velocityLow(layer), velocityHigh(layer)})
                for (int again = 0; again < turns; ++again)
                    strikes.push_back({key, velocity, layer});
    std::vector<TimedMidi> midi;
    for (std::size_t i = 0; i < strikes.size(); ++i)
    {
        const int at = static_cast<int>(i) * spacing;
        midi.push_back({at, juce::MidiMessage::noteOn(
                                1, strikes[i].key, static_cast<juce::uint8>(strikes[i].velocity))});
        midi.push_back({at + held, juce::MidiMessage::noteOff(1, strikes[i].key)});
    }
    const auto out = render(*loaded.instance, static_cast<int>(strikes.size()) * spacing, midi);

    // Levels against the loudest layer at full velocity on the same key: the slot gains move all
    // keys alike, so the SFZ's own differences must come out.
    std::map<int, double> fullLevel;
    for (std::size_t i = 0; i < strikes.size(); ++i)
        if (strikes[i].velocity == 127)
            fullLevel[strikes[i].key] = rmsDb(out, static_cast<int>(i) * spacing + 960,
                                              static_cast<int>(i) * spacing + 4800);
    int failures = 0;
    for (std::size_t i = 0; i < strikes.size() && failures < 10; ++i)
    {
        const auto& s = strikes[i];
        const int from = static_cast<int>(i) * spacing;
        SCOPED_TRACE("key " + juce::String(s.key) + " velocity " + juce::String(s.velocity) +
                     (i % 2 == 0 ? " first" : " second") + " strike");
        const auto hz = zeroCrossingHz(out, from + 960, from + 5280, toneRate);
        // Successive strikes of one key and velocity take the two turns, first and second.
        const int turn = static_cast<int>(i % 2) + 1;
        const auto off = cents(hz, attackHz(s.key, s.layer, turn));
        const auto sfzDb =
            layerDb(s.layer) + 40.0 * std::log10(s.velocity / 127.0) - layerDb(layers - 1);
        const auto levelDb = rmsDb(out, from + 960, from + 4800) - fullLevel[s.key];
        EXPECT_NEAR(off, 0.0, 20.0) << hz << " Hz";
        EXPECT_NEAR(levelDb, sfzDb, 1.0);
        // The key's release recording sounds once the key is let go.
        const auto releaseAt = zeroCrossingHz(out, from + held + 240, from + held + 2160, toneRate);
        EXPECT_NEAR(cents(releaseAt, releaseHz(s.key)), 0.0, 30.0) << releaseAt << " Hz";
        failures += std::abs(off) > 20.0 || std::abs(levelDb - sfzDb) > 1.0 ? 1 : 0;
    }
}

// A release trigger is quieter the longer its key was held, by the SFZ's rt_decay, at the
// velocity of the note-on it follows.
TEST(ImportedWholeLibrary, AReleaseTriggerFallsByItsDecayForTheTimeHeld)
{
    ScratchFolder scratch;
    const auto library = scratch.folder.getChildFile("library");
    ASSERT_TRUE(writeWav(library.getChildFile("note.wav"), toneRate, {steadyTone(300, 2.0)}, 16));
    ASSERT_TRUE(
        writeWav(library.getChildFile("damper.wav"), toneRate, {steadyTone(1500, 0.1)}, 16));
    ASSERT_TRUE(library.getChildFile("piano.sfz")
                    .replaceWithText("<region> sample=note.wav key=60 ampeg_release=0.005\n"
                                     "<region> sample=damper.wav key=60 trigger=release "
                                     "rt_decay=6\n"));
    const auto folder = scratch.folder.getChildFile("imported");
    TestBundle bundle;
    auto loaded = importedInto(bundle, library.getChildFile("piano.sfz"), folder);
    ASSERT_NE(nullptr, loaded.instance);
    // Held 0.1 s, then 1.1 s: the second release 6 dB quieter. Both at velocity 100.
    const int shortOff = 4800, longOn = 24000, longOff = longOn + 52800;
    const auto out =
        render(*loaded.instance, longOff + 9600,
               {{0, juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100))},
                {shortOff, juce::MidiMessage::noteOff(1, 60)},
                {longOn, juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100))},
                {longOff, juce::MidiMessage::noteOff(1, 60)}});
    const auto afterShort = rmsDb(out, shortOff + 480, shortOff + 4320);
    const auto afterLong = rmsDb(out, longOff + 480, longOff + 4320);
    EXPECT_NEAR(cents(zeroCrossingHz(out, shortOff + 480, shortOff + 4320, toneRate), 1500), 0, 30);
    EXPECT_NEAR(afterShort - afterLong, 6.0, 1.0) << afterShort << " and " << afterLong << " dB";
}
