#pragma once

// Two reads of a held recording at once, one frame in each SSE2 lane: for the runs of a voice whose
// read head only moves on. Each lane takes readFrame's operations in readFrame's order, in double
// precision, on values a power of two above readFrame's for integer frames (exact, as long as
// nothing nears the subnormals), so every frame keeps its bits once scaled back.

#include "Inline.h"
#include "Sample.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nusk
{

#if defined(__SSE2__)

// Two frames of each side: frame a in the low lane, frame b in the high one.
struct TwoFrames
{
    __m128d left;
    __m128d right;
};

namespace pairs
{

// The two held values at i and i + 1, as the low 32 or 64 bits of a register.
template <typename Value> NUSK_INLINE __m128i heldTwo(const Value* frames, int32_t i)
{
    if constexpr (sizeof(Value) == 2)
    {
        int32_t two = 0;
        std::memcpy(&two, frames + i, sizeof two);
        return _mm_cvtsi32_si128(two);
    }
    else
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(frames + i));
}

// One side's interpolated lanes from its values at ia, ia + 1 (frame a) and ib, ib + 1 (frame b),
// unscaled: times the side's power of two they are readFrame's values.
template <typename Value>
NUSK_INLINE __m128d interpolated(const Value* frames, int32_t ia, int32_t ib, __m128d f)
{
    __m128d at0;
    __m128d at1;
    if constexpr (std::is_same_v<Value, int16_t>)
    {
        // a0 a1 b0 b1 as 16-bit lanes, then each in the high half of a 32-bit lane: the values
        // times 2^16, exact, so the lanes stay 2^16 times readFrame's all the way.
        const __m128i four = _mm_unpacklo_epi32(heldTwo(frames, ia), heldTwo(frames, ib));
        const __m128i wide = _mm_unpacklo_epi16(_mm_setzero_si128(), four);
        at0 = _mm_cvtepi32_pd(_mm_shuffle_epi32(wide, _MM_SHUFFLE(3, 1, 2, 0)));
        at1 = _mm_cvtepi32_pd(_mm_shuffle_epi32(wide, _MM_SHUFFLE(2, 0, 3, 1)));
    }
    else
    {
        // a0 a1 b0 b1 as 32-bit lanes; integers rounded to float first, as readFrame rounds them.
        const __m128i four = _mm_unpacklo_epi64(heldTwo(frames, ia), heldTwo(frames, ib));
        const __m128 values =
            std::is_same_v<Value, float> ? _mm_castsi128_ps(four) : _mm_cvtepi32_ps(four);
        at0 = _mm_cvtps_pd(_mm_shuffle_ps(values, values, _MM_SHUFFLE(3, 1, 2, 0)));
        at1 = _mm_cvtps_pd(_mm_shuffle_ps(values, values, _MM_SHUFFLE(2, 0, 3, 1)));
    }
    return _mm_add_pd(at0, _mm_mul_pd(f, _mm_sub_pd(at1, at0)));
}

// What the lanes hold per unit of a frame's value: 1 for floats, 2^31 for integers (16-bit ones
// sit 2^16 high in their lanes). A power of two: scaling by it, or by its inverse, is exact.
template <typename Value> constexpr double lanesPerValue()
{
    return std::is_same_v<Value, float> ? 1.0 : 2147483648.0;
}

} // namespace pairs

// readFrame(x, pa, bound) and readFrame(x, pb, bound) side by side, times lanesPerValue<Value>(),
// for a recording whose sides hold Value (float, int16_t or int32_t) at left and right, given
// 0 <= pa and pa, pb < bound - 1: each read then interpolates between its frame and the next.
// `mono`: the right side holds the left side's frames, read once. With `prefetch`, it asks for the
// cache line 128 bytes ahead of frame a, as readFrame does.
template <typename Value, bool mono, bool prefetch = true>
NUSK_INLINE TwoFrames readPairInLanes(const Value* left, const Value* right, double pa, double pb)
{
    const __m128d positions = _mm_set_pd(pb, pa);
    const int32_t ia = static_cast<int32_t>(pa);
    const int32_t ib = static_cast<int32_t>(pb);
    // (float) (p - i0), as readFrame rounds the fraction.
    const __m128d whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(positions));
    const __m128d f = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_sub_pd(positions, whole)));
#if defined(__GNUC__)
    // A prefetch never faults, so it may ask past the last frame; the address is only a hint.
    if constexpr (prefetch)
    {
        const auto ahead = static_cast<uintptr_t>(ia) * sizeof(Value) + 128;
        __builtin_prefetch(
            reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(left) + ahead));
        if constexpr (!mono)
            __builtin_prefetch(
                reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(right) + ahead));
    }
#endif
    const __m128d l = pairs::interpolated(left, ia, ib, f);
    if constexpr (mono)
        return {l, l};
    else
        return {l, pairs::interpolated(right, ia, ib, f)};
}

#endif

} // namespace nusk
