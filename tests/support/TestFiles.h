#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace nusk::test
{

// Writes a WAVE file with one channel per entry of `channels` (32 bits: float). False when the
// file cannot be written.
bool writeWav(const juce::File& file, double sampleRate,
              const std::vector<std::vector<float>>& channels, int bitsPerSample = 32);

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
