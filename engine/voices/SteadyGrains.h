#pragma once

// The grain path's frames between events, where nothing moves but a voice's read heads: reads,
// the crossfade from the previous grain while it runs, and the sums, by the same operations as
// the whole per-frame path (Sampler::selected). Held recordings are read two frames at a time,
// one in each SSE2 lane (recordings/PairReading.h); every frame keeps its bits.

#include "Inline.h"
#include "Sampler.h"
#include "recordings/PairReading.h"
#include "recordings/Reading.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace nusk::steady
{

// A run's read heads in locals, so that the stores of its frames cannot make them be read again.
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

// Reads at pa and pb (pa <= pb, both from one read head moving on), two lanes at once where both
// lie inside the segment with a frame after them, otherwise one by one as frames reads them.
template <typename Value, bool mono, typename Frames>
NUSK_INLINE FramePair readTwo(const Run& run, double pa, double pb, const Frames& frames)
{
    // A head only moves forward, or turns NaN for good: both checks hold for every read between.
    if (pa >= 0 && pb < run.end - 1.0)
        return readPairAs<Value, mono>(run.x, _mm_set_pd(pb, pa), run.end);
    const auto a = frames.read(run.x, pa, run.end);
    const auto b = frames.read(run.x, pb, run.end);
    return {_mm_set_pd(b.first, a.first), _mm_set_pd(b.second, a.second)};
}

// Two frames at once while both are raised and both fade or neither does; any other frame alone.
// Stops at a frame at or below the recording's pitch; returns the frames rendered.
template <typename Value, bool mono, typename Frames>
NUSK_INLINE int framesInPairs(const Run& run, Heads& h, const double* pitchFactors, double* left,
                              double* right, int count, const Frames& frames)
{
    const __m128d gain = _mm_set1_pd(static_cast<double>(run.gain));
    const double u = run.u;
    int j = 0;
    while (j < count)
    {
        const double r0 = run.pitch * pitchFactors[j];
        if (r0 <= 1.0)
            break;
        const bool fading = h.fadeLeft > 0;
        if (j + 1 < count)
            if (const double r1 = run.pitch * pitchFactors[j + 1];
                !(r1 <= 1.0) && (!fading || h.fadeLeft - u > 0))
            {
                // The heads move on as frame by frame, one frame after the other.
                const double pa = h.read;
                h.read += u * r0;
                const double pb = h.read;
                h.read += u * r1;
                FramePair frame = readTwo<Value, mono>(run, pa, pb, frames);
                if (fading)
                {
                    const double fa = h.fade;
                    const double la = h.fadeLeft;
                    h.fadeLeft -= u;
                    h.fade += u * r0;
                    const double fb = h.fade;
                    const double lb = h.fadeLeft;
                    h.fadeLeft -= u;
                    h.fade += u * r1;
                    const FramePair old = readTwo<Value, mono>(run, fa, fb, frames);
                    const __m128d w = _mm_div_pd(_mm_set_pd(lb, la), _mm_set1_pd(run.halfHop));
                    const __m128d s =
                        _mm_mul_pd(_mm_sub_pd(_mm_set1_pd(3.0), _mm_mul_pd(_mm_set1_pd(2.0), w)),
                                   _mm_mul_pd(w, w));
                    frame.left =
                        _mm_add_pd(frame.left, _mm_mul_pd(s, _mm_sub_pd(old.left, frame.left)));
                    frame.right =
                        _mm_add_pd(frame.right, _mm_mul_pd(s, _mm_sub_pd(old.right, frame.right)));
                }
                _mm_storeu_pd(left + j,
                              _mm_add_pd(_mm_loadu_pd(left + j), _mm_mul_pd(gain, frame.left)));
                _mm_storeu_pd(right + j,
                              _mm_add_pd(_mm_loadu_pd(right + j), _mm_mul_pd(gain, frame.right)));
                j += 2;
                continue;
            }
        steadyFrame(run, h, r0, left[j], right[j], frames);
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
// recording: pairs for a held one, frame by frame otherwise. Returns the frames rendered.
template <typename Frames>
NUSK_INLINE int steadyRun(const Run& run, Heads& h, const double* pitchFactors, double* left,
                          double* right, int count, const Frames& frames)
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
