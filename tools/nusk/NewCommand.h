#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>

// nusk new: a starting instrument folder with every file a maker fills, and a README.md that says
// what to fill.
namespace nusk::cli
{

// The usage text after "usage: PROGRAM ".
extern const char* const newUsage;

// Refuses (UsageError) a path that is a file or a folder with something in it.
void newArguments(const juce::File& folder);

// Writes the folder; returns done, or failed when it cannot be written.
int newInstrument(const juce::File& folder, const juce::String& program, std::ostream& out,
                  std::ostream& err);

} // namespace nusk::cli
