#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The one command line of every maker's tool: `nusk SUBCOMMAND ...`, and the old commands, which
// are this parser with their subcommand fixed.
namespace nusk::cli
{

enum class Subcommand
{
    import,
    check,
    render,
    build,
    create, // `nusk new`
};

struct Entry
{
    juce::String program = "nusk";  // how messages and usage texts name the command
    std::optional<Subcommand> only; // the old commands: that subcommand, without its word
};

// Parses argv and runs the subcommand; returns the process exit status (0, 1, 2).
int run(int argc, char** argv, const Entry& entry);

} // namespace nusk::cli
