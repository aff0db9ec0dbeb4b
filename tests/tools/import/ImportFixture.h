#pragma once

#include "TestFiles.h"
#include "Tones.h"

#include <library/Library.h>

#include <vector>

namespace nusk::importtest
{

using nusk::test::ScratchFolder;

// A sine of `hz` with a short attack and a slow decay, as a pitched note might sound.
std::vector<float> tone(double hz, double sampleRate, double seconds, float level = 0.5f);

// A region of a library under /library that plays `file` over the keys `loKey`..`hiKey` from
// `root`, at the velocities `loVel`..`hiVel`.
nusk::import::Region region(const juce::String& file, int loKey, int hiKey, int root, int loVel = 1,
                            int hiVel = 127);

// Writes `text` into `file`, creating its folder.
void writeText(const juce::File& file, const juce::String& text);

// A mono WAV of `tone(hz)`; `channels` copies of it.
void writeTone(const juce::File& file, double hz, double sampleRate = 48000, double seconds = 0.5,
               int channels = 1, int bits = 16);

// A 0.2 s mono WAV of `tone(294)` at 48 kHz with a smpl chunk: the recording's own root when
// `unityNote` is 0 or more, and when `looped` one loop over frames 1000 to 5000 (both played).
void writeSmplTone(const juce::File& file, int unityNote, bool looped);

// One run of the import tool as a maker runs it.
struct ImportRun
{
    int status = -1;
    juce::String output; // stdout only: the report, or the JSON object with --json
    juce::String errors; // stderr: progress and the error message
    juce::var json;      // the report parsed, when --json was given
};

ImportRun runImport(const juce::StringArray& arguments);

using nusk::test::noteHz;

} // namespace nusk::importtest
