// Libraries the importer turned into instruments whose notes follow the key, in a copy of the
// built plug-in played through JUCE's VST3 hosting: an SFZ with a sustain loop, a release and a
// piano's decaying envelope over its recording's own loop, and a SoundFont string preset. Both
// also bend with the pitch wheel and follow an expression curve as their formats say, and a small
// font's own modulators set its bend range and turn its volume controller off.
#include "PluginHost.h"
#include "SoundFontWriter.h"
#include "TestBundle.h"
#include "TestFiles.h"
#include "Tones.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nusk::test;

namespace
{

constexpr int second = 48000;

std::vector<float> sine(double hz, double seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * second));
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        const auto attack = std::min(1.0, static_cast<double>(i) / (0.05 * second));
        samples[i] = static_cast<float>(
            0.4 * attack *
            std::sin(juce::MathConstants<double>::twoPi * hz * static_cast<double>(i) / second));
    }
    return samples;
}

// A WAV whose smpl chunk loops frames `loopStart` to `loopLast`, both played.
bool writeLoopedWav(const juce::File& file, const std::vector<float>& samples, int loopStart,
                    int loopLast)
{
    juce::StringPairArray metadata;
    metadata.set("NumSampleLoops", "1");
    metadata.set("Loop0Type", "0");
    metadata.set("Loop0Start", juce::String(loopStart));
    metadata.set("Loop0End", juce::String(loopLast));
    file.getParentDirectory().createDirectory();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), second, 1, 16, metadata, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    const float* channels[] = {samples.data()};
    return writer->writeFromFloatArrays(channels, 1, static_cast<int>(samples.size()));
}

// Imports `source` with the tool and loads the instrument it wrote; `entries` gets the entries of
// its manifest that carry note-off keys.
LoadedPlugin importAndLoad(const ScratchFolder& scratch, const TestBundle& bundle,
                           juce::StringArray arguments, juce::var& entries)
{
    const auto folder = scratch.folder.getChildFile("imported");
    arguments.insert(0, NUSK_IMPORT_PATH);
    arguments.add(folder.getFullPathName());
    juce::ChildProcess import;
    if (!import.start(arguments))
        return {};
    const auto said = import.readAllProcessOutput();
    EXPECT_EQ(0u, import.getExitCode()) << said;
    // A slot's note-off keys, or each of its recordings' where it holds many.
    juce::Array<juce::var> noteOffs;
    const auto manifest = juce::JSON::parse(folder.getChildFile("instrument.json"));
    for (const auto& slot : *manifest["samples"].getArray())
        if (const auto* recordings = slot["recordings"].getArray())
            noteOffs.addArray(*recordings);
        else
            noteOffs.add(slot);
    entries = noteOffs;
    bundle.resources().deleteRecursively();
    folder.copyDirectoryTo(bundle.resources());
    return load(bundle);
}

float level(const juce::AudioBuffer<float>& out, double at)
{
    return out.getRMSLevel(0, static_cast<int>(at * second), second / 10);
}

float peakAfter(const juce::AudioBuffer<float>& out, double from, double seconds)
{
    return out.getMagnitude(static_cast<int>(from * second), static_cast<int>(seconds * second));
}

} // namespace

TEST(ImportedNoteOff, AnSfzHoldsItsLoopDecaysAsItsEnvelopeSaysAndStopsWithinItsRelease)
{
    ScratchFolder scratch;
    const auto library = scratch.folder.getChildFile("library");
    // Strings loop their second second while held; the piano loops its last half second under a
    // 15 s decay to silence.
    ASSERT_TRUE(writeWav(library.getChildFile("strings.wav"), second, {sine(noteHz(57), 2)}, 16));
    ASSERT_TRUE(writeLoopedWav(library.getChildFile("piano.wav"), sine(noteHz(69), 3),
                               5 * second / 2, 3 * second - 1));
    ASSERT_TRUE(library.getChildFile("inst.sfz")
                    .replaceWithText("<region> sample=strings.wav lokey=0 hikey=64 "
                                     "pitch_keycenter=57 loop_mode=loop_sustain loop_start=48000 "
                                     "loop_end=95999 ampeg_release=0.3\n"
                                     "<region> sample=piano.wav lokey=65 hikey=127 "
                                     "pitch_keycenter=69 ampeg_decay=15 ampeg_sustain=0 "
                                     "ampeg_release=0.5\n"));
    TestBundle bundle;
    juce::var entries;
    auto loaded = importAndLoad(scratch, bundle,
                                {library.getChildFile("inst.sfz").getFullPathName()}, entries);
    ASSERT_NE(nullptr, loaded.instance);
    ASSERT_EQ(2, entries.size());
    EXPECT_EQ(juce::String("sustain"), entries[0]["loopMode"].toString());
    EXPECT_FALSE(entries[1].hasProperty("loop")); // played out under its decay

    const auto on = [](double at, int note) {
        return TimedMidi{static_cast<int>(at * second), juce::MidiMessage::noteOn(1, note, 0.8f)};
    };
    const auto off = [](double at, int note) {
        return TimedMidi{static_cast<int>(at * second), juce::MidiMessage::noteOff(1, note)};
    };
    const auto pedal = [](double at, int value)
    {
        return TimedMidi{static_cast<int>(at * second),
                         juce::MidiMessage::controllerEvent(1, 64, value)};
    };
    const auto out = render(*loaded.instance, 48 * second,
                            {on(0, 57), off(20, 57), on(21, 69), off(41, 69), pedal(42, 127),
                             on(42, 57), off(43, 57), pedal(46, 0)});

    // Held 20 s, the strings still sound at 19 s, at their level; let go, silent within 0.3 s.
    EXPECT_GT(level(out, 19), 0.7f * level(out, 1));
    EXPECT_EQ(0.0f, peakAfter(out, 20.35, 0.6));
    // The piano dies away as its envelope falls, 90 dB over 15 s, and has ended by then.
    const auto db = [&](double at) { return 20 * std::log10(level(out, 21 + at)); };
    EXPECT_NEAR(db(5) - db(1), -90.0 * 4 / 15, 3.0);
    EXPECT_NEAR(db(9) - db(1), -90.0 * 8 / 15, 3.0);
    EXPECT_EQ(0.0f, peakAfter(out, 36.1, 4.8));
    // Let go under the pedal, the strings ring on until the pedal lifts, then stop.
    EXPECT_GT(level(out, 45.5), 0.7f * level(out, 42.5));
    EXPECT_EQ(0.0f, peakAfter(out, 46.35, 1.5));
}

TEST(ImportedNoteOff, ASoundFontStringNoteSoundsWhileHeldAndEndsWithThePresetsRelease)
{
    const juce::File font("/usr/share/sounds/sf2/TimGM6mb.sf2");
    if (!font.existsAsFile())
        GTEST_SKIP() << "TimGM6mb.sf2 not installed";
    ScratchFolder scratch;
    TestBundle bundle;
    juce::var entries;
    // General MIDI's program 49, String Ensemble 1.
    auto loaded = importAndLoad(
        scratch, bundle, {font.getFullPathName(), "--preset", "0:48", "--roots", "60"}, entries);
    ASSERT_NE(nullptr, loaded.instance);
    ASSERT_EQ(1, entries.size());
    EXPECT_EQ(juce::String("sustain"), entries[0]["loopMode"].toString());
    const auto release = static_cast<double>(entries[0]["release"]);
    ASSERT_GT(release, 0.0);
    ASSERT_LT(release, 10.0);

    const auto out = render(*loaded.instance, 24 * second,
                            {{0, juce::MidiMessage::noteOn(1, 60, 0.8f)},
                             {20 * second, juce::MidiMessage::noteOff(1, 60)}});
    EXPECT_GT(level(out, 19), 0.3f * level(out, 2));
    EXPECT_GT(level(out, 19), 1e-3f);
    EXPECT_EQ(0.0f, peakAfter(out, 20 + std::max(release, 0.2) + 0.05, 0.5));
}

namespace
{

// The pitch ratio and level from one stretch of a held note to another, from their fundamentals
// and their loudness.
struct Change
{
    double ratio;
    double gain;
};

Change changeBetween(const juce::AudioBuffer<float>& before, const juce::AudioBuffer<float>& after,
                     double from, double to)
{
    const auto hz = [&](const juce::AudioBuffer<float>& out, double at)
    {
        const int start = static_cast<int>(at * second);
        return fundamentalHz(out, start, second / 4, second);
    };
    const Change change{hz(after, to) / hz(before, from),
                        static_cast<double>(level(after, to)) / level(before, from)};
    // The figures, in the test's XML report.
    const auto name = juce::String(from) + "-" + juce::String(to) + "s";
    ::testing::Test::RecordProperty((name + " ratio").toStdString(),
                                    juce::String(change.ratio, 4).toStdString());
    ::testing::Test::RecordProperty((name + " gain").toStdString(),
                                    juce::String(change.gain, 4).toStdString());
    return change;
}

// Within one render, from one time to a later one.
Change changeBetween(const juce::AudioBuffer<float>& out, double from, double to)
{
    return changeBetween(out, out, from, to);
}

// Between two renders at the same time.
Change changeBetween(const juce::AudioBuffer<float>& alone, const juce::AudioBuffer<float>& played,
                     double at)
{
    return changeBetween(alone, played, at, at);
}

TimedMidi at(double seconds, const juce::MidiMessage& message)
{
    return {static_cast<int>(seconds * second), message};
}

} // namespace

TEST(ImportedNoteOff, AnSfzBendsByItsBendUpAndFollowsExpression)
{
    ScratchFolder scratch;
    const auto library = scratch.folder.getChildFile("library");
    ASSERT_TRUE(writeWav(library.getChildFile("strings.wav"), second, {sine(noteHz(57), 4)}, 16));
    ASSERT_TRUE(library.getChildFile("inst.sfz")
                    .replaceWithText("<global> bend_up=1200 bend_down=-1200\n"
                                     "<region> sample=strings.wav pitch_keycenter=57 "
                                     "loop_mode=loop_sustain loop_start=48000 loop_end=191999\n"));
    TestBundle bundle;
    juce::var entries;
    auto loaded = importAndLoad(scratch, bundle,
                                {library.getChildFile("inst.sfz").getFullPathName()}, entries);
    ASSERT_NE(nullptr, loaded.instance);
    const auto out = render(*loaded.instance, 8 * second,
                            {at(0, juce::MidiMessage::noteOn(1, 57, 0.8f)),
                             at(2, juce::MidiMessage::pitchWheel(1, 16383)),
                             at(4, juce::MidiMessage::controllerEvent(1, 11, 64)),
                             at(6, juce::MidiMessage::pitchWheel(1, 0))});
    const auto up = changeBetween(out, 1.2, 3.2);
    EXPECT_NEAR(2.0, up.ratio, 2e-3);
    EXPECT_NEAR(1.0, up.gain, 0.02);
    const auto softer = changeBetween(out, 3.2, 5.2);
    EXPECT_NEAR(1.0, softer.ratio, 2e-3);
    EXPECT_NEAR(std::pow(64.0 / 127.0, 2), softer.gain, 0.01);
    EXPECT_NEAR(0.25, changeBetween(out, 5.2, 7.2).ratio, 1e-3);
}

TEST(ImportedNoteOff, ASoundFontStringBendsTwoSemitonesAndFollowsExpression)
{
    const juce::File font("/usr/share/sounds/sf2/TimGM6mb.sf2");
    if (!font.existsAsFile())
        GTEST_SKIP() << "TimGM6mb.sf2 not installed";
    ScratchFolder scratch;
    TestBundle bundle;
    juce::var entries;
    auto loaded = importAndLoad(
        scratch, bundle, {font.getFullPathName(), "--preset", "0:48", "--roots", "60"}, entries);
    ASSERT_NE(nullptr, loaded.instance);
    // Against the same note played alone, and bent alone: the rendered strings swell and fade on
    // their own, and a bent note reads through its recording faster.
    const auto note = at(0, juce::MidiMessage::noteOn(1, 60, 0.8f));
    const auto wheel = at(4, juce::MidiMessage::pitchWheel(1, 16383));
    const auto played = render(*loaded.instance, 12 * second,
                               {note, wheel, at(7, juce::MidiMessage::controllerEvent(1, 11, 64))});
    const auto alone = render(*loaded.instance, 12 * second, {note});
    const auto bentAlone = render(*loaded.instance, 12 * second, {note, wheel});
    EXPECT_NEAR(std::pow(2.0, 2.0 / 12.0), changeBetween(alone, played, 5.5).ratio, 0.01);
    const auto softer = changeBetween(bentAlone, played, 8.5);
    EXPECT_NEAR(1.0, softer.ratio, 0.002);
    EXPECT_NEAR(std::pow(64.0 / 127.0, 2), softer.gain, 0.005);
}

// A font's own modulators, as the importer reads them, played: the preset's bend adds to the
// default's two semitones, the instrument turns CC7 off, and CC11 keeps its default.
TEST(ImportedNoteOff, ASoundFontsOwnModulatorsSetTheBendAndTurnVolumeOff)
{
    using namespace nusk::test::sf2;
    TestFont font;
    font.samples = {{"A4", 100, 69}};
    font.instruments = {{{{genSampleModes, 1}, {genSampleId, 0}}}};
    constexpr int cc7 = 0x587, pitchWheel = 0x20e, sensitivity = 0x10;
    constexpr int initialAttenuation = 48, initialPitch = 59;
    font.instrumentModulators = {{{{cc7, initialAttenuation, 0}}}};
    font.presets = {
        {"Mods", 0, 0, {{{genInstrument, 0}}}, {{{pitchWheel, initialPitch, 12700, sensitivity}}}}};
    ScratchFolder scratch;
    const auto file = writeFont(scratch.folder, font.bytes(), "mods.sf2");
    TestBundle bundle;
    juce::var entries;
    auto loaded =
        importAndLoad(scratch, bundle, {file.getFullPathName(), "--roots", "69"}, entries);
    ASSERT_NE(nullptr, loaded.instance);
    const auto out = render(*loaded.instance, 8 * second,
                            {at(0, juce::MidiMessage::noteOn(1, 69, 0.8f)),
                             at(2, juce::MidiMessage::pitchWheel(1, 16383)),
                             at(4, juce::MidiMessage::controllerEvent(1, 7, 0)),
                             at(6, juce::MidiMessage::controllerEvent(1, 11, 64))});
    EXPECT_NEAR(std::pow(2.0, 4.0 / 12.0), changeBetween(out, 1.2, 3.2).ratio, 2e-3);
    const auto volumeDown = changeBetween(out, 3.2, 5.2);
    EXPECT_NEAR(1.0, volumeDown.ratio, 2e-3);
    EXPECT_NEAR(1.0, volumeDown.gain, 0.02);
    EXPECT_NEAR(std::pow(64.0 / 127.0, 2), changeBetween(out, 5.2, 7.2).gain, 0.01);
}
