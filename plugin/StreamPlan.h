#pragma once

#include "InstrumentDescription.h"
#include "InstrumentRules.h"
#include "LibraryLoader.h"

#include <cstdint>
#include <vector>

namespace vorrel
{

// Frames of a streamed recording kept in memory: a note starts from them at once, and they last
// while the reader brings the rest (8192 frames: 170 ms at 48 kHz at the recording's own speed,
// 43 ms two octaves up).
constexpr std::int32_t headFrames = 8192;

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

StreamPlan planStreaming(const InstrumentDescription& instrument, const Recordings& samples,
                         const LoadedLibrary& library);

} // namespace vorrel
