#include "ImportFixture.h"

#include "Commands.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nusk::importtest
{

nusk::import::Region region(const juce::String& file, int loKey, int hiKey, int root, int loVel,
                            int hiVel)
{
    nusk::import::Region r;
    r.file = juce::File("/library").getChildFile(file);
    r.loKey = loKey;
    r.hiKey = hiKey;
    r.root = root;
    r.loVel = loVel;
    r.hiVel = hiVel;
    return r;
}

std::vector<float> tone(double hz, double sampleRate, double seconds, float level)
{
    const auto frames = static_cast<std::size_t>(seconds * sampleRate);
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const auto t = static_cast<double>(i) / sampleRate;
        const auto envelope = std::min(1.0, t / 0.005) * std::exp(-t / (seconds * 0.8));
        samples[i] = static_cast<float>(level * envelope *
                                        std::sin(juce::MathConstants<double>::twoPi * hz * t));
    }
    return samples;
}

void writeText(const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithText(text, false, false, "\n")) << file.getFullPathName();
}

void writeTone(const juce::File& file, double hz, double sampleRate, double seconds, int channels,
               int bits)
{
    const auto samples = tone(hz, sampleRate, seconds);
    ASSERT_TRUE(nusk::test::writeWav(
        file, sampleRate,
        std::vector<std::vector<float>>(static_cast<std::size_t>(channels), samples), bits))
        << file.getFullPathName();
}

void writeSmplTone(const juce::File& file, int unityNote, bool looped)
{
    juce::StringPairArray metadata;
    if (unityNote >= 0)
        metadata.set("MidiUnityNote", juce::String(unityNote));
    metadata.set("NumSampleLoops", looped ? "1" : "0");
    if (looped)
    {
        metadata.set("Loop0Type", "0");
        metadata.set("Loop0Start", "1000");
        metadata.set("Loop0End", "5000");
    }
    juce::WavAudioFormat wav;
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), 48000, 1, 16, metadata, 0));
    ASSERT_NE(writer, nullptr);
    stream.release();
    const auto samples = tone(294, 48000, 0.2);
    const float* channels[] = {samples.data()};
    writer->writeFromFloatArrays(channels, 1, static_cast<int>(samples.size()));
}

ImportRun runImport(const juce::StringArray& arguments)
{
    // stderr goes to a file of its own so the report on stdout stays parseable.
    ScratchFolder scratch;
    const auto errors = scratch.folder.getChildFile("stderr.txt");
    juce::StringArray command{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$NUSK_STDERR\""};
    command.add(NUSK_IMPORT_PATH);
    command.addArray(arguments);
    ImportRun run;
    setenv("NUSK_STDERR", errors.getFullPathName().toRawUTF8(), 1);
    const auto finished = nusk::test::runCommand(command, 300000, juce::ChildProcess::wantStdOut);
    run.output = finished.output;
    run.status = finished.status;
    run.errors = errors.loadFileAsString();
    if (arguments.contains("--json"))
        run.json = juce::JSON::parse(run.output);
    return run;
}

} // namespace nusk::importtest
