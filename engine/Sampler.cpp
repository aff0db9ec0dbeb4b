#include "Sampler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

// The per-frame helpers are small and run 64 times a frame: keep them inside next's loop.
#if defined(__GNUC__)
#define NUSK_INLINE inline __attribute__((always_inline))
#define NUSK_FLATTEN __attribute__((flatten))
#else
#define NUSK_INLINE inline
#define NUSK_FLATTEN
#endif

namespace nusk
{

namespace
{

constexpr float shortestRelease = 0.005f; // seconds; keeps a note-off from clicking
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

// Linear interpolation between two frames; anything outside 0..bound - 1 reads as silence, so a
// read head never strays into the next segment or past the recording.
NUSK_INLINE std::pair<double, double> readFrame(const Sample& x, double p, int32_t bound)
{
    if (!(p >= 0 && p < bound))
        return {0.0, 0.0};
    const auto i0 = static_cast<int32_t>(p);
    const int32_t i1 = std::min(i0 + 1, bound - 1);
    const double f = static_cast<float>(p - i0);
    // Sixty-four voices read from up to 128 streams, more than the hardware prefetcher follows:
    // ask for the cache line a little ahead of the read head.
#if defined(__GNUC__)
    const auto ahead = at(std::min(i0 + 32, bound - 1));
    __builtin_prefetch(x.left.data() + ahead);
    __builtin_prefetch(x.right.data() + ahead);
#endif
    const double l0 = x.left[at(i0)];
    const double r0 = x.right[at(i0)];
    return {l0 + f * (x.left[at(i1)] - l0), r0 + f * (x.right[at(i1)] - r0)};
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
    const int32_t count = std::min(sampleCount, maxSamples);
    for (int32_t i = 0; i < count; ++i)
    {
        const SampleSettings& slot = settings[at(i)];
        const TableInputs inputs{slot.gain, slot.pitch, samples[at(i)].sampleRate, sampleRate};
        TableInputs& known = tableInputs[at(i)];
        if (inputs.gain == known.gain && inputs.pitch == known.pitch &&
            inputs.recordingRate == known.recordingRate && inputs.hostRate == known.hostRate)
            continue;
        known = inputs;
        gains[at(i)] = std::pow(10.0f, slot.gain / 20.0f);
        pitchRatios[at(i)] = std::pow(2.0, slot.pitch / 12.0);
        steps[at(i)] = samples[at(i)].sampleRate / sampleRate;
        rates[at(i)] = samples[at(i)].sampleRate / sampleRate * pitchRatios[at(i)];
    }
}

void Sampler::playSample(int sample, float velocity, int semitones, int note, int channel)
{
    if (sample < 0 || sample >= sampleCount || sample >= maxSamples ||
        samples[at(sample)].left.empty())
        return;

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
    voice.sample = sample;
    voice.velocity = velocity > 0 ? std::min(velocity, 1.0f) : 0.0f;
    voice.serial = voiceCounter;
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
        const Sample& x = samples[at(sample)];
        const double frames = sampleRate * static_cast<double>(x.left.size()) / x.sampleRate;
        voice.length = std::max(1, roundFrames(frames));
        voice.nextJump = x.hop;
    }
}

NUSK_FLATTEN std::pair<float, float> Sampler::next(double pitchFactor)
{
    // The longest end fade any voice can have at this rate; most frames of a voice lie before it.
    const int32_t endFadeLimit = static_cast<int32_t>(std::trunc(endFadeSeconds * sampleRate));
    const int32_t endFadeCap = std::max(1, endFadeLimit);
    voicesSounding = false;
    double sumLeft = 0;
    double sumRight = 0;
    for (Voice& voice : voices)
    {
        if (voice.sample == -1)
            continue;
        const auto slot = at(voice.sample);
        const Sample& x = samples[slot];
        const auto n = static_cast<int32_t>(x.left.size());
        const bool keyTracked = voice.note >= 0;
        if (keyTracked ? voice.elapsed >= voice.length : voice.position >= n)
        {
            voice.sample = -1;
            continue;
        }
        voicesSounding = true;

        float g = gains[slot] * voice.velocity;
        // Each factor is 1 outside its ramp; skipping the division there changes no value.
        if (voice.attackLength > 0 && voice.elapsed < voice.attackLength)
            g *= static_cast<float>(voice.elapsed) / static_cast<float>(voice.attackLength);
        bool released = false;
        if (voice.releaseLeft > 0)
        {
            g *= static_cast<float>(voice.releaseLeft) / static_cast<float>(voice.releaseLength);
            released = --voice.releaseLeft == 0;
        }

        std::pair<double, double> frame;
        if (keyTracked)
        {
            const double r = pitchRatios[slot] * voice.currentRatio * pitchFactor;
            frame = selected(voice, x, r);
            if (voice.glideLeft > 0)
            {
                voice.currentRatio *= voice.glideStep;
                // Land exactly on the target so a finished glide leaves no rounding drift.
                if (--voice.glideLeft == 0)
                    voice.currentRatio = voice.ratio;
            }
            // A transposed voice stops mid-recording or between grains: fade out its last
            // milliseconds. At the recording's own speed it ends on its own last frame.
            const int32_t framesLeft = voice.length - voice.elapsed - 1;
            if (framesLeft < endFadeCap && r != 1.0)
            {
                const auto fadeFrames = std::max(1, std::min(voice.length / 4, endFadeLimit));
                if (framesLeft < fadeFrames)
                    g *= static_cast<float>(framesLeft) / static_cast<float>(fadeFrames);
            }
        }
        else
        {
            frame = readFrame(x, voice.position, n);
            voice.position += rates[slot] * voice.ratio * pitchFactor;
        }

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

std::pair<double, double> Sampler::selected(Voice& voice, const Sample& sample, double rate)
{
    const double u = steps[at(voice.sample)]; // sample.sampleRate / sampleRate, from the table
    const auto n = static_cast<int32_t>(sample.left.size());

    // At or below the recording's pitch, plain resampling: the voice's life ends the sound.
    if (rate <= 1.0)
    {
        const auto frame = readFrame(sample, voice.readPos, n);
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

    auto frame = readFrame(sample, voice.readPos, end);
    if (voice.fadeLeft > 0)
    {
        // The old grain fades out along a smoothstep over half a hop of source time.
        const auto old = readFrame(sample, voice.fadePos, end);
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

void Sampler::releaseNote(int note, int channel)
{
    Voice* oldest = nullptr;
    for (Voice& voice : voices)
        if (voice.sample >= 0 && voice.note >= 0 && voice.note == note &&
            voice.channel == channel && voice.releaseLeft == 0 &&
            (oldest == nullptr || voice.serial < oldest->serial))
            oldest = &voice;
    if (oldest == nullptr)
        return;
    // The shortest release is taken in single precision: 0.005f at 44.1 kHz gives 220 frames.
    const float seconds = std::max(release, shortestRelease);
    const int32_t frames = std::max(1, roundFrames(static_cast<double>(seconds) * sampleRate));
    oldest->releaseLength = frames;
    oldest->releaseLeft = frames;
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
}

} // namespace nusk
