#pragma once

#include <juce_core/juce_core.h>

#include <string>

// What every subcommand shares: its exit statuses, the one way it refuses its arguments, and how a
// path on the command line is read.
namespace nusk::cli
{

constexpr int done = 0;     // done, or nothing to report
constexpr int failed = 1;   // the work failed, or found problems
constexpr int badUsage = 2; // the arguments ask for something the command cannot do

// Thrown while the arguments are turned into a command's options: the parser prints the message
// on one line, then where --help is, and ends with badUsage.
struct UsageError
{
    juce::String message;
};

// Relative paths are taken from the current folder, as a shell user expects.
inline juce::File fileArgument(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

inline juce::File fileArgument(const std::string& path)
{
    return fileArgument(juce::String::fromUTF8(path.c_str()));
}

} // namespace nusk::cli
