#pragma once

#include "Inline.h"
#include "Sample.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace nusk
{

// The one read a voice makes of its recording: linear interpolation between two frames. Anything
// outside 0..bound - 1 reads as silence, so a read head never strays into the next segment or past
// the recording; bound is at most the recording's frameCount.
NUSK_INLINE std::pair<double, double> readFrame(const Sample& x, double p, int32_t bound)
{
    if (!(p >= 0 && p < bound))
        return {0.0, 0.0};
    const auto i0 = static_cast<int32_t>(p);
    const int32_t i1 = std::min(i0 + 1, bound - 1);
    const double f = static_cast<float>(p - i0);
    // Every voice reads two streams, more than the hardware prefetcher follows: ask for the cache
    // line this many frames ahead of the read head.
#if defined(__GNUC__)
    constexpr int32_t prefetchFrames = 32;
    const auto ahead = static_cast<std::size_t>(std::min(i0 + prefetchFrames, bound - 1));
    __builtin_prefetch(x.left.data() + ahead);
    __builtin_prefetch(x.right.data() + ahead);
#endif
    const auto first = static_cast<std::size_t>(i0);
    const auto second = static_cast<std::size_t>(i1);
    const double l0 = x.left[first];
    const double r0 = x.right[first];
    return {l0 + f * (x.left[second] - l0), r0 + f * (x.right[second] - r0)};
}

} // namespace nusk
