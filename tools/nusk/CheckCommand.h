#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>
#include <optional>

// nusk check: tells an instrument maker what the plug-in will do with their Resources folder.
namespace nusk::cli
{

struct CheckOptions
{
    juce::File instrument; // a Resources folder or a built .vst3 bundle
    bool json = false;
    std::optional<juce::File> plotFolder;
};

// The usage text after "usage: PROGRAM ".
extern const char* const checkUsage;

// Refuses (UsageError) an instrument path that is no folder.
void checkArguments(const CheckOptions& options);

// Prints the report to `out`; returns done when everything loads as written, failed when
// something will be ignored or rejected, badUsage when the plots cannot be written.
int checkInstrument(const CheckOptions& options, const juce::String& program, std::ostream& out,
                    std::ostream& err);

} // namespace nusk::cli
