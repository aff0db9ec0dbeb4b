#pragma once

#include <juce_core/juce_core.h>

namespace nusk::hosting
{

// A private copy of a built VST3 bundle's binary with a Resources folder of its own, in a temporary
// folder that goes with this object. Every copy lives at its own path, so a host loads a fresh
// binary that reads exactly the Resources given to it: how the tests write instruments and how the
// render tool plays an instrument folder without a bundle built for it.
class BundleCopy
{
public:
    // `prefix` names the temporary folder; an empty Resources folder unless withResources is false.
    BundleCopy(const juce::File& sourceBundle, const juce::String& prefix,
               bool withResources = true);
    ~BundleCopy();

    BundleCopy(const BundleCopy&) = delete;
    BundleCopy& operator=(const BundleCopy&) = delete;

    // False when the source bundle holds no binary to copy.
    bool isValid() const { return binary().existsAsFile(); }
    juce::File bundle() const { return root; }
    juce::File resources() const;
    juce::File binary() const;

private:
    juce::File root;
    juce::String binaryName;
};

} // namespace nusk::hosting
