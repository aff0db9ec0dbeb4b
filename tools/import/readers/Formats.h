// readers/: one room per format a library comes in (sfz/, soundfont/, hydrogen/, folder/), each
// turning its source into the library/ model with every place named. Readers include only library/
// from the importer, beside the framework, the engine and the plug-in's and checker's shared
// rules; they never see the plan or the writer. This table is the one list of formats: the
// importer and its fuzz door find a source's reader here.
#pragma once

#include "library/Library.h"
#include "readers/soundfont/SoundFontReader.h"

#include <functional>
#include <optional>
#include <vector>

namespace nusk::import
{

// What the maker chose that a reader uses.
struct ReadOptions
{
    std::optional<juce::File> libraryRoot; // SFZ: the library's top folder (default: the file's)
    SoundFontOptions soundFont;            // SoundFont: the preset, its roots and rate
    std::function<void(const juce::String&)> progress; // one line per analysed file; may be empty
};

struct Format
{
    const char* name; // as the library names its format
    bool (*recognises)(const juce::File& source);
    Library (*read)(const juce::File& source, const ReadOptions& options);
    // For a format whose recordings are made only once the plan says which notes it keeps:
    // renders those regions (see renderPlannedSlots). Null where the recordings exist.
    void (*renderPlanned)(const juce::File& source, const ReadOptions& options, Library& library,
                          const std::vector<Region*>& regions);
    bool takesLibraryRoot; // ReadOptions::libraryRoot means something to it
    bool takesSoundFont;   // and ReadOptions::soundFont's preset, roots and rate
};

// Every format, in a fixed order (the fuzz door's inputs pick one by index).
const std::vector<Format>& formats();

// The format whose reader reads `source`, or null when none does.
const Format* formatOf(const juce::File& source);

} // namespace nusk::import
