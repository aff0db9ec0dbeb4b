#pragma once

#include "ToolRun.h"

#include <vector>

namespace nusk::tooltest
{

// A Resources folder a test writes for the check tool. It starts with the demo instrument's texts
// and pictures, so a test only writes what its case is about.
class InstrumentFolder
{
public:
    InstrumentFolder();

    juce::File resources() const { return scratch.folder.getChildFile("Resources"); }

    void write(const juce::String& relativePath, const juce::String& text) const;
    void writeJson(const juce::String& relativePath, const juce::var& value) const;
    // samples/NNN.wav as WAVE, one channel per entry of `channels`.
    void writeSample(int slot, double sampleRate, const std::vector<std::vector<float>>& channels,
                     int bitsPerSample = 32) const;
    void writeSample(const juce::String& fileName, double sampleRate,
                     const std::vector<std::vector<float>>& channels, int bitsPerSample = 32) const;

private:
    ScratchFolder scratch;
};

// One run of the check tool with --json, its report parsed.
struct Checked
{
    int status = -1;
    juce::String output;
    juce::var report;

    // Findings at `where` (exactly) whose message contains `text`; problems unless `problem` is
    // false.
    int count(const juce::String& where, const juce::String& text, bool problem = true) const;
    juce::var slot(int index) const { return report["slots"][index]; }
    // Every finding, one a line, for failure messages.
    juce::String findings() const;
};

Checked check(const juce::File& path, const juce::StringArray& extraArguments = {});

std::vector<float> sine(int frames, double frequency, double sampleRate, float level = 0.5f);

} // namespace nusk::tooltest
