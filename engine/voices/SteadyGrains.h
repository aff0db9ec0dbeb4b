#pragma once

// The grain path's frames between events, where nothing moves but a voice's read heads: reads,
// the crossfade from the previous grain while it runs, and the sums, by the same operations as
// the whole per-frame path (Sampler::selected). Held recordings are read two frames at a time,
// one in each SSE2 lane (recordings/PairReading.h); every frame keeps its bits.

#include "Inline.h"
#include "Sampler.h"
#include "recordings/PairReading.h"
#include "recordings/Reading.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace nusk::steady
{

// For what runs once over many frames and would crowd the loops it is called from.
#if defined(__GNUC__)
#define NUSK_STEADY_NOINLINE __attribute__((noinline))
#else
#define NUSK_STEADY_NOINLINE
#endif

// A run's read heads, taken from the voice at its start and given back at its end.
struct Heads
{
    double read;
    double fade;
    double fadeLeft; // crossfade still to run, recording frames
};

// What a run needs besides its heads: the step's factors, the segment's end, the level.
struct Run
{
    const Sample& x;
    double u;     // recording frames per host frame at the recording's own pitch
    double pitch; // the voice's pitch ratio before the frame's own factor
    double halfHop;
    int32_t end; // the segment's end, which the reads stay before
    float gain;
};

// One frame, as the per-frame path renders it: r is the frame's pitch ratio.
template <typename Frames>
NUSK_INLINE void steadyFrame(const Run& run, Heads& h, double r, double& left, double& right,
                             const Frames& frames)
{
    auto frame = frames.read(run.x, h.read, run.end);
    if (h.fadeLeft > 0)
    {
        const auto old = frames.read(run.x, h.fade, run.end);
        const double w = h.fadeLeft / run.halfHop;
        const double s = (3.0 - 2.0 * w) * (w * w);
        frame.first += s * (old.first - frame.first);
        frame.second += s * (old.second - frame.second);
        h.fadeLeft -= run.u;
        h.fade += run.u * r;
    }
    h.read += run.u * r;
    left += run.gain * frame.first;
    right += run.gain * frame.second;
}

// Frame by frame, for the readers that have no pair reads (streamed recordings, sides held
// differently). Stops at a frame at or below the recording's pitch; returns the frames rendered.
template <typename Frames>
NUSK_INLINE int framesOneByOne(const Run& run, Heads& h, const double* pitchFactors, double* left,
                               double* right, int count, const Frames& frames)
{
    int j = 0;
    for (; j < count; ++j)
    {
        const double r = run.pitch * pitchFactors[j];
        if (r <= 1.0)
            break;
        steadyFrame(run, h, r, left[j], right[j], frames);
    }
    return j;
}

#if defined(__SSE2__)

// A run's frames two at a time. Everything a frame reads but its heads is kept here by value, so
// that the stores of the sums cannot make it be read again.
template <typename Value, bool mono, typename Frames> struct PairRun
{
    const Run& run;
    const Frames& frames;
    const Value* leftFrames = run.x.left.template framesAs<Value>();
    const Value* rightFrames = run.x.right.template framesAs<Value>();
    double u = run.u;
    double halfHop = run.halfHop;
    int32_t end = run.end;
    double lastPair = run.end - 1.0; // the reads before it have a frame after them
    // The frames stay in the lanes' units, a power of two times their values, up to the sums,
    // whose gain takes the inverse: every product and sum on the way is the same power of two
    // times frame by frame's (none comes near the subnormals), so the sums keep their bits.
    __m128d gain = _mm_set1_pd(static_cast<double>(run.gain) / pairs::lanesPerValue<Value>());

    // Reads at pa and pb (pa <= pb, both from one read head moving on): two lanes at once where
    // both lie inside the segment with a frame after them, otherwise one by one as frames reads.
    NUSK_INLINE TwoFrames readTwo(double pa, double pb) const
    {
        // A head only moves forward, or turns NaN for good: both checks hold for every read
        // between.
        if (pa >= 0 && pb < lastPair)
            return readPairInLanes<Value, mono>(leftFrames, rightFrames, pa, pb);
        const auto a = frames.read(run.x, pa, end);
        const auto b = frames.read(run.x, pb, end);
        const __m128d units = _mm_set1_pd(pairs::lanesPerValue<Value>());
        return {_mm_mul_pd(_mm_set_pd(b.first, a.first), units),
                _mm_mul_pd(_mm_set_pd(b.second, a.second), units)};
    }

    // Reads at p0 to p3 (in order, from one read head moving on): one check of their bounds
    // for all four, and one prefetch.
    NUSK_INLINE void readFour(const double (&p)[4], TwoFrames& first, TwoFrames& second) const
    {
        if (p[0] >= 0 && p[3] < lastPair)
        {
            first = readPairInLanes<Value, mono>(leftFrames, rightFrames, p[0], p[1]);
            // The first read's prefetch reaches past these.
            second = readPairInLanes<Value, mono, false>(leftFrames, rightFrames, p[2], p[3]);
            return;
        }
        first = readTwo(p[0], p[1]);
        second = readTwo(p[2], p[3]);
    }

    // The old grain's weight over two frames with fadeLeft la and lb: a smoothstep over half a
    // hop, blended into the frames as frame by frame blends each.
    NUSK_INLINE void blend(TwoFrames& frame, const TwoFrames& old, double la, double lb) const
    {
        const __m128d w = _mm_div_pd(_mm_set_pd(lb, la), _mm_set1_pd(halfHop));
        const __m128d s = _mm_mul_pd(_mm_sub_pd(_mm_set1_pd(3.0), _mm_mul_pd(_mm_set1_pd(2.0), w)),
                                     _mm_mul_pd(w, w));
        frame.left = _mm_add_pd(frame.left, _mm_mul_pd(s, _mm_sub_pd(old.left, frame.left)));
        frame.right = _mm_add_pd(frame.right, _mm_mul_pd(s, _mm_sub_pd(old.right, frame.right)));
    }

    // Frames j and j + 1, raised by the ratios in r; `fading` when both are inside the crossfade.
    template <bool fading>
    NUSK_INLINE void two(Heads& h, __m128d r, double* left, double* right) const
    {
        const __m128d steps = _mm_mul_pd(_mm_set1_pd(u), r);
        const double step0 = _mm_cvtsd_f64(steps);
        const double step1 = _mm_cvtsd_f64(_mm_unpackhi_pd(steps, steps));
        // The heads move on as frame by frame, one frame after the other.
        const double pa = h.read;
        h.read += step0;
        const double pb = h.read;
        h.read += step1;
        TwoFrames frame = readTwo(pa, pb);
        if constexpr (fading)
        {
            const double fa = h.fade;
            const double la = h.fadeLeft;
            h.fadeLeft -= u;
            h.fade += step0;
            const double fb = h.fade;
            const double lb = h.fadeLeft;
            h.fadeLeft -= u;
            h.fade += step1;
            blend(frame, readTwo(fa, fb), la, lb);
        }
        add(frame, left, right);
    }

    // Frames j to j + 3, raised by the ratios in r01 and r23; `fading` when all four are inside
    // the crossfade.
    template <bool fading>
    NUSK_INLINE void four(Heads& h, __m128d r01, __m128d r23, double* left, double* right) const
    {
        const __m128d steps01 = _mm_mul_pd(_mm_set1_pd(u), r01);
        const __m128d steps23 = _mm_mul_pd(_mm_set1_pd(u), r23);
        const double steps[4] = {
            _mm_cvtsd_f64(steps01), _mm_cvtsd_f64(_mm_unpackhi_pd(steps01, steps01)),
            _mm_cvtsd_f64(steps23), _mm_cvtsd_f64(_mm_unpackhi_pd(steps23, steps23))};
        double p[4];
        for (int k = 0; k < 4; ++k)
        {
            p[k] = h.read;
            h.read += steps[k];
        }
        TwoFrames first;
        TwoFrames second;
        readFour(p, first, second);
        if constexpr (fading)
        {
            double fades[4];
            double lefts[4];
            for (int k = 0; k < 4; ++k)
            {
                fades[k] = h.fade;
                lefts[k] = h.fadeLeft;
                h.fadeLeft -= u;
                h.fade += steps[k];
            }
            TwoFrames oldFirst;
            TwoFrames oldSecond;
            readFour(fades, oldFirst, oldSecond);
            blend(first, oldFirst, lefts[0], lefts[1]);
            blend(second, oldSecond, lefts[2], lefts[3]);
        }
        add(first, left, right);
        add(second, left + 2, right + 2);
    }

    // Adds two frames at the gain into left and right, as frame by frame adds each.
    NUSK_INLINE void add(const TwoFrames& frame, double* left, double* right) const
    {
        _mm_storeu_pd(left, _mm_add_pd(_mm_loadu_pd(left), _mm_mul_pd(gain, frame.left)));
        _mm_storeu_pd(right, _mm_add_pd(_mm_loadu_pd(right), _mm_mul_pd(gain, frame.right)));
    }
};

// How many of the count frames from pitchFactors are raised before the first at or below the
// recording's pitch.
NUSK_INLINE int raisedFrames(double pitch, const double* pitchFactors, int count)
{
    // Rounding keeps the order of products by one positive factor: when the smallest factor
    // raises the pitch, every factor does (a NaN factor, which the minimum passes over, gives a
    // ratio that is not at or below 1 either).
    __m128d smallest = _mm_set1_pd(std::numeric_limits<double>::infinity());
    __m128d smaller = smallest;
    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        smallest = _mm_min_pd(_mm_loadu_pd(pitchFactors + j), smallest);
        smaller = _mm_min_pd(_mm_loadu_pd(pitchFactors + j + 2), smaller);
    }
    smallest = _mm_min_pd(smaller, smallest);
    for (; j + 2 <= count; j += 2)
        smallest = _mm_min_pd(_mm_loadu_pd(pitchFactors + j), smallest);
    double least =
        std::min(_mm_cvtsd_f64(smallest), _mm_cvtsd_f64(_mm_unpackhi_pd(smallest, smallest)));
    if (j < count && pitchFactors[j] < least)
        least = pitchFactors[j];
    if (pitch > 0 && pitch * least > 1.0)
        return count;
    j = 0;
    while (j < count && !(pitch * pitchFactors[j] <= 1.0))
        ++j;
    return j;
}

// The run four or two frames at a time: first while all of them fade, then while none does; a
// frame where the crossfade ends, and an odd last one, alone. Stops at a frame at or below the
// recording's pitch; returns the frames rendered.
template <typename Value, bool mono, typename Frames>
NUSK_INLINE int framesInPairs(const Run& run, Heads& h, const double* pitchFactors, double* left,
                              double* right, int count, const Frames& frames)
{
    const PairRun<Value, mono, Frames> pairs{run, frames};
    const double pitch = run.pitch;
    const double u = run.u;
    const int raised = raisedFrames(pitch, pitchFactors, count);
    const __m128d pitches = _mm_set1_pd(pitch);
    int j = 0;
    // While the last frame of a group fades, so do the ones before: fadeLeft falls by u > 0 a
    // frame, and is tested here as the frames will compute it.
    for (; j + 3 < raised && h.fadeLeft - u - u - u > 0; j += 4)
        pairs.template four<true>(h, _mm_mul_pd(pitches, _mm_loadu_pd(pitchFactors + j)),
                                  _mm_mul_pd(pitches, _mm_loadu_pd(pitchFactors + j + 2)), left + j,
                                  right + j);
    for (; j + 1 < raised && h.fadeLeft - u > 0; j += 2)
        pairs.template two<true>(h, _mm_mul_pd(pitches, _mm_loadu_pd(pitchFactors + j)), left + j,
                                 right + j);
    if (j < raised && h.fadeLeft > 0)
    {
        steadyFrame(run, h, pitch * pitchFactors[j], left[j], right[j], frames);
        ++j;
    }
    // Past the crossfade it stays over: fadeLeft only falls.
    for (; j + 3 < raised; j += 4)
        pairs.template four<false>(h, _mm_mul_pd(pitches, _mm_loadu_pd(pitchFactors + j)),
                                   _mm_mul_pd(pitches, _mm_loadu_pd(pitchFactors + j + 2)),
                                   left + j, right + j);
    for (; j + 1 < raised; j += 2)
        pairs.template two<false>(h, _mm_mul_pd(pitches, _mm_loadu_pd(pitchFactors + j)), left + j,
                                  right + j);
    if (j < raised)
    {
        steadyFrame(run, h, pitch * pitchFactors[j], left[j], right[j], frames);
        ++j;
    }
    return j;
}

#endif

// The encoding a reader knows at compile time: FramesAs<Value>'s Value, else void.
template <typename Frames> struct KnownValue
{
    using type = void;
};
template <typename Value> struct KnownValue<FramesAs<Value>>
{
    using type = Value;
};

// A held recording's run in lanes, the right side read on its own or, for a mono recording, as
// the left side.
template <typename Value, typename Frames>
NUSK_INLINE int heldFrames(const Run& run, Heads& h, const double* pitchFactors, double* left,
                           double* right, int count, const Frames& frames)
{
#if defined(__SSE2__)
    if (run.x.right.sharesFramesWith(run.x.left))
        return framesInPairs<Value, true>(run, h, pitchFactors, left, right, count, frames);
    return framesInPairs<Value, false>(run, h, pitchFactors, left, right, count, frames);
#else
    return framesOneByOne(run, h, pitchFactors, left, right, count, frames);
#endif
}

// Renders up to count frames of the run into left and right, with the reader that fits the
// recording: pairs for a held one, frame by frame otherwise. Returns the frames rendered. Called
// once a run, it stays out of the voice's render loops, whose registers it would otherwise crowd
// (a looping voice's read head then went through memory on every frame).
template <typename Frames>
NUSK_STEADY_NOINLINE int steadyRun(const Run& run, Heads& h, const double* pitchFactors,
                                   double* left, double* right, int count, const Frames& frames)
{
    using Value = typename KnownValue<Frames>::type;
    if constexpr (!std::is_void_v<Value>)
        return heldFrames<Value>(run, h, pitchFactors, left, right, count, frames);
    else if constexpr (std::is_same_v<Frames, AnyFrames>)
    {
        if (run.x.left.encoding() == FrameEncoding::int32 &&
            run.x.right.encoding() == FrameEncoding::int32)
            return heldFrames<int32_t>(run, h, pitchFactors, left, right, count, frames);
        return framesOneByOne(run, h, pitchFactors, left, right, count, frames);
    }
    else
        return framesOneByOne(run, h, pitchFactors, left, right, count, frames);
}

} // namespace nusk::steady
