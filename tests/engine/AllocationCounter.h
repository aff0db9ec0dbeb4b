#pragma once

#include <cstddef>

namespace nusk::test
{

// Counts the heap allocations made on the calling thread while it exists. The test binary
// replaces the global operator new and delete (AllocationCounter.cpp) so that every allocation
// through them is seen; use it to show that an audio-thread path never allocates.
class AllocationCounter
{
public:
    AllocationCounter();

    // Allocations and deallocations on this thread since construction.
    std::size_t allocations() const;
    std::size_t deallocations() const;

private:
    std::size_t allocationsAtStart;
    std::size_t deallocationsAtStart;
};

} // namespace nusk::test
