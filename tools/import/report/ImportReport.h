// report/: what an import tells the maker: the report, as text or JSON (ImportReport.h), and the
// key map drawn as a picture (KeyMapPlot.h). It uses library/, plan/ and write/'s results, never a
// reader.
#pragma once

#include "write/Writer.h"

#include <Check.h>

#include <iosfwd>

namespace nusk::import
{

// Everything an import did, for the report at its end.
struct Imported
{
    const Library& library;
    const Plan& plan;
    const Written& written;
    const WriteOptions& options;
    const check::Report& check; // the checker's verdict on the written folder
};

// Every kind of thing the instrument does not keep, with its count: what the planner left out,
// what writing left out and the features of the kept regions that the engine does not play. What
// the reader read and did not use is the library's own list.
LeftBehind everythingLeftBehind(const Imported& imported);

// The report for a person: the slots written, what was left behind, notes and the check's verdict.
void printImport(const Imported& imported, std::ostream& out);

// The same for tools: one JSON object.
juce::var importJson(const Imported& imported, const juce::String& plot);

} // namespace nusk::import
