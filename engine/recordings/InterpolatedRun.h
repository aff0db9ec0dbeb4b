#pragma once

// A voice's steady stretch read in one go: its read head moves by the same serial adds as frame by
// frame, with no test but whether it stays inside the plain part of the recording, and its frames
// are interpolated and added to the sums two to a register (four where the processor has AVX:
// WideRun.h). Each lane does readFrame's operations in readFrame's order, so every frame gets the
// very bits the per-frame read gives it.

#include "Inline.h"
#include "Reading.h"
#include "WideRun.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nusk
{

#if defined(__SSE2__)
namespace detail
{

// Two 32-bit frames from `at` on, in the low half of a register.
template <typename Value> NUSK_INLINE __m128i twoAt(const Value* at)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
}

// Frames i and i + 1 of one channel at two read heads a and b, as (frame a, frame b) and
// (frame a + 1, frame b + 1) in double precision. 16-bit frames come in the high half of a 32-bit
// lane, times 2^16: powers of two change no rounding in the interpolation, and the caller's gain
// takes 2^-31 in place of 2^-15.
template <typename Value>
NUSK_INLINE void neighbours(const Value* frames, std::ptrdiff_t a, std::ptrdiff_t b, __m128d& first,
                            __m128d& second)
{
    if constexpr (std::is_same_v<Value, int16_t>)
    {
        int32_t atA = 0;
        int32_t atB = 0;
        std::memcpy(&atA, frames + a, sizeof atA);
        std::memcpy(&atB, frames + b, sizeof atB);
        // a0 b0 a1 b1, each widened into the high half of its lane.
        const __m128i words = _mm_unpacklo_epi16(_mm_cvtsi32_si128(atA), _mm_cvtsi32_si128(atB));
        const __m128i wide = _mm_unpacklo_epi16(_mm_setzero_si128(), words);
        first = _mm_cvtepi32_pd(wide);
        second = _mm_cvtepi32_pd(_mm_srli_si128(wide, 8));
    }
    else if constexpr (std::is_same_v<Value, float>)
    {
        const __m128 pairs = _mm_unpacklo_ps(_mm_castsi128_ps(twoAt(frames + a)),
                                             _mm_castsi128_ps(twoAt(frames + b))); // a0 b0 a1 b1
        first = _mm_cvtps_pd(pairs);
        second = _mm_cvtps_pd(_mm_movehl_ps(pairs, pairs));
    }
    else
    {
        // 32-bit integers round to float first, as the framework's conversion rounds them.
        const __m128i pairs =
            _mm_unpacklo_epi32(twoAt(frames + a), twoAt(frames + b)); // a0 b0 a1 b1
        const __m128 rounded = _mm_cvtepi32_ps(pairs);
        first = _mm_cvtps_pd(rounded);
        second = _mm_cvtps_pd(_mm_movehl_ps(rounded, rounded));
    }
}

// l0 + f * (l1 - l0) in both lanes.
NUSK_INLINE __m128d interpolated(__m128d first, __m128d second, __m128d f)
{
    return _mm_add_pd(first, _mm_mul_pd(f, _mm_sub_pd(second, first)));
}

// The frames at read heads p and q as held, before the channel's scale, in lanes: (left at p,
// left at q) and the same for right. left[0] and right[0] are frame `origin`; both heads read two
// frames from there on. A mono recording reads its one channel once.
template <typename Value, bool Mono>
NUSK_INLINE void readTwoHeld(const Value* left, const Value* right, std::ptrdiff_t origin, double p,
                             double q, __m128d& l, __m128d& r)
{
    const __m128d heads = _mm_set_pd(q, p);
    // The fraction rounded to float, as readFrame takes it.
    const __m128d f =
        _mm_cvtps_pd(_mm_cvtpd_ps(_mm_sub_pd(heads, _mm_cvtepi32_pd(_mm_cvttpd_epi32(heads)))));
    const auto a = static_cast<std::ptrdiff_t>(p) - origin;
    const auto b = static_cast<std::ptrdiff_t>(q) - origin;
    __m128d first;
    __m128d second;
    neighbours(left, a, b, first, second);
    l = interpolated(first, second, f);
    if constexpr (Mono)
        r = l;
    else
    {
        neighbours(right, a, b, first, second);
        r = interpolated(first, second, f);
    }
}

// readTwoHeld's frames times gain.
template <typename Value, bool Mono>
NUSK_INLINE void readTwo(const Value* left, const Value* right, std::ptrdiff_t origin, double p,
                         double q, __m128d gain, __m128d& l, __m128d& r)
{
    readTwoHeld<Value, Mono>(left, right, origin, p, q, l, r);
    l = _mm_mul_pd(l, gain);
    if constexpr (Mono)
        r = l;
    else
        r = _mm_mul_pd(r, gain);
}

// The two-lane loop of a run: frames two at a time while both read heads after them lie at or
// above lowest and below limit, then one frame more when its next head does. frame(p, q, l, r)
// gives the sums to add for the frames at heads p and q. Returns the frames rendered, with p at
// the first one it left.
template <typename Frame>
NUSK_INLINE int pairedRun(double& p, double step, const double* pitchFactors, int count,
                          double lowest, double limit, double* left, double* right,
                          const Frame& frame)
{
    const __m128d above = _mm_set1_pd(lowest);
    const __m128d below = _mm_set1_pd(limit);
    // Which of the two lanes lie at or above lowest and below limit, as bits 0 and 1.
    const auto inside = [&](__m128d heads)
    { return _mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(heads, above), _mm_cmplt_pd(heads, below))); };
    __m128d sumLeft;
    __m128d sumRight;
    int j = 0;
    for (; j + 2 <= count; j += 2)
    {
        const double a = p + step * pitchFactors[j];
        const double b = a + step * pitchFactors[j + 1];
        if (inside(_mm_set_pd(b, a)) != 3)
            break;
        frame(p, a, sumLeft, sumRight);
        _mm_storeu_pd(left + j, _mm_add_pd(_mm_loadu_pd(left + j), sumLeft));
        _mm_storeu_pd(right + j, _mm_add_pd(_mm_loadu_pd(right + j), sumRight));
        p = b;
    }
    // One frame more, when its read head and the next one's are inside.
    if (j < count)
    {
        const double a = p + step * pitchFactors[j];
        if ((inside(_mm_set1_pd(a)) & 1) != 0)
        {
            frame(p, p, sumLeft, sumRight);
            _mm_store_sd(left + j, _mm_add_sd(_mm_load_sd(left + j), sumLeft));
            _mm_store_sd(right + j, _mm_add_sd(_mm_load_sd(right + j), sumRight));
            p = a;
            ++j;
        }
    }
    return j;
}

} // namespace detail
#endif

// The gain that multiplies a run's interpolated held values: the voice's level times the
// channel's scale (times 2^-16 more for 16-bit frames, held in the high half of a lane). The
// scale is a power of two, so level * (value * scale) and value * (level * scale) round alike.
template <typename Value> NUSK_INLINE double runGain(const Channel& channel, float level)
{
    const double gain = static_cast<double>(level) * channel.scale();
    return std::is_same_v<Value, int16_t> ? gain * (1.0 / 65536.0) : gain;
}

#if !defined(__SSE2__)
// One lane's frame, as the lanes above take it.
template <typename Value> NUSK_INLINE double laneValue(const Value* frames, std::ptrdiff_t i)
{
    if constexpr (std::is_same_v<Value, int16_t>)
        return static_cast<double>(frames[i]) * 65536.0;
    else
        return static_cast<float>(frames[i]);
}
#endif

// A voice's plain run: from read head `position` on, each frame j reads the channels at p_j,
// adds gain times the frame to left[j] and right[j], and moves on to p_j+1 = p_j + step *
// pitchFactors[j], as a voice does frame by frame. The run takes frames while both p_j and p_j+1
// lie at or above lowest and below limit, and ends at the first that does not (or after count).
// l[0] and r[0] are frame `origin`, and every frame from lowest to limit is there to read.
// Returns the frames rendered, with `position` at the first one it left. Mono: the two channels
// are one.
template <typename Value, bool Mono>
NUSK_INLINE int addSteadyRun(const Value* l, const Value* r, std::ptrdiff_t origin, double gain,
                             double& position, double step, const double* pitchFactors, int count,
                             double lowest, double limit, double* left, double* right)
{
    double p = position;
    if (!(p >= lowest && p < limit))
        return 0;
    int j = 0;
#if defined(__SSE2__)
    const __m128d gains = _mm_set1_pd(gain);
    j = detail::pairedRun(
        p, step, pitchFactors, count, lowest, limit, left, right,
        [&](double at, double next, __m128d& sumLeft, __m128d& sumRight)
        { detail::readTwo<Value, Mono>(l, r, origin, at, next, gains, sumLeft, sumRight); });
#else
    for (; j < count; ++j)
    {
        const double a = p + step * pitchFactors[j];
        if (!(a >= lowest && a < limit))
            break;
        const auto i = static_cast<std::ptrdiff_t>(p);
        const double f = static_cast<float>(p - static_cast<double>(i));
        const auto at = [&](const Value* frames)
        {
            const double first = laneValue(frames, i - origin);
            return (first + f * (laneValue(frames, i - origin + 1) - first)) * gain;
        };
        const double frameLeft = at(l);
        left[j] += frameLeft;
        right[j] += Mono ? frameLeft : at(r);
        p = a;
    }
#endif
    position = p;
    return j;
}

// addSteadyRun, four frames at a time first where the processor has the lanes for it. Out of
// line: inlined into every render loop, its copies crowd the loops of the other voices.
template <typename Value, bool Mono>
__attribute__((noinline)) int steadyRun(const Value* l, const Value* r, std::ptrdiff_t origin,
                                        double gain, double& position, double step,
                                        const double* pitchFactors, int count, double lowest,
                                        double limit, double* left, double* right)
{
    const double start = position;
    int done = 0;
#if NUSK_WIDE_RUNS
    if (wide::available() && wideRunsAllowed().load(std::memory_order_relaxed))
        done = wide::steadyFours<Value, Mono>(l, r, origin, gain, position, step, pitchFactors,
                                              count, lowest, limit, left, right);
#endif
    done += addSteadyRun<Value, Mono>(l, r, origin, gain, position, step, pitchFactors + done,
                                      count - done, lowest, limit, left + done, right + done);
#if defined(__GNUC__)
    // The frames the next stretch will likely read, as far on as this one went: asked for now,
    // they arrive while the other voices render.
    if (done > 0)
    {
        constexpr double line = 64.0 / sizeof(Value);
        const double ahead = std::min(limit, position + (position - start));
        for (double at = position; at < ahead; at += line)
        {
            __builtin_prefetch(l + (static_cast<std::ptrdiff_t>(at) - origin), 0, 2);
            if (!Mono)
                __builtin_prefetch(r + (static_cast<std::ptrdiff_t>(at) - origin), 0, 2);
        }
    }
#endif
    return done;
}

// The run for a recording whose channels both hold Value, mono or not; limit at most its held
// frames - 1.
template <typename Value>
NUSK_INLINE int addHeldRun(const Sample& x, double& position, double step,
                           const double* pitchFactors, int count, double limit, float level,
                           double* left, double* right)
{
    const Value* l = x.left.framesAs<Value>();
    const Value* r = x.right.framesAs<Value>();
    const double gain = runGain<Value>(x.left, level);
    if (x.right.sharesFramesWith(x.left))
        return steadyRun<Value, true>(l, r, 0, gain, position, step, pitchFactors, count, 0.0,
                                      limit, left, right);
    return steadyRun<Value, false>(l, r, 0, gain, position, step, pitchFactors, count, 0.0, limit,
                                   left, right);
}

// A plain run through the reader a voice was given (Reading.h), in lanes: for channels that both
// hold floats, 16-bit or 32-bit frames, and for a streamed recording, whose window holds floats.
// Anything else (two different encodings) renders nothing here, and goes the per-frame way.
template <typename Value>
NUSK_INLINE int addFramesRun(const FramesAs<Value>&, const Sample& x, double& position, double step,
                             const double* pitchFactors, int count, double limit, float level,
                             double* left, double* right)
{
    return addHeldRun<Value>(x, position, step, pitchFactors, count, limit, level, left, right);
}

NUSK_INLINE int addFramesRun(const AnyFrames&, const Sample& x, double& position, double step,
                             const double* pitchFactors, int count, double limit, float level,
                             double* left, double* right)
{
    if (x.left.encoding() == FrameEncoding::int32 && x.right.encoding() == FrameEncoding::int32)
        return addHeldRun<int32_t>(x, position, step, pitchFactors, count, limit, level, left,
                                   right);
    return 0;
}

// A streamed recording: its head as it is held, then the frames that have arrived in the window,
// one lap of its ring at a time. The frame that reads across the head's end or the ring's wrap,
// and any that has not arrived, go the per-frame way.
NUSK_INLINE int addFramesRun(const StreamedFrames& frames, const Sample& x, double& position,
                             double step, const double* pitchFactors, int count, double limit,
                             float level, double* left, double* right)
{
    const int32_t head = x.heldFrames();
    if (position < head - 1)
        return withFrames(x,
                          [&](auto held)
                          {
                              return addFramesRun(held, x, position, step, pitchFactors, count,
                                                  std::min(limit, head - 1.0), level, left, right);
                          });
    const StreamWindow::View& window = frames.window;
    const int64_t lowest = std::max<int64_t>(window.from, head);
    if (!(position >= static_cast<double>(lowest) && position < limit))
        return 0;
    // The frame at the start of the ring's lap that holds the read head.
    const auto lap = static_cast<int64_t>(position) & ~static_cast<int64_t>(window.mask);
    const double windowLimit =
        std::min({limit, static_cast<double>(window.to - 1),
                  static_cast<double>(lap + static_cast<int64_t>(window.mask))});
    return steadyRun<float, false>(window.left, window.right, lap, static_cast<double>(level),
                                   position, step, pitchFactors, count, static_cast<double>(lowest),
                                   windowLimit, left, right);
}

// The part of a loop where its end blends into the frames before its start: from `start` (loopEnd
// - frames) to the loop's end, `length` frames after the frames it blends in.
struct Crossfade
{
    double start;
    double frames;
    double length;
};

#if defined(__SSE2__)
// A looping voice's run through its loop's crossfade, two frames to a register: each frame j reads
// the channels at p_j and at p_j - length, blends the second in by w = min(1, (p_j - start) /
// frames), adds gain times that to left[j] and right[j], and moves on as addSteadyRun does. The
// lanes take loopedFrame's operations in its order, on the values as held: their scale is a power
// of two, so blending before it rounds alike. The run takes frames while p_j and p_j+1 lie at or
// above the crossfade's start and below limit (at most the loop's end, so it never wraps, and the
// recording's frames - 1). Returns the frames rendered.
template <typename Value, bool Mono>
__attribute__((noinline)) int
crossfadeRun(const Value* l, const Value* r, double gain, double& position, double step,
             const double* pitchFactors, int count, const Crossfade& blend, double limit,
             double* left, double* right)
{
    double p = position;
    if (!(blend.frames > 0 && p >= blend.start && p < limit))
        return 0;
    const double length = blend.length;
    const __m128d gains = _mm_set1_pd(gain);
    const __m128d start = _mm_set1_pd(blend.start);
    const __m128d frames = _mm_set1_pd(blend.frames);
    const __m128d whole = _mm_set1_pd(1.0);
    const int j = detail::pairedRun(
        p, step, pitchFactors, count, blend.start, limit, left, right,
        [&](double at, double next, __m128d& sumLeft, __m128d& sumRight)
        {
            __m128d lateLeft;
            __m128d lateRight;
            __m128d earlyLeft;
            __m128d earlyRight;
            detail::readTwoHeld<Value, Mono>(l, r, 0, at, next, lateLeft, lateRight);
            detail::readTwoHeld<Value, Mono>(l, r, 0, at - length, next - length, earlyLeft,
                                             earlyRight);
            // min(1, x) as std::min takes it: x where x < 1, else 1.
            const __m128d w =
                _mm_min_pd(_mm_div_pd(_mm_sub_pd(_mm_set_pd(next, at), start), frames), whole);
            sumLeft = _mm_mul_pd(
                _mm_add_pd(lateLeft, _mm_mul_pd(w, _mm_sub_pd(earlyLeft, lateLeft))), gains);
            if constexpr (Mono)
                sumRight = sumLeft;
            else
                sumRight = _mm_mul_pd(
                    _mm_add_pd(lateRight, _mm_mul_pd(w, _mm_sub_pd(earlyRight, lateRight))), gains);
        });
    position = p;
    return j;
}

// The crossfade run for a recording held whole whose channels both hold Value.
template <typename Value>
NUSK_INLINE int addHeldCrossfadeRun(const Sample& x, double& position, double step,
                                    const double* pitchFactors, int count, const Crossfade& blend,
                                    double limit, float level, double* left, double* right)
{
    const Value* l = x.left.framesAs<Value>();
    const Value* r = x.right.framesAs<Value>();
    const double gain = runGain<Value>(x.left, level);
    if (x.right.sharesFramesWith(x.left))
        return crossfadeRun<Value, true>(l, r, gain, position, step, pitchFactors, count, blend,
                                         limit, left, right);
    return crossfadeRun<Value, false>(l, r, gain, position, step, pitchFactors, count, blend, limit,
                                      left, right);
}

// The crossfade run through the reader a voice was given, for the holdings addFramesRun takes in
// lanes. A streamed recording (looped ones stay whole) goes the per-frame way.
template <typename Value>
NUSK_INLINE int addCrossfadeRun(const FramesAs<Value>&, const Sample& x, double& position,
                                double step, const double* pitchFactors, int count,
                                const Crossfade& blend, double limit, float level, double* left,
                                double* right)
{
    return addHeldCrossfadeRun<Value>(x, position, step, pitchFactors, count, blend, limit, level,
                                      left, right);
}

NUSK_INLINE int addCrossfadeRun(const AnyFrames&, const Sample& x, double& position, double step,
                                const double* pitchFactors, int count, const Crossfade& blend,
                                double limit, float level, double* left, double* right)
{
    if (x.left.encoding() == FrameEncoding::int32 && x.right.encoding() == FrameEncoding::int32)
        return addHeldCrossfadeRun<int32_t>(x, position, step, pitchFactors, count, blend, limit,
                                            level, left, right);
    return 0;
}

NUSK_INLINE int addCrossfadeRun(const StreamedFrames&, const Sample&, double&, double,
                                const double*, int, const Crossfade&, double, float, double*,
                                double*)
{
    return 0;
}
#else
// Without the lanes, the crossfade goes the per-frame way.
template <typename Frames>
NUSK_INLINE int addCrossfadeRun(const Frames&, const Sample&, double&, double, const double*, int,
                                const Crossfade&, double, float, double*, double*)
{
    return 0;
}
#endif

} // namespace nusk
