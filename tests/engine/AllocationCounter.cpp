/*
 * Counts heap use through operator new and delete, thread by thread. The operators pass through a
 * few helpers over malloc, posix_memalign and free, which raise two thread-local totals. An
 * AllocationCounter notes the totals when it is made and reports the growth since, so it has to be
 * read on the thread that made it. Direct calls to malloc or free go uncounted.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// The one replacement of the global allocation functions in the engine test binary. Each thread
// keeps its own counts, so a counter sees only the code it watches.

namespace
{

// Set to zero at compile time, so operator new can use it at any moment without running an
// initialiser.
thread_local std::size_t allocationCount = 0;
thread_local std::size_t deallocationCount = 0;

// Counts the attempt, even if malloc then fails. Size 0 becomes 1 because malloc(0) may return
// null, which callers would take for a failure.
void* allocate(std::size_t size)
{
    ++allocationCount;
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    ++allocationCount;
    const auto align = static_cast<std::size_t>(alignment);
    void* p = nullptr;
    // posix_memalign rejects alignments below the size of a pointer, so 4 becomes 8 on a 64-bit
    // system.
    if (posix_memalign(&p, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) !=
        0)
        return nullptr;
    return p;
}

// Deleting null is legal and frees nothing, so it is not counted. free also accepts memory from
// posix_memalign, so one function serves both kinds.
void deallocate(void* p) noexcept
{
    if (p == nullptr)
        return;
    ++deallocationCount;
    std::free(p);
}

void* allocateOrThrow(std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment)
{
    if (void* p = allocateAligned(size, alignment))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return allocateOrThrow(size);
}
// Calls allocate directly, since an exception leaving a noexcept function would end the program;
// the caller gets null instead.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, alignment);
}

void operator delete(void* p) noexcept
{
    deallocate(p);
}
void operator delete[](void* p) noexcept
{
    deallocate(p);
}
// The size goes unused, as free needs only the pointer.
void operator delete(void* p, std::size_t) noexcept
{
    deallocate(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    deallocate(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    deallocate(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    deallocate(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    deallocate(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    deallocate(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    deallocate(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    deallocate(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    deallocate(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    deallocate(p);
}

namespace nusk::test
{

AllocationCounter::AllocationCounter()
    : allocationsAtStart(allocationCount), deallocationsAtStart(deallocationCount)
{
}

// Nothing is reset, so counters can nest: one made at total 7 reports 3 when the total is 10,
// whatever others were made between.
std::size_t AllocationCounter::allocations() const
{
    return allocationCount - allocationsAtStart;
}

std::size_t AllocationCounter::deallocations() const
{
    return deallocationCount - deallocationsAtStart;
}

} // namespace nusk::test
