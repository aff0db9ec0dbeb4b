#pragma once

#include <Commands.h>

#include <juce_core/juce_core.h>

namespace nusk::nusktest
{

using Run = nusk::test::CommandRun;

// A command in its own process with `environment` (NAME=value entries) added, both streams in
// `output`.
Run run(const juce::StringArray& command, const juce::StringArray& environment = {},
        int timeoutMs = 120000);

// The built nusk command with `arguments`.
Run nusk(const juce::StringArray& arguments, const juce::StringArray& environment = {},
         int timeoutMs = 120000);

// `first` followed by `then`.
juce::StringArray joined(juce::StringArray first, const juce::StringArray& then);

// Two short tones named for their notes, C4.wav and G4.wav: a library as small as a library gets.
void writeTwoToneLibrary(const juce::File& folder);

} // namespace nusk::nusktest
