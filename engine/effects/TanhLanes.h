#pragma once

// The C library's single-precision tanh, four lanes at a time in SSE2, for the saturator over a
// stretch. It takes the very steps of the library's own tanhf and expm1f (the classic fdlibm
// routines, in plain float operations with no fused multiply-adds), in the same order, so each lane
// gives the bits std::tanh gives that value; lanes outside their common range (below 2^-55, from
// 22 up, infinities and NaNs) are handed to std::tanh itself. TanhLanesTest holds the two equal.

#include "Inline.h"

#include <emmintrin.h>

#include <cmath>

namespace nusk
{

namespace tanhlanes
{

NUSK_INLINE __m128 select(__m128 mask, __m128 whenSet, __m128 otherwise) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask, whenSet), _mm_andnot_ps(mask, otherwise));
}

NUSK_INLINE __m128 constant(int bits) noexcept
{
    return _mm_castsi128_ps(_mm_set1_epi32(bits));
}

// 2^-k for each lane's k in [-126, 126].
NUSK_INLINE __m128 inversePowerOfTwo(__m128i k) noexcept
{
    return _mm_castsi128_ps(_mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(127), k), 23));
}

// Adds each lane's k to its exponent, as the library does on the bits.
NUSK_INLINE __m128 scaleByPowerOfTwo(__m128 y, __m128i k) noexcept
{
    return _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(y), _mm_slli_epi32(k, 23)));
}

// expm1f of lanes each in [2, 44) or in (-2, -2^-54]: the arguments tanh hands it. Positive lanes
// reduce by k = (int)(u / ln 2 + 1/2) >= 3; negative ones take k = 0 up to ln 2 / 2, -1 up to
// 1.5 ln 2 and (int)(u / ln 2 - 1/2) beyond.
NUSK_INLINE __m128 expm1Lanes(__m128 u) noexcept
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 ln2Hi = constant(0x3f317180);
    const __m128 ln2Lo = constant(0x3717f7d1);

    const __m128i magnitude = _mm_and_si128(_mm_castps_si128(u), _mm_set1_epi32(0x7fffffff));
    const __m128 sign = _mm_and_ps(u, constant(static_cast<int>(0x80000000u)));
    // Tiny: u itself. Not reduced (k = 0): the polynomial on u. Near ln 2 (k = -1 here): one
    // subtraction of ln 2. The rest: k multiples of ln 2.
    const __m128 tiny = _mm_castsi128_ps(_mm_cmplt_epi32(magnitude, _mm_set1_epi32(0x33000000)));
    const __m128 reduced = _mm_castsi128_ps(_mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x3eb17218)));
    const __m128 nearLn2 = _mm_and_ps(
        reduced, _mm_castsi128_ps(_mm_cmplt_epi32(magnitude, _mm_set1_epi32(0x3f851592))));

    const __m128 rounding = _mm_or_ps(half, sign);
    const __m128i kFar =
        _mm_cvttps_epi32(_mm_add_ps(rounding, _mm_mul_ps(constant(0x3fb8aa3b), u)));
    const __m128 tFar = _mm_cvtepi32_ps(kFar);
    const __m128 hiFar = _mm_sub_ps(u, _mm_mul_ps(tFar, ln2Hi));
    const __m128 loFar = _mm_mul_ps(tFar, ln2Lo);
    const __m128 hiNear = _mm_add_ps(u, ln2Hi);
    const __m128 loNear = constant(static_cast<int>(0xb717f7d1u)); // -ln2Lo
    const __m128 hi = select(nearLn2, hiNear, hiFar);
    const __m128 lo = select(nearLn2, loNear, loFar);
    const __m128i k = _mm_castps_si128(
        select(reduced, select(nearLn2, constant(-1), _mm_castsi128_ps(kFar)), _mm_setzero_ps()));

    const __m128 reducedX = _mm_sub_ps(hi, lo);
    const __m128 c = _mm_sub_ps(_mm_sub_ps(hi, reducedX), lo);
    const __m128 x = select(reduced, reducedX, u);

    const __m128 hfx = _mm_mul_ps(x, half);
    const __m128 hxs = _mm_mul_ps(x, hfx);
    __m128 r1 = _mm_mul_ps(constant(static_cast<int>(0xb457edbbu)), hxs);
    r1 = _mm_mul_ps(_mm_add_ps(r1, constant(0x36867e54)), hxs);
    r1 = _mm_mul_ps(_mm_sub_ps(r1, constant(0x38a670cd)), hxs);
    r1 = _mm_mul_ps(_mm_add_ps(r1, constant(0x3ad00d01)), hxs);
    r1 = _mm_mul_ps(_mm_sub_ps(r1, constant(0x3d088889)), hxs);
    r1 = _mm_add_ps(r1, one);
    const __m128 t = _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(hfx, r1));
    const __m128 e = _mm_mul_ps(
        _mm_div_ps(_mm_sub_ps(r1, t), _mm_sub_ps(_mm_set1_ps(6.0f), _mm_mul_ps(t, x))), hxs);

    const __m128 notReducedResult = _mm_sub_ps(x, _mm_sub_ps(_mm_mul_ps(e, x), hxs));

    const __m128 ec = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(_mm_sub_ps(e, c), x), c), hxs);
    const __m128 eMinusX = _mm_sub_ps(ec, x);
    const __m128 nearResult = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(x, ec), half), half);
    const __m128 farResult = _mm_sub_ps(scaleByPowerOfTwo(_mm_sub_ps(one, eMinusX), k), one);
    const __m128 midResult =
        scaleByPowerOfTwo(_mm_sub_ps(_mm_sub_ps(one, inversePowerOfTwo(k)), eMinusX), k);
    const __m128 highResult =
        scaleByPowerOfTwo(_mm_add_ps(_mm_sub_ps(x, _mm_add_ps(ec, inversePowerOfTwo(k))), one), k);

    // k <= -2 or k > 56: far; 2 <= k <= 22: mid; 23 <= k <= 56: high.
    const __m128 far = _mm_castsi128_ps(_mm_or_si128(_mm_cmplt_epi32(k, _mm_set1_epi32(-1)),
                                                     _mm_cmpgt_epi32(k, _mm_set1_epi32(56))));
    const __m128 mid = _mm_castsi128_ps(_mm_cmplt_epi32(k, _mm_set1_epi32(23)));
    __m128 result = select(far, farResult, select(mid, midResult, highResult));
    result = select(nearLn2, nearResult, result);
    result = select(reduced, result, notReducedResult);
    return select(tiny, u, result);
}

} // namespace tanhlanes

NUSK_INLINE __m128 tanhLanes(__m128 x) noexcept
{
    using namespace tanhlanes;
    const __m128i magnitude = _mm_and_si128(_mm_castps_si128(x), _mm_set1_epi32(0x7fffffff));
    const __m128 sign = _mm_and_ps(x, constant(static_cast<int>(0x80000000u)));
    const __m128 absolute = _mm_castsi128_ps(magnitude);
    // From 1 up: 1 - 2 / (expm1(2|x|) + 2); below: -t / (t + 2) with t = expm1(-2|x|).
    const __m128 fromOne = _mm_castsi128_ps(_mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x3f7fffff)));
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 u =
        select(fromOne, _mm_add_ps(absolute, absolute), _mm_mul_ps(absolute, _mm_set1_ps(-2.0f)));
    const __m128 t = expm1Lanes(u);
    const __m128 large = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_div_ps(two, _mm_add_ps(t, two)));
    const __m128 small =
        _mm_div_ps(_mm_xor_ps(t, constant(static_cast<int>(0x80000000u))), _mm_add_ps(t, two));
    __m128 result = _mm_xor_ps(select(fromOne, large, small), sign);

    const __m128i inRange = _mm_and_si128(_mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x23ffffff)),
                                          _mm_cmplt_epi32(magnitude, _mm_set1_epi32(0x41b00000)));
    if (_mm_movemask_ps(_mm_castsi128_ps(inRange)) != 0xf)
    {
        alignas(16) float in[4];
        alignas(16) float out[4];
        alignas(16) int lanes[4];
        _mm_store_ps(in, x);
        _mm_store_ps(out, result);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), inRange);
        for (int i = 0; i < 4; ++i)
            if (lanes[i] == 0)
                out[i] = std::tanh(in[i]);
        result = _mm_load_ps(out);
    }
    return result;
}

} // namespace nusk
