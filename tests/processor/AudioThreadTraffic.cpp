#include "AudioThreadTraffic.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>

extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);
}

namespace
{
thread_local bool watching = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t lockCount = 0;

void noteAllocation()
{
    if (watching)
        ++allocationCount;
}
} // namespace

extern "C"
{

    void* malloc(std::size_t size)
    {
        noteAllocation();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc(count, size);
    }

    void* realloc(void* p, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc(p, size);
    }

    int posix_memalign(void** p, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        *p = __libc_memalign(alignment, size);
        return *p == nullptr ? 12 /* ENOMEM */ : 0;
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }

    int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        using Lock = int (*)(pthread_mutex_t*);
        static const Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
        if (watching)
            ++lockCount;
        return real(mutex);
    }

} // extern "C"

namespace nusk::test
{

AudioThreadTraffic::AudioThreadTraffic()
{
    allocationCount = 0;
    lockCount = 0;
    watching = true;
}

AudioThreadTraffic::~AudioThreadTraffic()
{
    watching = false;
}

std::size_t AudioThreadTraffic::allocations() const
{
    return allocationCount;
}

std::size_t AudioThreadTraffic::locks() const
{
    return lockCount;
}

} // namespace nusk::test
