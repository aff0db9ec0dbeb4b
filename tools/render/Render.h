#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>
#include <optional>

namespace nusk::render
{

// What to play through which plug-in, and what to write; the command line fills it.
struct Options
{
    juce::File bundle;
    std::optional<juce::File> midi; // without it, the demo phrase
    juce::File output;
    double sampleRate = 48000.0;
    int blockSize = 512;
    int bits = 32;
    std::optional<juce::File> state;
    std::optional<juce::File> saveState;
    // Parameter texts by ID, set in the order of settingOrder (a later --set of an ID wins).
    juce::StringPairArray settings;
    juce::StringArray settingOrder;
    double maxTail = 120.0;
    std::optional<juce::File> snapshot;
};

// The bundle this build made: what plays when no other is given.
juce::File defaultBundle();

// Whether text is a plain finite number, as every numeric option and parameter text must be.
bool isNumber(const juce::String& text);

// Plays and writes as `options` say. Prints one summary line to `out` (and one for a snapshot), or
// one error line to `err` starting with `program`; returns the process exit status: 0 done, 1 when
// something could not be read, loaded or written, 2 when a --set names no parameter or value of
// the plug-in.
int run(const Options& options, const juce::String& program, std::ostream& out, std::ostream& err);

} // namespace nusk::render
