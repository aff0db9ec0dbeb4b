#include "Reverb.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define NUSK_REVERB_SSE2 1
#else
#define NUSK_REVERB_SSE2 0
#endif

namespace nusk
{

namespace
{

// The framework's rounding away of denormals; it also leaves a value below about 4e-9 at zero.
inline float undenormalise(float x) noexcept
{
    x += 0.1f;
    x -= 0.1f;
    return x;
}

inline int nextIndex(int index, int size) noexcept
{
    return index + 1 == size ? 0 : index + 1;
}

std::uint32_t bitsOf(float x) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

} // namespace

Reverb::Reverb()
{
    setParameters(Parameters());
    setSampleRate(44100.0);
}

void Reverb::setParameters(const Parameters& newParameters) noexcept
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;

    const float wet = newParameters.wetLevel * wetScaleFactor;
    dryGain.setTargetValue(newParameters.dryLevel * dryScaleFactor);
    wetGain1.setTargetValue(0.5f * wet * (1.0f + newParameters.width));
    wetGain2.setTargetValue(0.5f * wet * (1.0f - newParameters.width));

    const bool frozen = newParameters.freezeMode >= 0.5f;
    gain = frozen ? 0.0f : 0.015f;
    parameters = newParameters;
    if (frozen)
    {
        damping.setTargetValue(0.0f);
        feedback.setTargetValue(1.0f);
    }
    else
    {
        damping.setTargetValue(parameters.damping * 0.4f);
        feedback.setTargetValue(parameters.roomSize * 0.28f + 0.7f);
    }
}

void Reverb::resize(Line& line, int size)
{
    if (size != line.size)
    {
        line.index = 0;
        line.buffer.assign(static_cast<std::size_t>(std::max(size, 0)), 0.0f);
        line.size = size;
    }
    longestLine = std::max(longestLine, size);
    shortestLine = shortestLine == 0 ? size : std::min(shortestLine, size);
}

void Reverb::setSampleRate(double sampleRate)
{
    // The tunings are in frames at 44.1 kHz; the right side is spread by 23 frames.
    static constexpr std::array<short, combCount> combTunings{1116, 1188, 1277, 1356,
                                                              1422, 1491, 1557, 1617};
    static constexpr std::array<short, allPassCount> allPassTunings{556, 441, 341, 225};
    constexpr int stereoSpread = 23;
    const auto intSampleRate = static_cast<int>(sampleRate);

    longestLine = 0;
    shortestLine = 0;
    for (std::size_t side = 0; side < 2; ++side)
    {
        const int spread = side == 0 ? 0 : stereoSpread;
        for (std::size_t i = 0; i < combTunings.size(); ++i)
            resize(combs[side][i], (intSampleRate * (combTunings[i] + spread)) / 44100);
        for (std::size_t i = 0; i < allPassTunings.size(); ++i)
            resize(allPasses[side][i], (intSampleRate * (allPassTunings[i] + spread)) / 44100);
    }
    reset();

    const double smoothTime = 0.01;
    for (auto* value : {&damping, &feedback, &dryGain, &wetGain1, &wetGain2})
        value->reset(sampleRate, smoothTime);
}

void Reverb::reset() noexcept
{
    for (auto& side : combs)
        for (auto& line : side)
        {
            line.last = 0.0f;
            std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
        }
    for (auto& side : allPasses)
        for (auto& line : side)
            std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
    quietFrames = longestLine;
}

void Reverb::processFrames(float* left, float* right, int frames) noexcept
{
    for (int i = 0; i < frames; ++i)
    {
        const float input = (left[i] + right[i]) * gain;
        const float damp = damping.getNextValue();
        const float feedbackLevel = feedback.getNextValue();
        const float keep = 1.0f - damp;

        // Every value written and every damping state, OR-ed bit for bit: zero or minus zero
        // throughout leaves only the sign bit.
        std::uint32_t written = 0;
        const auto comb = [&](Line& line) noexcept
        {
            float* const at = line.buffer.data() + line.index;
            const float output = *at;
            line.last = undenormalise((output * keep) + (line.last * damp));
            const float value = undenormalise(input + (line.last * feedbackLevel));
            *at = value;
            line.index = nextIndex(line.index, line.size);
            written |= bitsOf(value) | bitsOf(line.last);
            return output;
        };
        const auto allPass = [&](Line& line, float x) noexcept
        {
            float* const at = line.buffer.data() + line.index;
            const float buffered = *at;
            const float value = undenormalise(x + (buffered * 0.5f));
            *at = value;
            line.index = nextIndex(line.index, line.size);
            written |= bitsOf(value);
            return buffered - x;
        };

        // The two sides interleaved, as the framework runs them.
        float outLeft = 0.0f;
        float outRight = 0.0f;
        for (std::size_t j = 0; j < combCount; ++j)
        {
            outLeft += comb(combs[0][j]);
            outRight += comb(combs[1][j]);
        }
        for (std::size_t j = 0; j < allPassCount; ++j)
        {
            outLeft = allPass(allPasses[0][j], outLeft);
            outRight = allPass(allPasses[1][j], outRight);
        }
        quietFrames = (written & 0x7fffffffu) != 0 ? 0 : std::min(quietFrames + 1, longestLine);

        const float dry = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();
        const float wet2 = wetGain2.getNextValue();
        left[i] = outLeft * wet1 + outRight * wet2 + left[i] * dry;
        right[i] = outRight * wet1 + outLeft * wet2 + right[i] * dry;
    }
}

namespace
{

// The longest piece worked stage by stage: its per-frame values fit on the stack.
constexpr int chunkFrames = 256;

#if NUSK_REVERB_SSE2

inline __m128 undenormalise(__m128 x) noexcept
{
    const __m128 tenth = _mm_set1_ps(0.1f);
    return _mm_sub_ps(_mm_add_ps(x, tenth), tenth);
}

// Whether any lane holds more than a zero of either sign.
inline bool anyLoud(__m128i bits) noexcept
{
    const __m128i magnitude = _mm_and_si128(bits, _mm_set1_epi32(0x7fffffff));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(magnitude, _mm_setzero_si128())) != 0xffff;
}

// out[i] += from[i]: lanes over frames.
void addInto(float* out, const float* from, int frames) noexcept
{
    int i = 0;
    for (; i + 4 <= frames; i += 4)
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(out + i), _mm_loadu_ps(from + i)));
    for (; i < frames; ++i)
        out[i] += from[i];
}

#endif

} // namespace

void Reverb::processStereo(float* left, float* right, int frames) noexcept
{
#if NUSK_REVERB_SSE2
    // Within a piece no longer than the shortest line, every line reads only what was written
    // before the piece: each stage can then run over the whole piece before the next one.
    // A frame or two costs less frame by frame than gathering the lanes.
    const int piece = std::min(chunkFrames, shortestLine);
    if (piece >= 4 && frames >= 4)
    {
        for (int at = 0; at < frames; at += piece)
            processChunk(left + at, right + at, std::min(piece, frames - at));
        return;
    }
#endif
    processFrames(left, right, frames);
}

#if NUSK_REVERB_SSE2

void Reverb::processChunk(float* left, float* right, int frames) noexcept
{
    alignas(16) float input[chunkFrames];
    alignas(16) float damp[chunkFrames];
    alignas(16) float keep[chunkFrames];
    alignas(16) float feedbackLevel[chunkFrames];
    alignas(16) float dry[chunkFrames];
    alignas(16) float wet1[chunkFrames];
    alignas(16) float wet2[chunkFrames];
    alignas(16) float outLeft[chunkFrames];
    alignas(16) float outRight[chunkFrames];

    // The smoothers in the framework's order of calls: damping and feedback before the lines,
    // the gains after; each advances once a frame either way.
    nextValues(damping, damp, frames);
    nextValues(feedback, feedbackLevel, frames);
    nextValues(dryGain, dry, frames);
    nextValues(wetGain1, wet1, frames);
    nextValues(wetGain2, wet2, frames);
    for (int i = 0; i < frames; ++i)
    {
        input[i] = (left[i] + right[i]) * gain;
        keep[i] = 1.0f - damp[i];
    }

    // The combs' outputs are what they wrote a line's length ago: summed first, comb after comb
    // in the framework's order, over the piece.
    const auto sumCombs = [frames](const std::array<Line, combCount>& side, float* out) noexcept
    {
        std::fill_n(out, frames, 0.0f);
        for (const Line& line : side)
        {
            const int first = std::min(frames, line.size - line.index);
            addInto(out, line.buffer.data() + line.index, first);
            addInto(out + first, line.buffer.data(), frames - first);
        }
    };
    sumCombs(combs[0], outLeft);
    sumCombs(combs[1], outRight);

    // Their damping low-passes run frame after frame; the sixteen combs side by side, four to a
    // register, between the frames where one of them wraps.
    int lastLoud = -1;
    Line* lines[16];
    for (std::size_t j = 0; j < combCount; ++j)
    {
        lines[j] = &combs[0][j];
        lines[combCount + j] = &combs[1][j];
    }
    __m128 last[4];
    for (int g = 0; g < 4; ++g)
        last[g] = _mm_setr_ps(lines[4 * g]->last, lines[4 * g + 1]->last, lines[4 * g + 2]->last,
                              lines[4 * g + 3]->last);
    // One frame of the sixteen damping low-passes and the values the combs write: the framework's
    // multiplies and adds, in its order. Returns the bits of all it wrote, for the silence count.
    const auto combFrame = [&](const __m128(&read)[4][4], __m128(&wrote)[4][4], __m128(&lastOf)[4],
                               int f, int frame) noexcept
    {
        const __m128 keepNow = _mm_set1_ps(keep[frame]);
        const __m128 dampNow = _mm_set1_ps(damp[frame]);
        const __m128 feedbackNow = _mm_set1_ps(feedbackLevel[frame]);
        const __m128 inputNow = _mm_set1_ps(input[frame]);
        __m128i written = _mm_setzero_si128();
        for (int g = 0; g < 4; ++g)
        {
            lastOf[g] = undenormalise(
                _mm_add_ps(_mm_mul_ps(read[g][f], keepNow), _mm_mul_ps(lastOf[g], dampNow)));
            const __m128 value =
                undenormalise(_mm_add_ps(inputNow, _mm_mul_ps(lastOf[g], feedbackNow)));
            wrote[g][f] = value;
            written = _mm_or_si128(
                written, _mm_or_si128(_mm_castps_si128(value), _mm_castps_si128(lastOf[g])));
        }
        return written;
    };
    for (int i = 0; i < frames;)
    {
        int run = frames - i;
        float* at[16];
        for (int k = 0; k < 16; ++k)
        {
            run = std::min(run, lines[k]->size - lines[k]->index);
            at[k] = lines[k]->buffer.data() + lines[k]->index;
        }
        int t = 0;
        // Four frames at a time: each comb's four values read in one load and turned, four
        // combs by four frames, into one register a frame. A comb reads what it wrote a line's
        // length ago, so these four frames' writes cannot reach their reads.
        for (; t + 4 <= run; t += 4)
        {
            __m128 read[4][4]; // [group][frame]: the group's four combs at that frame
            for (int g = 0; g < 4; ++g)
            {
                float** const p = at + 4 * g;
                __m128 r0 = _mm_loadu_ps(p[0] + t);
                __m128 r1 = _mm_loadu_ps(p[1] + t);
                __m128 r2 = _mm_loadu_ps(p[2] + t);
                __m128 r3 = _mm_loadu_ps(p[3] + t);
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                read[g][0] = r0;
                read[g][1] = r1;
                read[g][2] = r2;
                read[g][3] = r3;
            }
            __m128 wrote[4][4];
            for (int f = 0; f < 4; ++f, ++i)
            {
                const __m128i written = combFrame(read, wrote, last, f, i);
                if (anyLoud(written))
                    lastLoud = i;
            }
            for (int g = 0; g < 4; ++g)
            {
                float** const p = at + 4 * g;
                __m128 w0 = wrote[g][0];
                __m128 w1 = wrote[g][1];
                __m128 w2 = wrote[g][2];
                __m128 w3 = wrote[g][3];
                _MM_TRANSPOSE4_PS(w0, w1, w2, w3);
                _mm_storeu_ps(p[0] + t, w0);
                _mm_storeu_ps(p[1] + t, w1);
                _mm_storeu_ps(p[2] + t, w2);
                _mm_storeu_ps(p[3] + t, w3);
            }
        }
        for (; t < run; ++t, ++i)
        {
            __m128 read[4][4];
            __m128 wrote[4][4];
            for (int g = 0; g < 4; ++g)
            {
                float** const p = at + 4 * g;
                read[g][0] = _mm_setr_ps(p[0][t], p[1][t], p[2][t], p[3][t]);
            }
            const __m128i written = combFrame(read, wrote, last, 0, i);
            for (int g = 0; g < 4; ++g)
            {
                float** const p = at + 4 * g;
                alignas(16) float values[4];
                _mm_store_ps(values, wrote[g][0]);
                p[0][t] = values[0];
                p[1][t] = values[1];
                p[2][t] = values[2];
                p[3][t] = values[3];
            }
            if (anyLoud(written))
                lastLoud = i;
        }
        for (Line* line : lines)
        {
            line->index += run;
            if (line->index == line->size)
                line->index = 0;
        }
    }
    for (int g = 0; g < 4; ++g)
    {
        alignas(16) float values[4];
        _mm_store_ps(values, last[g]);
        for (int k = 0; k < 4; ++k)
            lines[4 * g + k]->last = values[k];
    }

    // The all-passes in series, each over the whole piece: what one reads was written a line's
    // length ago, so four frames go side by side.
    const auto allPasses4 =
        [frames, &lastLoud](std::array<Line, allPassCount>& side, float* x) noexcept
    {
        const __m128 half = _mm_set1_ps(0.5f);
        for (Line& line : side)
        {
            for (int i = 0; i < frames;)
            {
                const int run = std::min(frames - i, line.size - line.index);
                float* const at = line.buffer.data() + line.index;
                int t = 0;
                for (; t + 4 <= run; t += 4)
                {
                    const __m128 in = _mm_loadu_ps(x + i + t);
                    const __m128 buffered = _mm_loadu_ps(at + t);
                    const __m128 value = undenormalise(_mm_add_ps(in, _mm_mul_ps(buffered, half)));
                    _mm_storeu_ps(at + t, value);
                    _mm_storeu_ps(x + i + t, _mm_sub_ps(buffered, in));
                    const __m128i magnitude =
                        _mm_and_si128(_mm_castps_si128(value), _mm_set1_epi32(0x7fffffff));
                    const int quiet = _mm_movemask_ps(
                        _mm_castsi128_ps(_mm_cmpeq_epi32(magnitude, _mm_setzero_si128())));
                    if (quiet != 0xf)
                        lastLoud = std::max(lastLoud, i + t + 31 - __builtin_clz(~quiet & 0xf));
                }
                for (; t < run; ++t)
                {
                    const float in = x[i + t];
                    const float buffered = at[t];
                    const float value = nusk::undenormalise(in + (buffered * 0.5f));
                    at[t] = value;
                    x[i + t] = buffered - in;
                    if ((bitsOf(value) & 0x7fffffffu) != 0)
                        lastLoud = std::max(lastLoud, i + t);
                }
                i += run;
                line.index += run;
                if (line.index == line.size)
                    line.index = 0;
            }
        }
    };
    allPasses4(allPasses[0], outLeft);
    allPasses4(allPasses[1], outRight);

    quietFrames = lastLoud >= 0 ? std::min(frames - 1 - lastLoud, longestLine)
                                : std::min(quietFrames + frames, longestLine);

    int i = 0;
    for (; i + 4 <= frames; i += 4)
    {
        const __m128 l = _mm_loadu_ps(outLeft + i);
        const __m128 r = _mm_loadu_ps(outRight + i);
        const __m128 w1 = _mm_loadu_ps(wet1 + i);
        const __m128 w2 = _mm_loadu_ps(wet2 + i);
        const __m128 d = _mm_loadu_ps(dry + i);
        const __m128 inLeft = _mm_loadu_ps(left + i);
        const __m128 inRight = _mm_loadu_ps(right + i);
        _mm_storeu_ps(left + i, _mm_add_ps(_mm_add_ps(_mm_mul_ps(l, w1), _mm_mul_ps(r, w2)),
                                           _mm_mul_ps(inLeft, d)));
        _mm_storeu_ps(right + i, _mm_add_ps(_mm_add_ps(_mm_mul_ps(r, w1), _mm_mul_ps(l, w2)),
                                            _mm_mul_ps(inRight, d)));
    }
    for (; i < frames; ++i)
    {
        const float l = outLeft[i];
        const float r = outRight[i];
        left[i] = l * wet1[i] + r * wet2[i] + left[i] * dry[i];
        right[i] = r * wet1[i] + l * wet2[i] + right[i] * dry[i];
    }
}

#else

void Reverb::processChunk(float* left, float* right, int frames) noexcept
{
    processFrames(left, right, frames);
}

#endif

void Reverb::skipSilence(int frames) noexcept
{
    if (frames <= 0)
        return;
    for (auto* value : {&damping, &feedback, &dryGain, &wetGain1, &wetGain2})
        advance(*value, frames);
    // A block is mostly shorter than a line: then one subtraction wraps it, without a division.
    const auto move = [frames](Line& line) noexcept
    {
        line.index += frames < line.size ? frames : frames % line.size;
        if (line.index >= line.size)
            line.index -= line.size;
    };
    for (auto& side : combs)
        std::for_each(side.begin(), side.end(), move);
    for (auto& side : allPasses)
        std::for_each(side.begin(), side.end(), move);
}

} // namespace nusk
