#pragma once

#include "Check.h"

#include <iosfwd>

namespace nusk::check
{

// The report for a person: the instrument, slot by slot, then every problem and note.
void printReport(const Report& report, const juce::StringArray& plots, std::ostream& out);

// The same report for scripts, one JSON object.
juce::var reportJson(const Report& report, const juce::StringArray& plots);

// A median pitch as a note name with its deviation in cents: "D3 +12 ct".
juce::String pitchName(double note);

} // namespace nusk::check
