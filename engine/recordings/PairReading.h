#pragma once

// Two reads of a held recording at once, one frame in each SSE2 lane: for the runs of a voice whose
// read head only moves on. Each lane takes readFrame's operations in readFrame's order, in double
// precision, so every frame keeps its bits.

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
struct FramePair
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

// The frames' values from the lanes: floats as they are, integers times 2^-31 (16-bit ones sit
// 2^16 high in their lanes), exact.
template <typename Value> NUSK_INLINE __m128d scaled(__m128d lanes)
{
    if constexpr (std::is_same_v<Value, float>)
        return lanes;
    else
        return _mm_mul_pd(lanes, _mm_set1_pd(1.0 / 2147483648.0));
}

} // namespace pairs

// readFrame(x, pa, bound) and readFrame(x, pb, bound) side by side, for both sides holding Value
// (float, int16_t or int32_t), given 0 <= pa and pa, pb < bound - 1: each read then interpolates
// between its frame and the next. `mono`: the right side holds the left side's frames, read once.
// Like readFrame, it asks for the cache line 128 bytes past frame a (at most at bound - 1).
template <typename Value, bool mono>
NUSK_INLINE FramePair readPairAs(const Sample& x, __m128d positions, int32_t bound)
{
    const __m128i whole = _mm_cvttpd_epi32(positions);
    // (float) (p - i0), as readFrame rounds the fraction.
    const __m128d f = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_sub_pd(positions, _mm_cvtepi32_pd(whole))));
    const int32_t ia = _mm_cvtsi128_si32(whole);
    const int32_t ib = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, _MM_SHUFFLE(1, 1, 1, 1)));
    const Value* left = x.left.framesAs<Value>();
    const Value* right = x.right.framesAs<Value>();
#if defined(__GNUC__)
    constexpr int32_t prefetchFrames = 128 / static_cast<int32_t>(sizeof(Value));
    const int32_t ahead = ia < bound - 1 - prefetchFrames ? ia + prefetchFrames : bound - 1;
    __builtin_prefetch(left + ahead);
    if constexpr (!mono)
        __builtin_prefetch(right + ahead);
#endif
    const __m128d l = pairs::scaled<Value>(pairs::interpolated(left, ia, ib, f));
    if constexpr (mono)
        return {l, l};
    else
        return {l, pairs::scaled<Value>(pairs::interpolated(right, ia, ib, f))};
}

#endif

} // namespace nusk
