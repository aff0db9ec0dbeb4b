#pragma once

#include "InstrumentDescription.h"
#include "InstrumentRules.h"
#include "LibraryLoader.h"

#include <cstdint>
#include <vector>

namespace vorrel
{

// Which loaded recordings stream, by the instrument's "memoryBudget": when the recordings at their
// own resolution take more, every one longer than a head streams, except those that loop (a voice
// reads a loop over and over, and a streamed voice's window only moves forward). The plug-in and
// the checker both ask it.
struct StreamPlan
{
    std::vector<int> slots;        // slots whose own recording streams
    std::vector<std::size_t> pool; // the library's pool entries that stream
    std::int64_t heldBytes = 0;    // what stays in memory, streamed or not

    bool streams() const { return !slots.empty() || !pool.empty(); }
};

// How the load budget counts the instrument's recordings (HeldCounting): from the files' headers,
// whether their frames at their own resolution pass the "memoryBudget". The plug-in and the checker
// both ask it before they load.
HeldCounting heldCounting(const juce::File& resources, const InstrumentDescription& instrument);

StreamPlan planStreaming(const InstrumentDescription& instrument, const Recordings& samples,
                         const LoadedLibrary& library);

} // namespace vorrel
