#pragma once

#include <juce_core/juce_core.h>

namespace nusk::test
{

// One command in its own process, as a user runs it: its exit status and what it printed.
struct CommandRun
{
    int status = -1;
    juce::String output;
};

// Runs `command` and waits for it at most `timeoutMs`. `streams` says which of its streams the
// output holds (juce::ChildProcess's flags): both by default, in the order they came.
CommandRun runCommand(const juce::StringArray& command, int timeoutMs,
                      int streams = juce::ChildProcess::wantStdOut |
                                    juce::ChildProcess::wantStdErr);

} // namespace nusk::test
