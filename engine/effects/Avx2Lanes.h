#pragma once

// Eight float lanes in AVX2, where the processor has it (the file that uses them compiles with
// -mavx2 and runs only after asking), for the lane templates of TanhLanes.h.

#include "Inline.h"

#include <immintrin.h>

namespace nusk::lanes
{
namespace
{

struct Avx2
{
    using F = __m256;
    using I = __m256i;
    static constexpr int width = 8;

    static NUSK_INLINE F add(F a, F b) noexcept { return _mm256_add_ps(a, b); }
    static NUSK_INLINE F sub(F a, F b) noexcept { return _mm256_sub_ps(a, b); }
    static NUSK_INLINE F mul(F a, F b) noexcept { return _mm256_mul_ps(a, b); }
    static NUSK_INLINE F div(F a, F b) noexcept { return _mm256_div_ps(a, b); }
    static NUSK_INLINE F band(F a, F b) noexcept { return _mm256_and_ps(a, b); }
    static NUSK_INLINE F bor(F a, F b) noexcept { return _mm256_or_ps(a, b); }
    // ~a & b
    static NUSK_INLINE F bandnot(F a, F b) noexcept { return _mm256_andnot_ps(a, b); }
    static NUSK_INLINE F bxor(F a, F b) noexcept { return _mm256_xor_ps(a, b); }
    static NUSK_INLINE F set(float x) noexcept { return _mm256_set1_ps(x); }
    static NUSK_INLINE F bits(int b) noexcept { return _mm256_castsi256_ps(_mm256_set1_epi32(b)); }
    static NUSK_INLINE F nonZero(F a) noexcept
    {
        return _mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_NEQ_UQ);
    }
    static NUSK_INLINE int mask(F a) noexcept { return _mm256_movemask_ps(a); }
    static NUSK_INLINE F load(const float* p) noexcept { return _mm256_loadu_ps(p); }
    static NUSK_INLINE void store(float* p, F a) noexcept { _mm256_storeu_ps(p, a); }
    static NUSK_INLINE I truncate(F a) noexcept { return _mm256_cvttps_epi32(a); }
    static NUSK_INLINE F convert(I a) noexcept { return _mm256_cvtepi32_ps(a); }
    static NUSK_INLINE I toI(F a) noexcept { return _mm256_castps_si256(a); }
    static NUSK_INLINE F toF(I a) noexcept { return _mm256_castsi256_ps(a); }

    static NUSK_INLINE I iset(int b) noexcept { return _mm256_set1_epi32(b); }
    static NUSK_INLINE I iand(I a, I b) noexcept { return _mm256_and_si256(a, b); }
    static NUSK_INLINE I ior(I a, I b) noexcept { return _mm256_or_si256(a, b); }
    static NUSK_INLINE I iadd(I a, I b) noexcept { return _mm256_add_epi32(a, b); }
    static NUSK_INLINE I isub(I a, I b) noexcept { return _mm256_sub_epi32(a, b); }
    static NUSK_INLINE I ilt(I a, I b) noexcept { return _mm256_cmpgt_epi32(b, a); }
    static NUSK_INLINE I igt(I a, I b) noexcept { return _mm256_cmpgt_epi32(a, b); }
    static NUSK_INLINE I shl23(I a) noexcept { return _mm256_slli_epi32(a, 23); }
    static NUSK_INLINE void istore(int* p, I a) noexcept
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a);
    }
};

} // namespace
} // namespace nusk::lanes
