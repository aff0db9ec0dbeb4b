#pragma once

#include "InstrumentDescription.h"
#include "InstrumentRules.h"
#include "LibraryLoader.h"
#include "StreamReader.h"

#include <memory>

namespace vorrel
{

// One instrument's decoded and analysed recordings, as the loader left them. Nothing changes them
// afterwards, so instances of the same instrument in one process can share them.
struct LoadedRecordings
{
    Recordings samples;
    LoadReport report;
    LoadedLibrary library; // empty for an instrument without "recordings"
    // The recordings that stream, by their stream number; empty when all are held whole.
    std::vector<StreamedRecordings::File> streamed;
};

// The slots' own files first, then the library's recordings, against one budget.
void loadAll(const juce::File& resources, const InstrumentDescription& instrument,
             LoadedRecordings& loaded);

// The recordings of the described instrument's slots, from its files in `resources`. While an
// instance holds a set loaded from these very files (same paths, sizes, modification times and
// inodes), another gets that set; otherwise the files are loaded afresh. A set is freed with its
// last holder. Loads and may wait for another thread's load: never call it on the audio thread.
std::shared_ptr<const LoadedRecordings> sharedRecordings(const juce::File& resources,
                                                         const InstrumentDescription& instrument);

} // namespace vorrel
