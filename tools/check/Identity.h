#pragma once

#include <juce_core/juce_core.h>

namespace nusk::check
{

// The identity an instrument's source folder builds with: its identity.json read with the rules of
// the configure step (plugin/Identity.cmake), whose messages the checker repeats word for word.
struct Identity
{
    bool fromFile = false; // false: the folder holds no identity.json and builds the default
    juce::String name = "Vorrel Tamsk";
    juce::String pluginCode = "Vnsk";
    juce::String bundleId = "example.plonkett.nusk.engine";
    juce::String productPageHost = "plonkett.example";
    // What stops the configure step, as it says it after the file's path; empty when usable.
    juce::String problem;
};

Identity readIdentity(const juce::File& folder);

} // namespace nusk::check
