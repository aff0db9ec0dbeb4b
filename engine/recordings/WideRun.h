#pragma once

// Plain runs four frames to a register, for processors with AVX, chosen when the program runs:
// the build stays x86-64's baseline (SSE2), and only this code is compiled for AVX. The lanes take
// the two-lane code's operations in its order (no fused multiply-add: AVX alone has none), so every
// frame keeps its bits. InterpolatedRun.h carries on from where these stop.

#include "Inline.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__)
#define NUSK_WIDE_RUNS 1
#include <immintrin.h>
#else
#define NUSK_WIDE_RUNS 0
#endif

namespace nusk
{

// Whether runs may take four frames to a register where the processor can; tests turn it off to
// reach the two-lane code on this machine too.
inline std::atomic<bool>& wideRunsAllowed() noexcept
{
    static std::atomic<bool> allowed{true};
    return allowed;
}

#if NUSK_WIDE_RUNS
namespace wide
{

#define NUSK_AVX __attribute__((target("avx")))

// Asked once, as the program or plug-in loads: the audio thread only reads the answer.
inline const bool processorHasAvx = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();

inline bool available() noexcept
{
    return processorHasAvx;
}

template <typename Value> NUSK_INLINE NUSK_AVX __m128i twoAt(const Value* at)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
}

// Frames i and i + 1 at four read heads, as (frame i of each head) and (frame i + 1 of each), in
// the two-lane code's values: 16-bit frames times 2^16, 32-bit ones rounded to float.
template <typename Value>
NUSK_INLINE NUSK_AVX void neighbours(const Value* frames, const std::ptrdiff_t (&at)[4],
                                     __m256d& first, __m256d& second)
{
    if constexpr (std::is_same_v<Value, int16_t>)
    {
        int32_t pairs[4];
        for (int k = 0; k < 4; ++k)
            std::memcpy(&pairs[k], frames + at[k], sizeof pairs[k]);
        const __m128i front =
            _mm_unpacklo_epi16(_mm_cvtsi32_si128(pairs[0]), _mm_cvtsi32_si128(pairs[1]));
        const __m128i back =
            _mm_unpacklo_epi16(_mm_cvtsi32_si128(pairs[2]), _mm_cvtsi32_si128(pairs[3]));
        const __m128i words = _mm_unpacklo_epi32(front, back); // 0a 1a 2a 3a 0b 1b 2b 3b
        first = _mm256_cvtepi32_pd(_mm_unpacklo_epi16(_mm_setzero_si128(), words));
        second = _mm256_cvtepi32_pd(_mm_unpackhi_epi16(_mm_setzero_si128(), words));
    }
    else if constexpr (std::is_same_v<Value, float>)
    {
        const __m128 front = _mm_unpacklo_ps(_mm_castsi128_ps(twoAt(frames + at[0])),
                                             _mm_castsi128_ps(twoAt(frames + at[1])));
        const __m128 back = _mm_unpacklo_ps(_mm_castsi128_ps(twoAt(frames + at[2])),
                                            _mm_castsi128_ps(twoAt(frames + at[3])));
        first = _mm256_cvtps_pd(_mm_movelh_ps(front, back));
        second = _mm256_cvtps_pd(_mm_movehl_ps(back, front));
    }
    else
    {
        const __m128i front = _mm_unpacklo_epi32(twoAt(frames + at[0]), twoAt(frames + at[1]));
        const __m128i back = _mm_unpacklo_epi32(twoAt(frames + at[2]), twoAt(frames + at[3]));
        first = _mm256_cvtps_pd(_mm_cvtepi32_ps(_mm_unpacklo_epi64(front, back)));
        second = _mm256_cvtps_pd(_mm_cvtepi32_ps(_mm_unpackhi_epi64(front, back)));
    }
}

// first + f * (second - first), then times gain, in every lane.
NUSK_INLINE NUSK_AVX __m256d interpolated(__m256d first, __m256d second, __m256d f, __m256d gain)
{
    return _mm256_mul_pd(_mm256_add_pd(first, _mm256_mul_pd(f, _mm256_sub_pd(second, first))),
                         gain);
}

// The two-lane run's groups of four (InterpolatedRun.h's addSteadyRun, which says what each
// argument is): renders four frames at a time while all four and the read head after them are
// inside, and returns how many it rendered, with `position` at the first one it left. The
// two-lane run carries on from there.
template <typename Value, bool Mono>
__attribute__((noinline)) NUSK_AVX int
steadyFours(const Value* l, const Value* r, std::ptrdiff_t origin, double gain, double& position,
            double step, const double* pitchFactors, int count, double lowest, double limit,
            double* left, double* right)
{
    double p = position;
    if (!(p >= lowest && p < limit))
        return 0;
    const __m256d gains = _mm256_set1_pd(gain);
    const __m256d above = _mm256_set1_pd(lowest);
    const __m256d below = _mm256_set1_pd(limit);
    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        const double a = p + step * pitchFactors[j];
        const double b = a + step * pitchFactors[j + 1];
        const double c = b + step * pitchFactors[j + 2];
        const double d = c + step * pitchFactors[j + 3];
        const __m256d next = _mm256_set_pd(d, c, b, a);
        if (_mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(next, above, _CMP_GE_OQ),
                                             _mm256_cmp_pd(next, below, _CMP_LT_OQ))) != 15)
            break;
        const __m256d heads = _mm256_set_pd(c, b, a, p);
        // The fractions rounded to float, as readFrame takes them.
        const __m256d f = _mm256_cvtps_pd(
            _mm256_cvtpd_ps(_mm256_sub_pd(heads, _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(heads)))));
        const std::ptrdiff_t at[4] = {
            static_cast<std::ptrdiff_t>(p) - origin, static_cast<std::ptrdiff_t>(a) - origin,
            static_cast<std::ptrdiff_t>(b) - origin, static_cast<std::ptrdiff_t>(c) - origin};
        __m256d first;
        __m256d second;
        neighbours(l, at, first, second);
        const __m256d sumLeft = interpolated(first, second, f, gains);
        __m256d sumRight = sumLeft;
        if constexpr (!Mono)
        {
            neighbours(r, at, first, second);
            sumRight = interpolated(first, second, f, gains);
        }
        _mm256_storeu_pd(left + j, _mm256_add_pd(_mm256_loadu_pd(left + j), sumLeft));
        _mm256_storeu_pd(right + j, _mm256_add_pd(_mm256_loadu_pd(right + j), sumRight));
        p = d;
    }
    position = p;
    return j;
}

#undef NUSK_AVX

} // namespace wide
#endif

} // namespace nusk
