// The render tool run as a user runs it: bad input ends with one clear line and a non-zero status
// and leaves no output file; the demo phrase renders through the demo instrument.
#include "DemoPhrase.h"
#include "StreamedInstrument.h"
#include "ToolRun.h"

#include <Hosting.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace nusk::tooltest;

namespace
{

struct ErrorCase
{
    const char* what;
    juce::StringArray arguments; // "@" stands for the scratch folder
    const char* message;
    int status;
};

juce::StringArray inFolder(juce::StringArray arguments, const juce::File& folder)
{
    for (auto& argument : arguments)
        argument = argument.replace("@", folder.getFullPathName());
    return arguments;
}

// The frequency whose period best repeats in `frames` frames from `start`, searched between `low`
// and `high` Hz (a range narrower than an octave, so that harmonics cannot win).
double pitchAt(const juce::AudioBuffer<float>& audio, double sampleRate, int start, int frames,
               double low, double high)
{
    const auto* left = audio.getReadPointer(0);
    const auto* right = audio.getReadPointer(1);
    std::vector<double> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[static_cast<size_t>(i)] = 0.5 * (left[start + i] + right[start + i]);

    const int shortest = static_cast<int>(sampleRate / high),
              longest = static_cast<int>(sampleRate / low) + 1;
    std::vector<double> correlation(static_cast<size_t>(longest + 2), 0.0);
    for (int lag = shortest - 1; lag <= longest + 1; ++lag)
    {
        double sum = 0.0, energy = 0.0;
        for (int i = 0; i + lag < frames; ++i)
        {
            sum += x[static_cast<size_t>(i)] * x[static_cast<size_t>(i + lag)];
            energy += x[static_cast<size_t>(i)] * x[static_cast<size_t>(i)];
        }
        correlation[static_cast<size_t>(lag)] = energy > 0.0 ? sum / energy : 0.0;
    }
    int best = shortest;
    for (int lag = shortest; lag <= longest; ++lag)
        if (correlation[static_cast<size_t>(lag)] > correlation[static_cast<size_t>(best)])
            best = lag;
    // A parabola through the peak and its neighbours places it between whole lags.
    const auto a = correlation[static_cast<size_t>(best - 1)],
               b = correlation[static_cast<size_t>(best)],
               c = correlation[static_cast<size_t>(best + 1)];
    const auto offset = (a - 2.0 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2.0 * b + c) : 0.0;
    return sampleRate / (best + offset);
}

double reportedDemoTail(double sampleRate)
{
    auto loaded = nusk::hosting::load(builtBundle(), sampleRate, 512);
    if (loaded.instance == nullptr)
        return -1.0;
    loaded.instance->prepareToPlay(sampleRate, 512);
    const auto tail = loaded.instance->getTailLengthSeconds();
    loaded.instance->releaseResources();
    return tail;
}

} // namespace

TEST(RenderTool, BadInputEndsWithOneLineAndNoOutputFile)
{
    ScratchFolder scratch;
    scratch.folder.getChildFile("Empty.vst3").createDirectory();
    scratch.folder.getChildFile("notes.txt").replaceWithText("not a MIDI file\n");
    scratch.folder.getChildFile("header-only.mid").replaceWithData("MThd\0\0\0\6", 8);

    const std::vector<ErrorCase> cases{
        {"missing bundle", {"--bundle", "@/Missing.vst3"}, "no VST3 bundle at", 1},
        {"folder that is no plug-in", {"--bundle", "@/Empty.vst3"}, "is not a VST3 plug-in", 1},
        {"effect, not an instrument",
         {"--bundle", NUSK_EFFECT_BUNDLE_PATH},
         "holds no instrument",
         1},
        {"unknown parameter ID", {"--set", "nosuch=1"}, "no parameter with the ID 'nosuch'", 2},
        {"parameter value that is no number",
         {"--set", "0_gain=loud"},
         "'0_gain' wants a number",
         2},
        {"choice out of range", {"--set", "sample=99"}, "'sample' has choices 0 to", 2},
        {"setting without a value", {"--set", "0_gain"}, "--set wants ID=VALUE", 2},
        {"text file as MIDI", {"@/notes.txt"}, "as a standard MIDI file", 1},
        {"truncated MIDI file", {"@/header-only.mid"}, "as a standard MIDI file", 1},
        {"missing MIDI file", {"@/missing.mid"}, "as a standard MIDI file", 1},
        {"missing state file", {"--state", "@/missing.state"}, "cannot read state file", 1},
        {"output in a missing folder", {"--out", "@/no/such/folder/out.wav"}, "cannot write", 1},
        {"output onto a folder", {"--out", "@"}, "it is a folder", 1},
        {"unknown option", {"--loud"}, "unknown option --loud", 2},
        {"rate out of range", {"--rate", "100"}, "--rate wants a number", 2},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.what);
        const auto out = scratch.folder.getChildFile("out.wav");
        auto arguments = inFolder(row.arguments, scratch.folder);
        if (!arguments.contains("--out"))
            arguments.addArray({"--out", out.getFullPathName()});

        const auto run = runRender(arguments);
        EXPECT_EQ(row.status, run.status) << run.output;
        EXPECT_TRUE(run.output.startsWith("render: ")) << run.output;
        EXPECT_TRUE(run.output.contains(row.message)) << run.output;
        // Bad usage ends with a pointer to --help, on a line of its own.
        const auto message =
            run.output.upToFirstOccurrenceOf("\nTry 'render --help'", false, false);
        EXPECT_EQ(1, juce::StringArray::fromLines(message.trimEnd()).size()) << run.output;
        EXPECT_FALSE(out.exists()) << "a failed run left " << out.getFullPathName();
    }
}

TEST(RenderTool, DemoPhraseThroughTheDemoInstrument)
{
    if (!bundleHoldsDemo)
        GTEST_SKIP() << "this build bundles another instrument than resources/";
    ScratchFolder scratch;
    const auto out = scratch.folder.getChildFile("demo.wav");
    const auto run = runRender({"--out", out.getFullPathName()});
    ASSERT_EQ(0, run.status) << run.output;

    const double rate = 48000.0;
    const auto tail = reportedDemoTail(rate);
    ASSERT_GE(tail, 0.0) << "the built bundle did not load";
    ASSERT_LT(tail, 120.0) << "the demo's tail would be cut";
    EXPECT_EQ(1, juce::StringArray::fromLines(run.output.trimEnd()).size()) << run.output;
    EXPECT_TRUE(run.output.contains(juce::String(tail, 3) + " s tail")) << run.output;

    const auto wav = readWav(out);
    ASSERT_EQ(2, wav.audio.getNumChannels());
    EXPECT_EQ(rate, wav.sampleRate);
    const auto expectedFrames = std::ceil((nusk::render::demoPhraseSeconds() + tail) * rate);
    EXPECT_NEAR(expectedFrames, wav.audio.getNumSamples(), 1.0);

    double peak = 0.0, sumOfSquares = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < wav.audio.getNumSamples(); ++i)
        {
            const double value = wav.audio.getSample(c, i);
            ASSERT_TRUE(std::isfinite(value)) << "channel " << c << " frame " << i;
            peak = std::max(peak, std::abs(value));
            sumOfSquares += value * value;
        }
    const auto rms = std::sqrt(sumOfSquares / (2.0 * wav.audio.getNumSamples()));
    EXPECT_GT(peak, 0.05) << "the demo is (nearly) silent";
    EXPECT_LE(peak, 1.0);
    EXPECT_GT(rms, 0.005);

    // Half a second into the closing middle C: within a quarter tone of 261.63 Hz. Earlier notes
    // still ring, so the search stays within two semitones, where none of them lies.
    const auto start = static_cast<int>((nusk::render::demoClosingNoteStart() + 0.5) * rate);
    const auto pitch = pitchAt(wav.audio, rate, start, 8192, 245.0, 280.0);
    const auto cents =
        1200.0 *
        std::log2(pitch / (440.0 * std::pow(2.0, (nusk::render::demoClosingNote - 69) / 12.0)));
    EXPECT_NEAR(0.0, cents, 50.0) << "closing note at " << pitch << " Hz";
}

// The render tool bounces offline: an instrument that streams past its memory budget waits for
// the disk, sounds bit for bit as the same instrument held whole, and the report line says what
// its disk did, read from the plug-in; an instrument held whole says nothing of a disk.
TEST(RenderTool, StreamedInstrumentReportsItsDiskAndSoundsAsHeldWhole)
{
    ScratchFolder scratch;
    const auto heldFolder = scratch.folder.getChildFile("held");
    const auto streamedFolder = scratch.folder.getChildFile("streamed");
    ASSERT_TRUE(nusk::test::streamed::writeInstrument(heldFolder, {}));
    ASSERT_TRUE(
        nusk::test::streamed::writeInstrument(streamedFolder, nusk::test::streamed::budgetKey));

    const auto render = [&](const juce::File& folder)
    {
        const auto out = scratch.folder.getChildFile(folder.getFileName() + ".wav");
        return std::pair{runRender({"--bundle", folder.getFullPathName(), "--out",
                                    out.getFullPathName(), "--max-tail", "2"}),
                         out};
    };
    const auto [held, heldWav] = render(heldFolder);
    const auto [streamed, streamedWav] = render(streamedFolder);
    ASSERT_EQ(0, held.status) << held.output;
    ASSERT_EQ(0, streamed.status) << streamed.output;

    EXPECT_FALSE(held.output.contains("disk")) << held.output;
    EXPECT_EQ(1, juce::StringArray::fromLines(streamed.output.trimEnd()).size()) << streamed.output;
    EXPECT_TRUE(streamed.output.trimEnd().endsWith(
        ", disk: 0 late frames, 0 faults (offline, waiting for the disk)"))
        << streamed.output;

    const auto a = readWav(heldWav).audio;
    const auto b = readWav(streamedWav).audio;
    ASSERT_EQ(a.getNumSamples(), b.getNumSamples());
    ASSERT_EQ(2, b.getNumChannels());
    EXPECT_GT(b.getMagnitude(0, b.getNumSamples()), 0.01f) << "the phrase sounded";
    for (int c = 0; c < 2; ++c)
        ASSERT_EQ(0, std::memcmp(a.getReadPointer(c), b.getReadPointer(c),
                                 sizeof(float) * static_cast<std::size_t>(a.getNumSamples())))
            << "channel " << c;
}

TEST(RenderTool, StateAndSettingsReachThePlugIn)
{
    if (!bundleHoldsDemo)
        GTEST_SKIP() << "this build bundles another instrument than resources/";
    // Every slot at -60 dB: what --set gives, and what a state saved after it restores.
    ScratchFolder scratch;
    const auto plain = scratch.folder.getChildFile("plain.wav");
    const auto set = scratch.folder.getChildFile("set.wav");
    const auto restored = scratch.folder.getChildFile("restored.wav");
    const auto state = scratch.folder.getChildFile("quiet.state");

    juce::StringArray quiet{"--out", set.getFullPathName(), "--save-state",
                            state.getFullPathName()};
    const auto slots =
        juce::JSON::parse(demoResources().getChildFile("instrument.json"))["samples"].size();
    ASSERT_GT(slots, 0);
    for (int slot = 0; slot < slots; ++slot)
        quiet.addArray({"--set", juce::String(slot) + "_gain=-60"});

    ASSERT_EQ(0, runRender({"--out", plain.getFullPathName()}).status);
    const auto withSet = runRender(quiet);
    ASSERT_EQ(0, withSet.status) << withSet.output;
    ASSERT_TRUE(state.existsAsFile());
    const auto withState =
        runRender({"--out", restored.getFullPathName(), "--state", state.getFullPathName()});
    ASSERT_EQ(0, withState.status) << withState.output;

    const auto level = [](const juce::File& file)
    {
        const auto wav = readWav(file);
        return wav.audio.getRMSLevel(0, 0, wav.audio.getNumSamples());
    };
    const auto plainLevel = level(plain);
    ASSERT_GT(plainLevel, 0.001f) << "the demo is silent";
    EXPECT_LT(level(set), plainLevel * 0.01f);
    EXPECT_LT(level(restored), plainLevel * 0.01f);
}

TEST(RenderTool, SnapshotIsAPictureOfTheWindow)
{
    ScratchFolder scratch;
    const auto picture = scratch.folder.getChildFile("window.png");
    const auto run = runRender({"--out", scratch.folder.getChildFile("demo.wav").getFullPathName(),
                                "--snapshot", picture.getFullPathName()});
    ASSERT_EQ(0, run.status) << run.output;
    EXPECT_EQ(2, juce::StringArray::fromLines(run.output.trimEnd()).size()) << run.output;

    const auto image = juce::ImageFileFormat::loadFrom(picture);
    ASSERT_TRUE(image.isValid()) << run.output;
    EXPECT_GE(image.getWidth(), 200);
    EXPECT_GE(image.getHeight(), 150);
}
