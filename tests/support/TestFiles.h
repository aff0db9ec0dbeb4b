#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace nusk::test
{

// Writes a WAVE file with one channel per entry of `channels` (32 bits: float). False when the
// file cannot be written.
bool writeWav(const juce::File& file, double sampleRate,
              const std::vector<std::vector<float>>& channels, int bitsPerSample = 32);

// A WAV file read back whole, as floats, with the sample width it was written at.
struct ReadWav
{
    double sampleRate = 0.0;
    int bits = 0;
    juce::AudioBuffer<float> audio;
};

// An empty buffer when the file cannot be read as WAVE.
ReadWav readWav(const juce::File& file);

// The Resources folder of a bundle-shaped folder around the running binary: binaries that link
// the plug-in's code directly sit in Contents/<platform>/, where the processor looks two levels up.
juce::File resourcesBesideBinary();

// A folder of its own under the system's temporary folder, removed with the object.
struct ScratchFolder
{
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    juce::File folder;
};

} // namespace nusk::test
