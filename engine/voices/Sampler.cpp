#include "Sampler.h"

#include "Inline.h"
#include "SteadyGrains.h"
#include "recordings/InterpolatedRun.h"
#include "recordings/Reading.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace nusk
{

namespace
{

constexpr double endFadeSeconds = 0.003;

std::size_t at(int64_t index)
{
    return static_cast<std::size_t>(index);
}

// Seconds times rate, rounded half away from zero into a 32-bit frame count.
int32_t roundFrames(double frames)
{
    constexpr double largest = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::lround(std::clamp(frames, -largest, largest)));
}

// A release in decibels: with `left` of the fade still to run (1 down to 0), the gain falls on a
// straight line in decibels from 0 to releaseFloorDecibels.
NUSK_INLINE float decibelFade(float left)
{
    constexpr float nepersPerDecibel = 0.11512925f; // ln(10) / 20
    return std::exp(releaseFloorDecibels * nepersPerDecibel * (1.0f - left));
}

// The gain of the frame about to be rendered: `level` with the attack and release ramps. Each
// factor is 1 outside its ramp; skipping the division there changes no value. `released` is set
// on the release's last frame.
NUSK_INLINE float rampedGain(Sampler::Voice& v, float level, bool& released)
{
    float g = level;
    if (v.attackLength > 0 && v.elapsed < v.attackLength)
        g *= static_cast<float>(v.elapsed) / static_cast<float>(v.attackLength);
    if (v.releaseLeft > 0)
    {
        const float left = static_cast<float>(v.releaseLeft) / static_cast<float>(v.releaseLength);
        g *= v.decibelRelease ? decibelFade(left) : left;
        released = --v.releaseLeft == 0;
    }
    return g;
}

// One frame of a glide; the last lands exactly on the target so a finished glide leaves no
// rounding drift.
NUSK_INLINE void stepGlide(Sampler::Voice& v)
{
    if (v.glideLeft > 0)
    {
        v.currentRatio *= v.glideStep;
        if (--v.glideLeft == 0)
            v.currentRatio = v.ratio;
    }
}

// A transposed voice stops mid-recording or between grains: its last milliseconds fade out. At
// the recording's own speed (`r` is 1) it ends on its own last frame.
NUSK_INLINE float endFaded(float g, const Sampler::Voice& v, double r, int32_t endFadeCap,
                           int32_t endFadeLimit)
{
    const int32_t framesLeft = v.length - v.elapsed - 1;
    if (framesLeft < endFadeCap && r != 1.0)
    {
        const auto fadeFrames = std::max(1, std::min(v.length / 4, endFadeLimit));
        if (framesLeft < fadeFrames)
            g *= static_cast<float>(framesLeft) / static_cast<float>(fadeFrames);
    }
    return g;
}

// One frame of a voice that reads its slot's loop, then its read head moves on by `advance`. Over
// the loop's last crossfade frames the frames just before the loop's start are blended in, so
// that the wrap lands where the blend has arrived. A voice on its last loop stops looping there.
template <typename Frames>
NUSK_INLINE std::pair<double, double> loopedFrame(Sampler::Voice& v, const Sample& x, int32_t n,
                                                  const SlotRelease& loop, double advance,
                                                  const Frames& frames)
{
    // Locals: the stores to the read head cannot then make the loop's bounds be read again.
    const double blendStart = loop.blendStart;
    const double end = loop.end;
    const double length = loop.length;
    double p = v.position;
    auto frame = frames.read(x, p, n);
    if (p >= blendStart && loop.crossfade > 0)
    {
        const double w = std::min(1.0, (p - blendStart) / loop.crossfade);
        const auto early = frames.read(x, p - length, n);
        frame.first += w * (early.first - frame.first);
        frame.second += w * (early.second - frame.second);
    }
    p += advance;
    if (p >= end)
    {
        p = loop.loopStart + std::fmod(p - loop.loopStart, length);
        if (v.lastLoop)
        {
            v.loops = false;
            v.lastLoop = false;
        }
    }
    v.position = p;
    return frame;
}

// How many frames from the voice's next one the grain path can render with nothing but its read
// heads moving, at most `limit`: no ramp, no glide, no end fade, no grain jump and no new sound.
int steadyFrames(const Sampler::Voice& v, const Sample& x, double u, int32_t endFadeCap, int limit)
{
    if (v.glideLeft > 0 || v.releaseLeft > 0 || (v.attackLength > 0 && v.elapsed < v.attackLength))
        return 0;
    // The end fade starts where fewer than endFadeCap frames are left after the current one.
    int64_t run = std::min<int64_t>(limit, int64_t{v.length} - endFadeCap - v.elapsed);
    if (run <= 0)
        return 0;

    // The first frame whose source time (elapsed * u, as the grain path computes it) reaches the
    // next jump or the next sound's onset ends the run.
    double threshold = std::numeric_limits<double>::infinity();
    if (!x.slices.empty())
        threshold = v.nextJump;
    const auto onsetCount = static_cast<int64_t>(x.onsets.size());
    if (v.segment + 1 < onsetCount)
        threshold = std::min(threshold, static_cast<double>(x.onsets[at(v.segment + 1)]));
    if (!(threshold < std::numeric_limits<double>::infinity()))
        return static_cast<int>(run);
    const int64_t first = v.elapsed;
    const int64_t last = first + run;
    const double estimate = std::ceil(threshold / u);
    int64_t k = estimate <= static_cast<double>(first)  ? first
                : estimate >= static_cast<double>(last) ? last
                                                        : static_cast<int64_t>(estimate);
    // The estimate rounds; the products decide, as they are monotonic in the frame.
    while (k > first && static_cast<double>(k - 1) * u >= threshold)
        --k;
    while (k < last && static_cast<double>(k) * u < threshold)
        ++k;
    return static_cast<int>(k - first);
}

// The grain path's frames between events (SteadyGrains.h), from the voice's read heads. Stops early
// at a frame at or below the recording's pitch, which takes the resampling path. Returns the frames
// rendered.
template <typename Frames>
NUSK_INLINE int renderSteadyGrains(Sampler::Voice& v, const Sample& x, double u, double pitch,
                                   float g, const double* pitchFactors, double* left, double* right,
                                   int count, const Frames& frames)
{
    const auto onsetCount = static_cast<int32_t>(x.onsets.size());
    const int32_t end = v.segment + 1 < onsetCount ? x.onsets[at(v.segment + 1)] : x.frameCount();
    const steady::Run run{x, u, pitch, x.hop * 0.5, end, g};
    steady::Heads heads{v.readPos, v.fadePos, v.fadeLeft};
    const int j = steady::steadyRun(run, heads, pitchFactors, left, right, count, frames);
    v.readPos = heads.read;
    v.fadePos = heads.fade;
    v.fadeLeft = heads.fadeLeft;
    v.elapsed += j;
    return j;
}

// Calls body with the reader for the voice's recording: its window's for a streamed one.
template <typename Body>
NUSK_INLINE auto withVoiceFrames(const Sampler::Voice& v, const Sample& x, int64_t& missing,
                                 Body&& body)
{
    if (v.streaming)
        return body(StreamedFrames{v.stream != nullptr ? v.stream->view() : StreamWindow::View{},
                                   &missing});
    return withFrames(x, body);
}

// How far behind its read heads a streamed voice may still read: a grain jump goes back by up
// to a grain at the raised rate and half a pitch period, and a crossfade reads the old grain.
constexpr int64_t streamedReadBack = 16384;

// renderVoice for a voice that is not key-tracked (a one-shot, or a held note of a slot with a
// release, looping or not), with the same operations as next frame by frame. Out of line, so
// that the key-tracked loops in renderVoice are compiled as they would be alone. Returns the
// frames it sounded.
__attribute__((noinline)) int renderUnkeyed(Sampler& s, Sampler::Voice& voice,
                                            const double* pitchFactors, double* left, double* right,
                                            int frames)
{
    Sampler::Voice v = voice;
    const Sample& x = s.recordingOf(v);
    const auto n = x.frameCount();
    const float level = s.gains[at(v.sample)] * v.velocity;
    int i = 0;
    const double step = s.rates[at(v.sample)] * v.ratio;
    const SlotRelease& loop = s.releaseOf(v);
    for (; i < frames; ++i)
    {
        if (v.position >= n)
        {
            v.sample = -1;
            break;
        }
        const bool steady =
            v.releaseLeft == 0 && !(v.attackLength > 0 && v.elapsed < v.attackLength);
        // A held looping voice never ends: at its full gain it only reads the loop.
        if (steady && v.loops)
        {
            const int start = i;
            withVoiceFrames(
                v, x, s.missingFrames,
                [&](auto held)
                {
                    // Runs in one go: a frame's read head and the next one's short of
                    // the blend, or both inside it short of the wrap, and short of the
                    // recording's last frame. The rest frame by frame.
                    const double last = static_cast<double>(n) - 1.0;
                    const double plain = std::min(loop.blendStart, last);
                    const Crossfade blend{loop.blendStart, static_cast<double>(loop.crossfade),
                                          loop.length};
                    const double blendLimit = std::min(loop.end, last);
                    while (i < frames)
                    {
                        if (const int run =
                                v.position < loop.blendStart
                                    ? addFramesRun(held, x, v.position, step, pitchFactors + i,
                                                   frames - i, plain, level, left + i, right + i)
                                    : addCrossfadeRun(held, x, v.position, step, pitchFactors + i,
                                                      frames - i, blend, blendLimit, level,
                                                      left + i, right + i);
                            run > 0)
                        {
                            i += run;
                            continue;
                        }
                        const auto frame = loopedFrame(v, x, n, loop, step * pitchFactors[i], held);
                        left[i] += level * frame.first;
                        right[i] += level * frame.second;
                        ++i;
                    }
                });
            v.elapsed = static_cast<int32_t>(std::min<int64_t>(
                int64_t{v.elapsed} + (i - start), std::numeric_limits<int32_t>::max()));
            break;
        }
        // Past its attack and not released, a voice keeps its gain to its last frame.
        if (steady)
        {
            const int start = i;
            withVoiceFrames(v, x, s.missingFrames,
                            [&](auto held)
                            {
                                const double plain = static_cast<double>(n) - 1.0;
                                while (i < frames && v.position < n)
                                {
                                    if (const int run = addFramesRun(
                                            held, x, v.position, step, pitchFactors + i, frames - i,
                                            plain, level, left + i, right + i);
                                        run > 0)
                                    {
                                        i += run;
                                        continue;
                                    }
                                    const auto frame = held.read(x, v.position, n);
                                    v.position += step * pitchFactors[i];
                                    left[i] += level * frame.first;
                                    right[i] += level * frame.second;
                                    ++i;
                                }
                            });
            // The count stops at its largest value, as it does frame by frame.
            v.elapsed = static_cast<int32_t>(std::min<int64_t>(
                int64_t{v.elapsed} + (i - start), std::numeric_limits<int32_t>::max()));
            --i; // the loop's own step; the next check ends the voice or the stretch
            continue;
        }
        bool released = false;
        const float g = rampedGain(v, level, released);
        std::pair<double, double> frame;
        if (v.loops)
            frame =
                withVoiceFrames(v, x, s.missingFrames,
                                [&](auto held) {
                                    return loopedFrame(v, x, n, loop, step * pitchFactors[i], held);
                                });
        else
        {
            frame = s.readVoiceFrame(v, x, v.position, n);
            v.position += step * pitchFactors[i];
        }
        left[i] += g * frame.first;
        right[i] += g * frame.second;
        if (v.elapsed < std::numeric_limits<int32_t>::max())
            ++v.elapsed;
        if (released)
        {
            v.sample = -1;
            ++i;
            break;
        }
    }
    if (v.streaming && v.sample >= 0)
        s.releaseStreamed(v, x);
    voice = v;
    return i;
}

} // namespace

Sampler::Sampler()
{
    // Nothing compares equal to NaN: the first update derives every slot.
    constexpr double unknown = std::numeric_limits<double>::quiet_NaN();
    tableInputs.fill({static_cast<float>(unknown), static_cast<float>(unknown), unknown, unknown});
}

void Sampler::updateTables()
{
    const int32_t count = std::min(sampleCount, maxSlots);
    for (int32_t i = 0; i < count; ++i)
    {
        const SampleSettings& slot = settings[at(i)];
        // An empty slot counts as a recording at the default rate; no voice ever plays it.
        const double recordingRate =
            samples[at(i)] != nullptr ? samples[at(i)]->sampleRate : Sample{}.sampleRate;
        const TableInputs inputs{slot.gain, slot.pitch, recordingRate, sampleRate};
        TableInputs& known = tableInputs[at(i)];
        if (inputs.gain == known.gain && inputs.pitch == known.pitch &&
            inputs.recordingRate == known.recordingRate && inputs.hostRate == known.hostRate)
            continue;
        known = inputs;
        gains[at(i)] = std::pow(10.0f, slot.gain / 20.0f);
        pitchRatios[at(i)] = std::pow(2.0, slot.pitch / 12.0);
        steps[at(i)] = recordingRate / sampleRate;
        rates[at(i)] = recordingRate / sampleRate * pitchRatios[at(i)];
    }
}

int Sampler::playSample(int slot, float velocity, int semitones, int note, int channel)
{
    if (slot >= sampleCount || !hasRecording(slot))
        return -1;

    updateTables();
    const int32_t glideFrames = roundFrames(static_cast<double>(glide) * sampleRate);
    const bool mayGlide = note >= 0 && glideFrames > 0;

    // One scan finds the voice to use (the first free one, else the oldest) and the glide
    // source (the newest held voice on this channel).
    int32_t chosen = -1;
    int32_t oldest = 0;
    const Voice* source = nullptr;
    for (int32_t i = 0; i < maxVoices; ++i)
    {
        const Voice& voice = voices[at(i)];
        if (voice.sample == -1)
        {
            if (chosen < 0)
                chosen = i;
            if (!mayGlide)
                break;
            continue;
        }
        if (voice.serial < voices[at(oldest)].serial)
            oldest = i;
        if (mayGlide && voice.note >= 0 && voice.channel == channel && voice.releaseLeft == 0 &&
            (source == nullptr || voice.serial > source->serial))
            source = &voice;
    }
    if (chosen < 0)
        chosen = oldest;

    const double ratio = std::pow(2.0, semitones / 12.0);
    // Read before the chosen voice is overwritten: a stolen source still sets the starting pitch.
    double glideFactor = 1;
    if (source != nullptr)
        glideFactor =
            std::pow(2.0, (source->note - note) / 12.0) * source->currentRatio / source->ratio;

    ++voiceCounter;
    Voice& voice = voices[at(chosen)];
    voice = Voice{};
    voice.sample = slot;
    voice.velocity = velocity > 0 ? std::min(velocity, 1.0f) : 0.0f;
    voice.serial = voiceCounter;
    voice.strike = voiceCounter;
    voice.ratio = ratio;
    voice.note = note;
    voice.channel = channel;
    voice.attackLength = roundFrames(static_cast<double>(attack) * sampleRate);
    voice.currentRatio = ratio * glideFactor;
    if (glideFactor != 1.0)
    {
        voice.glideLeft = glideFrames;
        voice.glideStep = std::pow(1.0 / glideFactor, 1.0 / glideFrames);
    }
    if (note >= 0)
    {
        const Sample& x = *samples[at(slot)];
        const double frames = sampleRate * static_cast<double>(x.frameCount()) / x.sampleRate;
        voice.length = std::max(1, roundFrames(frames));
        voice.nextJump = x.hop;
    }
    return chosen;
}

NUSK_FLATTEN std::pair<float, float> Sampler::next(double pitchFactor)
{
    // The longest end fade any voice can have at this rate; most frames of a voice lie before it.
    const int32_t endFadeLimit = static_cast<int32_t>(std::trunc(endFadeSeconds * sampleRate));
    const int32_t endFadeCap = std::max(1, endFadeLimit);
    voicesSounding = false;
    ++clock;
    double sumLeft = 0;
    double sumRight = 0;
    for (Voice& voice : voices)
    {
        if (voice.sample == -1)
            continue;
        const auto slot = at(voice.sample);
        const Sample& x = recordingOf(voice);
        const auto n = x.frameCount();
        const bool keyTracked = voice.note >= 0;
        if (keyTracked ? voice.elapsed >= voice.length : voice.position >= n)
        {
            voice.sample = -1;
            continue;
        }
        if (x.stream >= 0 && !streamReady(voice, x))
        {
            voice.sample = -1;
            continue;
        }
        voicesSounding = true;

        bool released = false;
        float g = rampedGain(voice, gains[slot] * voice.velocity, released);

        std::pair<double, double> frame;
        if (keyTracked)
        {
            const double r = pitchRatios[slot] * voice.currentRatio * pitchFactor;
            frame = selected(voice, x, r);
            stepGlide(voice);
            g = endFaded(g, voice, r, endFadeCap, endFadeLimit);
        }
        else if (voice.loops)
            frame = withVoiceFrames(voice, x, missingFrames,
                                    [&](auto held)
                                    {
                                        return loopedFrame(voice, x, n, releaseOf(voice),
                                                           rates[slot] * voice.ratio * pitchFactor,
                                                           held);
                                    });
        else
        {
            frame = readVoiceFrame(voice, x, voice.position, n);
            voice.position += rates[slot] * voice.ratio * pitchFactor;
        }
        if (voice.streaming)
            releaseStreamed(voice, x);

        sumLeft += g * frame.first;
        sumRight += g * frame.second;
        // A one-shot voice transposed far down outlives a 32-bit count. Past that point the
        // count can no longer change any factor (an attack is long over), so it stops instead
        // of wrapping to a negative gain.
        if (voice.elapsed < std::numeric_limits<int32_t>::max())
            ++voice.elapsed;
        if (released)
            voice.sample = -1;
    }
    return {static_cast<float>(std::clamp(sumLeft, -1.0, 1.0)),
            static_cast<float>(std::clamp(sumRight, -1.0, 1.0))};
}

NUSK_FLATTEN int Sampler::render(const double* pitchFactors, double* left, double* right,
                                 int frames)
{
    if (frames <= 0)
        return 0;
    clock += static_cast<uint64_t>(frames);
    std::fill_n(left, frames, 0.0);
    std::fill_n(right, frames, 0.0);
    int sounding = 0;
    for (Voice& voice : voices)
        if (voice.sample != -1)
            sounding = std::max(sounding, renderVoice(voice, pitchFactors, left, right, frames));
    for (int i = 0; i < frames; ++i)
    {
        left[i] = std::clamp(left[i], -1.0, 1.0);
        right[i] = std::clamp(right[i], -1.0, 1.0);
    }
    voicesSounding = sounding == frames;
    return sounding;
}

// The body of next's voice loop for one voice, frame after frame. The voice is worked on in a
// local copy, which the compiler keeps in registers; what stays fixed over the stretch is looked up
// once. Every value is computed by the same operations in the same order as in next.
NUSK_FLATTEN int Sampler::renderVoice(Voice& voice, const double* pitchFactors, double* left,
                                      double* right, int frames)
{
    const int32_t endFadeLimit = static_cast<int32_t>(std::trunc(endFadeSeconds * sampleRate));
    const int32_t endFadeCap = std::max(1, endFadeLimit);
    if (const Sample& streamed = recordingOf(voice);
        streamed.stream >= 0 && !streamReady(voice, streamed))
    {
        voice.sample = -1;
        return 0;
    }
    // A voice that is not key-tracked renders out of line, on a copy of its own: a copy whose
    // address is taken could not stay in registers for the key-tracked loops below.
    if (voice.note < 0)
        return renderUnkeyed(*this, voice, pitchFactors, left, right, frames);
    Voice v = voice;
    const auto slot = at(v.sample);
    const Sample& x = recordingOf(v);
    const float level = gains[slot] * v.velocity;

    int i = 0;
    if (v.note >= 0)
    {
        const double pitchRatio = pitchRatios[slot];
        const double u = steps[slot];
        for (; i < frames; ++i)
        {
            if (v.elapsed >= v.length)
            {
                v.sample = -1;
                break;
            }
            const double r = pitchRatio * v.currentRatio * pitchFactors[i];
            // Most frames of a raised voice change nothing but its read heads: those go through the
            // short loop, and every other frame through the whole body below. A frame at or below
            // the recording's pitch never takes the short loop, so it is not asked for a run.
            if (!(r <= 1.0))
                if (const int steady = steadyFrames(v, x, u, endFadeCap, frames - i); steady > 0)
                {
                    // This frame is raised, so the run renders at least it; the loop's own step
                    // moves past the last one rendered.
                    i += withVoiceFrames(v, x, missingFrames,
                                         [&](auto held)
                                         {
                                             return renderSteadyGrains(
                                                 v, x, u, pitchRatio * v.currentRatio, level,
                                                 pitchFactors + i, left + i, right + i, steady,
                                                 held);
                                         }) -
                         1;
                    continue;
                }
            bool released = false;
            float g = rampedGain(v, level, released);
            const auto frame = selected(v, x, r);
            stepGlide(v);
            g = endFaded(g, v, r, endFadeCap, endFadeLimit);
            left[i] += g * frame.first;
            right[i] += g * frame.second;
            if (v.elapsed < std::numeric_limits<int32_t>::max())
                ++v.elapsed;
            if (released)
            {
                v.sample = -1;
                ++i;
                break;
            }
        }
    }
    if (v.streaming && v.sample >= 0)
        releaseStreamed(v, x);
    voice = v;
    return i;
}

std::pair<double, double> Sampler::selected(Voice& voice, const Sample& sample, double rate)
{
    const double u = steps[at(voice.sample)]; // the recording's rate / sampleRate, from the table
    const auto n = sample.frameCount();

    // At or below the recording's pitch, plain resampling: the voice's life ends the sound.
    if (rate <= 1.0)
    {
        const auto frame = readVoiceFrame(voice, sample, voice.readPos, n);
        voice.readPos += u * rate;
        voice.fadeLeft = 0;
        return frame;
    }

    const int32_t h = sample.hop;
    const double t = voice.elapsed * u; // where the recording would be at its own speed
    const auto onsetCount = static_cast<int32_t>(sample.onsets.size());
    const auto onset = [&](int32_t index)
    { return index < onsetCount ? sample.onsets[at(index)] : n; };

    // A new sound starts afresh at its onset, with a hard cut: crossfading into an attack
    // would smear it.
    if (voice.segment + 1 < onsetCount && t >= onset(voice.segment + 1))
    {
        do
            ++voice.segment;
        while (voice.segment + 1 < onsetCount && onset(voice.segment + 1) <= t);
        voice.readPos = onset(voice.segment);
        voice.fadeLeft = 0;
        voice.nextJump = static_cast<double>(onset(voice.segment)) + h;
    }
    const int32_t segmentStart = onsetCount > 0 ? onset(voice.segment) : 0;
    const int32_t end = onset(voice.segment + 1);

    // Once per hop of source time, jump the read head back to the source time, shifted by whole
    // pitch periods so the new grain continues the old one's waveform in phase.
    const auto sliceCount = static_cast<int64_t>(sample.slices.size());
    if (t >= voice.nextJump && sliceCount > 0)
    {
        voice.nextJump = t + h;
        const int64_t k = std::min(static_cast<int64_t>(t) / h, sliceCount - 1);
        const Sample::Slice& slice = sample.slices[at(k)];
        if (slice.audible)
        {
            const double lo =
                std::min(static_cast<int64_t>(segmentStart) + h, static_cast<int64_t>(end) - 1);
            const double target = t < lo ? lo : std::min(std::max(end - h * rate, lo), t);
            const double d =
                slice.period > 0 ? std::remainder(voice.readPos - target, slice.period) : 0.0;
            voice.fadePos = voice.readPos;
            voice.readPos = target + d < lo ? lo : std::min(end - 1.0, target + d);
            voice.fadeLeft = h * 0.5;
        }
    }

    auto frame = readVoiceFrame(voice, sample, voice.readPos, end);
    if (voice.fadeLeft > 0)
    {
        // The old grain fades out along a smoothstep over half a hop of source time.
        const auto old = readVoiceFrame(voice, sample, voice.fadePos, end);
        const double w = voice.fadeLeft / (h * 0.5);
        const double s = (3.0 - 2.0 * w) * (w * w);
        frame.first += s * (old.first - frame.first);
        frame.second += s * (old.second - frame.second);
        voice.fadeLeft -= u;
        voice.fadePos += u * rate;
    }
    voice.readPos += u * rate;
    return frame;
}

namespace
{

// A voice that a note-off for note on channel may end: it sounds that note (key-tracked) or
// follows it (a slot with a release), and is neither releasing nor held by the pedal already.
bool answersNoteOff(const Sampler::Voice& voice, int note, int channel)
{
    return voice.sample >= 0 && note >= 0 && (voice.note == note || voice.heldNote == note) &&
           voice.channel == channel && voice.releaseLeft == 0 && !voice.pedalHeld;
}

// The note-on whose voices the next note-off for note on channel ends: the oldest; 0 for none.
uint64_t oldestStrike(const std::array<Sampler::Voice, Sampler::maxVoices>& voices, int note,
                      int channel)
{
    const Sampler::Voice* oldest = nullptr;
    for (const auto& voice : voices)
        if (answersNoteOff(voice, note, channel) &&
            (oldest == nullptr || voice.serial < oldest->serial))
            oldest = &voice;
    return oldest != nullptr ? oldest->strike : 0;
}

} // namespace

void Sampler::startRelease(Voice& voice)
{
    // The shortest release is taken in single precision: 0.005f at 44.1 kHz gives 220 frames.
    float seconds = std::max(release, shortestReleaseSeconds);
    const SlotRelease& slot = releaseOf(voice);
    if (voice.heldNote >= 0)
        seconds = std::max(seconds, slot.seconds);
    const int32_t frames = std::max(1, roundFrames(static_cast<double>(seconds) * sampleRate));
    voice.releaseLength = frames;
    voice.releaseLeft = frames;
    voice.pedalHeld = false;
    if (voice.loops && slot.loopMode == LoopMode::sustain)
    {
        // Inside the crossfade the blend has to reach the wrap; before it, the voice reads on.
        if (voice.position < slot.loopEnd - slot.crossfade)
            voice.loops = false;
        else
            voice.lastLoop = true;
    }
}

void Sampler::endOldestNote(int note, int channel, bool heldByPedal)
{
    const uint64_t strike = oldestStrike(voices, note, channel);
    if (strike == 0)
        return;
    for (Voice& voice : voices)
        if (voice.strike == strike && answersNoteOff(voice, note, channel))
        {
            if (heldByPedal)
                voice.pedalHeld = true;
            else
                startRelease(voice);
        }
}

void Sampler::releaseNote(int note, int channel)
{
    endOldestNote(note, channel, false);
}

void Sampler::noteOff(int note, int channel)
{
    endOldestNote(note, channel,
                  answersPedal && channel >= 0 && channel < static_cast<int>(pedalDown.size()) &&
                      pedalDown[at(channel)]);
    if (library != nullptr && library->hasNoteState)
        releaseKey(note, channel);
}

void Sampler::restrike(int note, int channel)
{
    for (Voice& voice : voices)
        if (voice.sample >= 0 && voice.pedalHeld && voice.channel == channel &&
            (voice.note == note || voice.heldNote == note) && voice.releaseLeft == 0)
            startRelease(voice);
}

void Sampler::setSustainPedal(int channel, bool down)
{
    if (!answersPedal || channel < 0 || channel >= static_cast<int>(pedalDown.size()))
        return;
    pedalDown[at(channel)] = down;
    if (down)
        return;
    for (Voice& voice : voices)
        if (voice.sample >= 0 && voice.pedalHeld && voice.channel == channel)
            startRelease(voice);
    if (library == nullptr || !library->hasNoteState)
        return;
    for (int note = 0; note < keyCount; ++note)
        if (heldKeys[at(channel)][at(note)].releasePending)
            releaseKey(note, channel);
}

bool Sampler::hasVoices() const noexcept
{
    return std::any_of(voices.begin(), voices.end(),
                       [](const Voice& voice) { return voice.sample != -1; });
}

void Sampler::stopAll()
{
    for (Voice& voice : voices)
        voice.sample = -1;
    voicesSounding = false;
    keyMap.resetTurns();
    std::fill(libraryTurns.begin(), libraryTurns.end(), 0);
    for (auto& channel : heldKeys)
        channel.fill(HeldKey{});
}

void Sampler::prepareStreams()
{
    for (Voice& voice : voices)
    {
        if (voice.sample == -1)
        {
            if (voice.streaming && voice.stream != nullptr)
                voice.stream->end();
            voice.streaming = false;
            voice.stream = nullptr;
            continue;
        }
        const Sample& x = recordingOf(voice);
        if (x.stream >= 0 && !streamReady(voice, x))
            voice.sample = -1;
    }
}

bool Sampler::streamReady(Voice& voice, const Sample& x)
{
    if (!voice.streaming)
    {
        voice.streaming = true;
        voice.stream = streamWindows[at(&voice - voices.data())];
        if (voice.stream != nullptr)
            voice.stream->begin(x.stream, x.heldFrames());
    }
    return voice.stream == nullptr || !voice.stream->failed();
}

void Sampler::releaseStreamed(const Voice& v, const Sample&) const
{
    if (v.stream == nullptr)
        return;
    // A key-tracked voice's grain jumps go back to its source time at unit speed, at most.
    double lowest = v.note >= 0
                        ? std::min(v.readPos, static_cast<double>(v.elapsed) * steps[at(v.sample)])
                        : v.position;
    if (v.note >= 0 && v.fadeLeft > 0)
        lowest = std::min(lowest, v.fadePos);
    v.stream->release(static_cast<int64_t>(lowest) - streamedReadBack);
}

std::pair<double, double> Sampler::readVoiceFrame(const Voice& v, const Sample& x, double p,
                                                  int32_t bound)
{
    if (v.streaming)
        return StreamedFrames{v.stream != nullptr ? v.stream->view() : StreamWindow::View{},
                              &missingFrames}
            .read(x, p, bound);
    return readFrame(x, p, bound);
}

} // namespace nusk
