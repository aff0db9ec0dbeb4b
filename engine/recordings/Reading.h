#pragma once

#include "Inline.h"
#include "Sample.h"
#include "StreamWindow.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace nusk
{

// readFrame for channels of any encodings, each looked at on every read.
NUSK_INLINE std::pair<double, double> readAnyFrame(const Sample& x, double p, int32_t bound)
{
    if (!(p >= 0 && p < bound))
        return {0.0, 0.0};
    const auto i0 = static_cast<int32_t>(p);
    const int32_t i1 = std::min(i0 + 1, bound - 1);
    const double f = static_cast<float>(p - i0);
    // Every voice reads two streams, more than the hardware prefetcher follows: ask for the cache
    // line this many frames ahead of the read head.
    constexpr int32_t prefetchFrames = 32;
    const auto ahead = static_cast<std::size_t>(std::min(i0 + prefetchFrames, bound - 1));
    x.left.prefetch(ahead);
    x.right.prefetch(ahead);
    const auto [l0, l1] =
        x.left.rawPair(static_cast<std::size_t>(i0), static_cast<std::size_t>(i1));
    const auto [r0, r1] =
        x.right.rawPair(static_cast<std::size_t>(i0), static_cast<std::size_t>(i1));
    return {(l0 + f * (l1 - l0)) * x.left.scale(), (r0 + f * (r1 - r0)) * x.right.scale()};
}

#if defined(__SSE2__)
// Two adjacent 16-bit frames of each channel, widened and interpolated two lanes at a time: the
// lanes do readFrame's operations on (left, right) in double precision, so the frame is the same.
NUSK_INLINE std::pair<double, double> interpolatedPairs(const int16_t* left, const int16_t* right,
                                                        double f)
{
    int32_t leftPair = 0;
    int32_t rightPair = 0;
    std::memcpy(&leftPair, left, sizeof leftPair);
    std::memcpy(&rightPair, right, sizeof rightPair);
    // l0 r0 l1 r1 as 16-bit lanes, then each in the high half of a 32-bit lane: the frames times
    // 2^16, signed, without a shift. Every value on the way is then 2^16 times readFrame's, and a
    // power of two changes no rounding in this range, so scaling by 2^-31 gives the same frame.
    const __m128i pairs =
        _mm_unpacklo_epi16(_mm_cvtsi32_si128(leftPair), _mm_cvtsi32_si128(rightPair));
    const __m128i wide = _mm_unpacklo_epi16(_mm_setzero_si128(), pairs);
    const __m128d at0 = _mm_cvtepi32_pd(wide);
    const __m128d at1 = _mm_cvtepi32_pd(_mm_srli_si128(wide, 8));
    const __m128d sum = _mm_add_pd(at0, _mm_mul_pd(_mm_set1_pd(f), _mm_sub_pd(at1, at0)));
    const __m128d scaled = _mm_mul_pd(sum, _mm_set1_pd(1.0 / 2147483648.0));
    return {_mm_cvtsd_f64(scaled), _mm_cvtsd_f64(_mm_unpackhi_pd(scaled, scaled))};
}
#endif

// readFrame for a recording whose two channels both hold Value (float or int16), with the encoding
// known at compile time: the render loops dispatch once per voice (withFrames) instead of once per
// read. The same operations as readFrame, so the same frames.
template <typename Value> struct FramesAs
{
    NUSK_INLINE static std::pair<double, double> read(const Sample& x, double p, int32_t bound)
    {
        if (!(p >= 0 && p < bound))
            return {0.0, 0.0};
        const auto i0 = static_cast<int32_t>(p);
        const int32_t i1 = std::min(i0 + 1, bound - 1);
        const double f = static_cast<float>(p - i0);
        const Value* left = x.left.framesAs<Value>();
        const Value* right = x.right.framesAs<Value>();
#if defined(__GNUC__)
        // As far ahead in bytes as readAnyFrame's floats: more frames of narrower values.
        constexpr int32_t prefetchFrames = 32 * 4 / static_cast<int32_t>(sizeof(Value));
        const auto ahead = static_cast<std::size_t>(std::min(i0 + prefetchFrames, bound - 1));
        __builtin_prefetch(left + ahead);
        __builtin_prefetch(right + ahead);
#endif
        const auto first = static_cast<std::size_t>(i0);
        const auto second = static_cast<std::size_t>(i1);
#if defined(__SSE2__)
        if constexpr (std::is_same_v<Value, int16_t>)
            if (second == first + 1)
                return interpolatedPairs(left + first, right + first, f);
#endif
        const double l0 = left[first];
        const double r0 = right[first];
        const double l = l0 + f * (static_cast<double>(left[second]) - l0);
        const double r = r0 + f * (static_cast<double>(right[second]) - r0);
        if constexpr (std::is_same_v<Value, float>)
            return {l, r};
        else
            return {l * (1.0 / 32768.0), r * (1.0 / 32768.0)};
    }
};

// For channels of any other encoding, or of two different ones.
struct AnyFrames
{
    NUSK_INLINE static std::pair<double, double> read(const Sample& x, double p, int32_t bound)
    {
        return readAnyFrame(x, p, bound);
    }
};

// readFrame for a streamed recording: its head from memory, the frames past it from the voice's
// window. A frame that has not arrived makes the whole read silent, and is counted in `missing`.
// Frames that have arrived are the held frames' very floats, and interpolating floats scaled by a
// power of two gives what interpolating the held integers and then scaling gives, so a voice that
// never misses a frame sounds as it would held.
struct StreamedFrames
{
    StreamWindow::View window; // what had arrived when the stretch began
    int64_t* missing;

    NUSK_INLINE std::pair<double, double> read(const Sample& x, double p, int32_t bound) const
    {
        if (!(p >= 0 && p < bound))
            return {0.0, 0.0};
        const auto i0 = static_cast<int32_t>(p);
        const int32_t i1 = std::min(i0 + 1, bound - 1);
        if (i1 < x.heldFrames())
            return readAnyFrame(x, p, bound);
        const double f = static_cast<float>(p - i0);
        float l0 = 0, r0 = 0, l1 = 0, r1 = 0;
        if (!frameAt(x, i0, l0, r0) || !frameAt(x, i1, l1, r1))
        {
            ++*missing;
            return {0.0, 0.0};
        }
        const double a = l0;
        const double b = r0;
        return {a + f * (static_cast<double>(l1) - a), b + f * (static_cast<double>(r1) - b)};
    }

    NUSK_INLINE bool frameAt(const Sample& x, int32_t i, float& left, float& right) const
    {
        if (i < x.heldFrames())
        {
            left = x.left[static_cast<std::size_t>(i)];
            right = x.right[static_cast<std::size_t>(i)];
            return true;
        }
        return window.read(i, left, right);
    }
};

// Calls body with the reader that fits x's channels: FramesAs<float>, FramesAs<int16_t> or
// AnyFrames.
template <typename Body> NUSK_INLINE auto withFrames(const Sample& x, Body&& body)
{
    const FrameEncoding encoding = x.left.encoding();
    if (encoding == x.right.encoding())
    {
        if (encoding == FrameEncoding::float32)
            return body(FramesAs<float>{});
        if (encoding == FrameEncoding::int16)
            return body(FramesAs<int16_t>{});
    }
    return body(AnyFrames{});
}

// The one read a voice makes of its recording: linear interpolation between two frames. Anything
// outside 0..bound - 1 reads as silence, so a read head never strays into the next segment or past
// the recording; bound is at most the recording's frameCount.
NUSK_INLINE std::pair<double, double> readFrame(const Sample& x, double p, int32_t bound)
{
    return withFrames(x, [&](auto held) { return decltype(held)::read(x, p, bound); });
}

} // namespace nusk
