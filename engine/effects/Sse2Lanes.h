#pragma once

// Four float lanes in SSE2, the x86-64 baseline, for the lane templates of TanhLanes.h.

#include "Inline.h"

#include <emmintrin.h>

namespace nusk::lanes
{
namespace
{

struct Sse2
{
    using F = __m128;
    using I = __m128i;
    static constexpr int width = 4;

    static NUSK_INLINE F add(F a, F b) noexcept { return _mm_add_ps(a, b); }
    static NUSK_INLINE F sub(F a, F b) noexcept { return _mm_sub_ps(a, b); }
    static NUSK_INLINE F mul(F a, F b) noexcept { return _mm_mul_ps(a, b); }
    static NUSK_INLINE F div(F a, F b) noexcept { return _mm_div_ps(a, b); }
    static NUSK_INLINE F band(F a, F b) noexcept { return _mm_and_ps(a, b); }
    static NUSK_INLINE F bor(F a, F b) noexcept { return _mm_or_ps(a, b); }
    // ~a & b
    static NUSK_INLINE F bandnot(F a, F b) noexcept { return _mm_andnot_ps(a, b); }
    static NUSK_INLINE F bxor(F a, F b) noexcept { return _mm_xor_ps(a, b); }
    static NUSK_INLINE F set(float x) noexcept { return _mm_set1_ps(x); }
    static NUSK_INLINE F bits(int b) noexcept { return _mm_castsi128_ps(_mm_set1_epi32(b)); }
    static NUSK_INLINE F nonZero(F a) noexcept { return _mm_cmpneq_ps(a, _mm_setzero_ps()); }
    static NUSK_INLINE int mask(F a) noexcept { return _mm_movemask_ps(a); }
    static NUSK_INLINE F load(const float* p) noexcept { return _mm_loadu_ps(p); }
    static NUSK_INLINE void store(float* p, F a) noexcept { _mm_storeu_ps(p, a); }
    static NUSK_INLINE I truncate(F a) noexcept { return _mm_cvttps_epi32(a); }
    static NUSK_INLINE F convert(I a) noexcept { return _mm_cvtepi32_ps(a); }
    static NUSK_INLINE I toI(F a) noexcept { return _mm_castps_si128(a); }
    static NUSK_INLINE F toF(I a) noexcept { return _mm_castsi128_ps(a); }

    static NUSK_INLINE I iset(int b) noexcept { return _mm_set1_epi32(b); }
    static NUSK_INLINE I iand(I a, I b) noexcept { return _mm_and_si128(a, b); }
    static NUSK_INLINE I ior(I a, I b) noexcept { return _mm_or_si128(a, b); }
    static NUSK_INLINE I iadd(I a, I b) noexcept { return _mm_add_epi32(a, b); }
    static NUSK_INLINE I isub(I a, I b) noexcept { return _mm_sub_epi32(a, b); }
    static NUSK_INLINE I ilt(I a, I b) noexcept { return _mm_cmplt_epi32(a, b); }
    static NUSK_INLINE I igt(I a, I b) noexcept { return _mm_cmpgt_epi32(a, b); }
    static NUSK_INLINE I shl23(I a) noexcept { return _mm_slli_epi32(a, 23); }
    static NUSK_INLINE void istore(int* p, I a) noexcept
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a);
    }
};

} // namespace
} // namespace nusk::lanes
