#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <BundleCopy.h>

#include <vector>

namespace nusk::test
{

// A private copy of the built plug-in bundle with a Resources folder the test writes. Every copy
// lives at its own path, so the loader sees a fresh binary that reads exactly these files.
class TestBundle
{
public:
    // An empty Resources folder; withoutResources leaves the folder out altogether. The binary
    // comes from `source`, the build's own instrument unless another instrument's bundle is given.
    explicit TestBundle(bool withResources = true);
    explicit TestBundle(const juce::File& source, bool withResources = true);

    TestBundle(const TestBundle&) = delete;
    TestBundle& operator=(const TestBundle&) = delete;

    juce::File bundle() const { return copy.bundle(); }
    juce::File resources() const { return copy.resources(); }
    juce::File binary() const { return copy.binary(); }

    void writeManifest(const juce::String& json) const;
    void writeResource(const juce::String& relativePath, const juce::String& text) const;
    // Writes samples/NNN.wav as WAVE (32 bits: float): one channel per entry of `channels`.
    void writeSample(int slot, double sampleRate, const std::vector<std::vector<float>>& channels,
                     int bitsPerSample = 32) const;

private:
    hosting::BundleCopy copy;
};

// The bundle the build produced, untouched.
juce::File builtBundle();

// A manifest "samples" array of `count` entries named by `name(i)`.
juce::String manifestWithSamples(const juce::StringArray& names,
                                 const juce::String& extraKeys = {});

} // namespace nusk::test
