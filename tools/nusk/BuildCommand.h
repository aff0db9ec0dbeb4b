#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

// nusk build: checks an instrument folder, builds it alone in every format in the build tree, and
// on request installs it into the home folder and packages it. The steps are the shell's
// (tools/nusk/build-steps.sh): CMake, dpkg and the home installer are programs run in a row.
namespace nusk::cli
{

struct BuildArguments
{
    std::string folder;
    std::optional<std::string> buildDir, package, maintainer;
    bool strict = false;
    bool install = false;
};

// The usage text after "usage: PROGRAM ".
extern const char* const buildUsage;

struct BuildOptions
{
    juce::File folder;
    juce::File buildTree;
    bool strict = false;
    bool install = false;
    std::optional<juce::File> packageFolder;
    juce::String maintainer; // empty: from the environment or the family's maker
};

// Refuses (UsageError) a maintainer that is not "NAME <ADDRESS>".
BuildOptions buildOptions(const BuildArguments& arguments);

// Runs the steps in this process's place (it does not return unless they cannot start).
int buildInstrument(const BuildOptions& options, const juce::String& program);

} // namespace nusk::cli
