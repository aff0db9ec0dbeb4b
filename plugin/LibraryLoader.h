#pragma once

// Loading the whole library: the recordings the manifest's "recordings" name, decoded into a pool
// sized at load, and the engine's tables built over them.

#include "InstrumentDescription.h"
#include "InstrumentRules.h"
#include "Library.h"

#include <cstdint>
#include <vector>

namespace vorrel
{

// What became of one recording of the extension, in manifest order (slot by slot).
struct RecordingLoad
{
    int slot = 0;
    int index = 0;            // within its slot's "recordings"
    bool pathRefused = false; // unusable description, or a link leading out of samples/
    SlotLoad load;
};

struct LoadedLibrary
{
    // The pool: one decoded recording per entry of report, never resized once filled, so the
    // library's pointers into it stay valid.
    std::vector<nusk::Sample> pool;
    std::vector<RecordingLoad> report;
    nusk::Library library;
    std::int64_t budgetUsed = 0; // after the library, the slots' own files included

    bool empty() const { return report.empty(); }
};

// Decodes every usable recording the description names, in manifest order, against the budget
// the slots' own files left (budgetUsed), and builds the tables. A recording that cannot be used
// is left out and costs nothing. Never call it on the audio thread.
void loadLibrary(const juce::File& resources, const InstrumentDescription& instrument,
                 std::int64_t budgetUsed, LoadedLibrary& loaded);

// The library recording a description gives, for a recording already decoded.
nusk::LibraryRecording libraryRecording(const RecordingDescription& description, int slot,
                                        const nusk::Sample& sample);

} // namespace vorrel
