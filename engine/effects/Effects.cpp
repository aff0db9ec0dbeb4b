#include "Effects.h"

#include "Inline.h"
#include "Phase.h"
#include "Saturator.h"
#include "TanhLanes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace nusk
{

namespace
{

constexpr double pi = 3.141592653589793;
constexpr double rampSeconds = 0.012;

void rampTo(Effects::Smoothed& value, float target) noexcept
{
    if (!nearlyEqual(target, value.getTargetValue()))
        value.setTargetValue(target);
}

void update(Effects::Smoothed& value, float target, bool snap) noexcept
{
    if (snap)
        value.setCurrentAndTargetValue(target);
    else
        rampTo(value, target);
}

// Two state-variable band-passes mixed into the dry signal and the tone low-pass for one channel.
// state holds that channel's lp1, bp1, lp2, bp2 and tone state.
NUSK_INLINE float filterChannel(float s, float* state, float c1, float c2, float a,
                                float t) noexcept
{
    float& lp1 = state[0];
    float& bp1 = state[1];
    float& lp2 = state[2];
    float& bp2 = state[3];
    float& tp = state[4];

    lp1 = lp1 + c1 * bp1;
    const float hp1 = (s - lp1) - 0.65f * bp1;
    bp1 = bp1 + c1 * hp1;

    lp2 = lp2 + c2 * bp2;
    const float hp2 = (s - lp2) - 0.7f * bp2;
    bp2 = bp2 + c2 * hp2;

    float y = s + a * ((0.55f * s + 0.45f * bp1 + 0.32f * bp2) - s);

    // Exactly 1 is the bypass: the filter at the top of its range would still shave the highs.
    if (t != 1.0f)
        y = tp + t * (y - tp);
    tp = y;
    return y;
}

// Straight up to 0.98, then a tanh knee that meets the line with equal slope and never reaches 1.
NUSK_INLINE float softClip(float y) noexcept
{
    const float magnitude = std::fabs(y);
    if (magnitude <= 0.98f)
        return y;
    return std::copysign(0.98f + 0.02f * std::tanh(50.0f * (magnitude - 0.98f)), y);
}

} // namespace

bool nearlyEqual(float a, float b) noexcept
{
    if (!std::isfinite(a) || !std::isfinite(b))
        return a == b;
    const float difference = std::fabs(a - b);
    return difference <= FLT_MIN ||
           difference <= FLT_EPSILON * std::max(std::fabs(a), std::fabs(b));
}

void Effects::prepare(double newSampleRate)
{
    if (!std::isfinite(newSampleRate))
        newSampleRate = 48000.0;
    sampleRate = std::clamp(newSampleRate, 8000.0, 192000.0);
    eightLanes = eightLanesAvailable();

    // Two seconds plus a little: the farthest tap ("time" 1.5, right side) stays inside at every
    // rate. The only allocation of the chain.
    delayLine.assign(static_cast<std::size_t>(2.0 * sampleRate) + 4, Frame{});
    reverb.setSampleRate(sampleRate);

    for (auto* value : {&smoothedGain, &smoothedTone, &smoothedDrive, &smoothedEcho, &smoothedDelay,
                        &smoothedFeedback, &smoothedFormant1, &smoothedFormant2, &smoothedCharacter,
                        &smoothedVibrato})
        value->reset(sampleRate, rampSeconds);

    reset();
}

void Effects::set(EffectValues newValues) noexcept
{
    // Called every block: the same values as the last block cost one comparison of their bits.
    if (!firstUpdate && std::memcmp(&newValues, &lastRaw, sizeof newValues) == 0)
        return;
    lastRaw = newValues;
    const auto v = normaliseEffects(newValues);
    // Values that differ only outside the ranges, or whose broken values stand for the
    // default, change nothing either.
    if (!firstUpdate && v == values)
        return;
    values = v;

    const float vowel = v[effect::vowel];
    const float voice = v[effect::voice];
    const float tone = v[effect::tone];
    const float echo = v[effect::echo];
    const float space = v[effect::space];
    const double sr = sampleRate;

    // Single precision on purpose: the defaults are floats, and only they must give exactly 0.
    const float character =
        std::min(1.0f, 2.0f * std::max(std::fabs(vowel - 0.45f), std::fabs(voice - 0.5f)));
    neutral = character == 0.0f && tone == 1.0f && v[effect::drive] == 0.0f && echo == 0.0f &&
              space == 0.0f && v[effect::gain] == 1.0f;
    // Entering the neutral state jumps, so the values the next change ramps from are the
    // targets, not wherever a ramp happened to stop.
    const bool snap = firstUpdate || neutral;

    const double shift = std::exp2(1.5 * (static_cast<double>(voice) - 0.5));
    const double f1 = (300.0 + 1000.0 * vowel) * shift;
    const double f2 = (2400.0 - 1300.0 * vowel) * shift;
    // The caps keep the state-variable filters stable where a formant nears the Nyquist frequency.
    const auto c1 = static_cast<float>(2.0 * std::sin(pi * std::min(0.16, f1 / sr)));
    const auto c2 = static_cast<float>(2.0 * std::sin(pi * std::min(0.18, f2 / sr)));
    update(smoothedFormant1, c1, snap);
    update(smoothedFormant2, c2, snap);
    update(smoothedCharacter, character, snap);

    const float t = tone == 1.0f ? 1.0f
                                 : static_cast<float>(-std::expm1(
                                       -2.0 * pi * 220.0 * std::pow(85.0, double(tone)) / sr));
    update(smoothedTone, t, snap);
    update(smoothedDrive, v[effect::drive], snap);
    update(smoothedGain, v[effect::gain], snap);
    update(smoothedDelay, static_cast<float>(double(v[effect::time]) * sr), snap);
    update(smoothedFeedback, v[effect::feedback], snap);
    update(smoothedEcho, echo, snap);

    // Echo off cuts the tail at once; forgetting what was written means a returning echo starts
    // from silence instead of replaying old audio.
    if (echo == 0.0f)
    {
        filledFrames = 0;
        smoothedEcho.setCurrentAndTargetValue(0.0f);
    }

    if (space == 0.0f && reverbActive)
        reverb.reset();
    reverbActive = space > 0.0f;

    juce::Reverb::Parameters parameters;
    parameters.roomSize = 0.55f;
    parameters.damping = 0.52f;
    parameters.wetLevel = 0.24f * space;
    parameters.dryLevel = 0.5f;
    parameters.width = 0.9f;
    parameters.freezeMode = 0.0f;
    reverb.setParameters(parameters);

    // Vibrato belongs to the sampler's pitch, not to the frame passthrough, so neutral does not
    // make it jump.
    if (firstUpdate)
        smoothedVibrato.setCurrentAndTargetValue(v[effect::vibrato]);
    else
        rampTo(smoothedVibrato, v[effect::vibrato]);

    if (neutral)
        filterState.fill(0.0f);
    firstUpdate = false;
}

double Effects::nextVibratoRatio() noexcept
{
    stepPhase(vibratoPhase, 5.4 / sampleRate);

    const float depth = smoothedVibrato.getNextValue();
    if (depth == 0.0f)
        return 1.0;
    return std::exp2(std::sin(2.0 * pi * vibratoPhase) * depth * 0.12);
}

// One frame through the echo, whose level e is above zero, with a line to read. rightOffset is
// rightEchoOffsetSeconds at the rate, in frames.
NUSK_INLINE Effects::Frame Effects::echoFrame(Frame x, float e, float delay, float f,
                                              float rightOffset) noexcept
{
    const std::size_t n = delayLine.size();
    const std::size_t w = writeIndex;
    const std::size_t filled = filledFrames;
    // Frames older than the last clear read as silence, whatever the line still holds. With
    // w < n and k <= n, w + n - k lies in [0, 2n): one subtraction wraps it.
    const auto back = [&](std::size_t k) noexcept
    {
        if (k > filled)
            return Frame{};
        const std::size_t index = w + n - k;
        return delayLine[index >= n ? index - n : index];
    };

    const auto i = static_cast<std::size_t>(delay);
    const float p0 = back(i).left;
    const float p1 = back(i + 1).left;
    const float dl = p0 + (delay - float(i)) * (p1 - p0);

    const float delayRight = 1.13f * delay + rightOffset;
    const auto j = static_cast<std::size_t>(delayRight);
    const float q0 = back(j).right;
    const float q1 = back(j + 1).right;
    const float dr = q0 + (delayRight - float(j)) * (q1 - q0);

    // Each side is fed from the other side's echo: the ping-pong.
    const Frame written{e * x.left + f * dr, e * x.right + f * dl};
    delayLine[w] = written;
    writeIndex = w + 1 == n ? 0 : w + 1;
    filledFrames = std::min(filled + 1, n);
    silentWrites =
        written.left == 0.0f && written.right == 0.0f ? std::min(silentWrites + 1, n) : 0;

    return {x.left + 0.72f * e * dl, x.right + 0.72f * e * dr};
}

Effects::Frame Effects::process(Frame frame, bool voicesSounding) noexcept
{
    if (neutral)
        return frame;

    // Every smoother advances once per frame, voice or not, so ramps keep their length.
    const float c1 = smoothedFormant1.getNextValue();
    const float c2 = smoothedFormant2.getNextValue();
    const float a = smoothedCharacter.getNextValue();
    const float t = smoothedTone.getNextValue();
    const float d = smoothedDrive.getNextValue();
    const float g = smoothedGain.getNextValue();

    Frame x;
    if (!voicesSounding)
    {
        // The next note starts its filters from rest rather than from a stale resonance.
        filterState.fill(0.0f);
    }
    else
    {
        x.left = lanes::saturate(filterChannel(frame.left, &filterState[0], c1, c2, a, t), d);
        x.right = lanes::saturate(filterChannel(frame.right, &filterState[5], c1, c2, a, t), d);
    }

    const float e = smoothedEcho.getNextValue();
    const float delay = smoothedDelay.getNextValue();
    const float f = smoothedFeedback.getNextValue();

    if (e > 0.0f && !delayLine.empty())
        x = echoFrame(x, e, delay, f, rightEchoOffset());

    if (reverbActive)
        reverb.processStereo(&x.left, &x.right, 1);

    return {softClip(g * x.left), softClip(g * x.right)};
}

void Effects::nextVibratoRatios(double* ratios, int frames) noexcept
{
    // Settled at no depth, every ratio is 1 and only the phase moves, to where the steps land.
    if (!smoothedVibrato.isSmoothing() && smoothedVibrato.getTargetValue() == 0.0f)
    {
        std::fill_n(ratios, std::max(frames, 0), 1.0);
        skipPhase(vibratoPhase, 5.4 / sampleRate, frames);
        return;
    }
    for (int i = 0; i < frames; ++i)
        ratios[i] = nextVibratoRatio();
}

void Effects::nextVibratoRatios(double* ratios, double* sines, int frames) noexcept
{
    for (int i = 0; i < frames; ++i)
    {
        stepPhase(vibratoPhase, 5.4 / sampleRate);
        const float depth = smoothedVibrato.getNextValue();
        const double sine = std::sin(2.0 * pi * vibratoPhase);
        sines[i] = sine;
        ratios[i] = depth == 0.0f ? 1.0 : std::exp2(sine * depth * 0.12);
    }
}

void Effects::processStretch(float* left, float* right, int frames, int sounding) noexcept
{
    if (neutral)
        return;
    for (int at = 0; at < frames; at += pieceFrames)
    {
        const int length = std::min(pieceFrames, frames - at);
        processPiece(left + at, right + at, length, std::clamp(sounding - at, 0, length));
    }
}

// The stages keep no state in common, so running each over the piece in turn gives every frame
// what running them frame after frame gives it.
void Effects::processPiece(float* left, float* right, int frames, int sounding) noexcept
{
    // Every smoother advances once per frame, voice or not, so ramps keep their length.
    nextValues(smoothedFormant1, piece.formant1.data(), frames);
    nextValues(smoothedFormant2, piece.formant2.data(), frames);
    nextValues(smoothedCharacter, piece.character.data(), frames);
    nextValues(smoothedTone, piece.tone.data(), frames);
    nextValues(smoothedDrive, piece.drive.data(), frames);
    nextValues(smoothedGain, piece.gain.data(), frames);
    nextValues(smoothedEcho, piece.echo.data(), frames);
    nextValues(smoothedDelay, piece.delay.data(), frames);
    nextValues(smoothedFeedback, piece.feedback.data(), frames);

    shapeFrames(left, right, sounding);
    if (sounding < frames)
    {
        // The next note starts its filters from rest rather than from a stale resonance.
        filterState.fill(0.0f);
        std::fill(left + sounding, left + frames, 0.0f);
        std::fill(right + sounding, right + frames, 0.0f);
    }

    if (!delayLine.empty())
    {
        const float rightOffset = rightEchoOffset();
        for (int i = 0; i < frames; ++i)
        {
            const float e = piece.echo[static_cast<std::size_t>(i)];
            if (e > 0.0f)
            {
                const auto x =
                    echoFrame({left[i], right[i]}, e, piece.delay[static_cast<std::size_t>(i)],
                              piece.feedback[static_cast<std::size_t>(i)], rightOffset);
                left[i] = x.left;
                right[i] = x.right;
            }
        }
    }

    if (reverbActive)
        reverb.processStereo(left, right, frames);

    clipFrames(left, right, frames);
}

float Effects::rightEchoOffset() const noexcept
{
    return static_cast<float>(rightEchoOffsetSeconds * sampleRate);
}

void Effects::clipFrames(float* left, float* right, int frames) noexcept
{
    // The gain over the whole piece, noting whether any frame left the clipper's straight part
    // (or is not a number): most pieces never reach the knee, and the clipper leaves them as the
    // gain made them.
    int kneeReached = 0;
    for (int i = 0; i < frames; ++i)
    {
        const float g = piece.gain[static_cast<std::size_t>(i)];
        left[i] = g * left[i];
        right[i] = g * right[i];
        kneeReached |= static_cast<int>(!(std::fabs(left[i]) <= 0.98f)) |
                       static_cast<int>(!(std::fabs(right[i]) <= 0.98f));
    }
    if (kneeReached != 0)
        for (int i = 0; i < frames; ++i)
        {
            left[i] = softClip(left[i]);
            right[i] = softClip(right[i]);
        }
}

void Effects::shapeFrames(float* left, float* right, int frames) noexcept
{
    // The filters first, over the whole piece with their state in registers, then the saturator,
    // whose calls would otherwise make the filters save and reload it every frame. A local copy
    // of the state, which the stores to the frames cannot alias.
    auto state = filterState;
    for (int i = 0; i < frames; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        const float c1 = piece.formant1[k];
        const float c2 = piece.formant2[k];
        const float a = piece.character[k];
        const float t = piece.tone[k];
        left[i] = filterChannel(left[i], &state[0], c1, c2, a, t);
        right[i] = filterChannel(right[i], &state[5], c1, c2, a, t);
    }
    filterState = state;

    saturateFrames(left, right, frames);
}

void Effects::saturateFrames(float* left, float* right, int frames) noexcept
{
    if (eightLanes)
        saturateEightLanes(left, right, piece.drive.data(), frames);
    else
        saturateFourLanes(left, right, piece.drive.data(), frames);
}

bool Effects::holdsSilence() const noexcept
{
    // Neutral passes its input through untouched, and nothing of the chain runs.
    if (neutral)
        return true;
    // Everything the echo can still read was written as silence.
    const bool echoSilent = silentWrites >= filledFrames;
    return echoSilent && (!reverbActive || reverb.holdsSilence());
}

void Effects::skipSilence(int frames) noexcept
{
    if (frames <= 0)
        return;
    skipPhase(vibratoPhase, 5.4 / sampleRate, frames);
    advance(smoothedVibrato, frames);
    if (neutral)
        return;

    for (auto* value : {&smoothedFormant1, &smoothedFormant2, &smoothedCharacter, &smoothedTone,
                        &smoothedDrive, &smoothedGain, &smoothedDelay, &smoothedFeedback})
        advance(*value, frames);
    filterState.fill(0.0f);

    // The echo writes one frame each time its level is above zero.
    std::size_t writes = 0;
    int left = frames;
    for (; left > 0 && smoothedEcho.isSmoothing(); --left)
        writes += smoothedEcho.getNextValue() > 0.0f ? 1u : 0u;
    if (smoothedEcho.getCurrentValue() > 0.0f)
        writes += static_cast<std::size_t>(left);
    writeEchoSilence(writes);

    if (reverbActive)
        reverb.skipSilence(frames);
}

void Effects::writeEchoSilence(std::size_t writes) noexcept
{
    const std::size_t n = delayLine.size();
    if (writes == 0 || n == 0)
        return;
    // A line filled since its last clear and written silent all along is zero everywhere already.
    if (!(filledFrames == n && silentWrites >= n))
    {
        const std::size_t count = std::min(writes, n);
        const std::size_t first = std::min(count, n - writeIndex);
        std::fill_n(delayLine.begin() + static_cast<std::ptrdiff_t>(writeIndex), first, Frame{});
        std::fill_n(delayLine.begin(), count - first, Frame{});
    }
    writeIndex = (writeIndex + writes % n) % n;
    filledFrames = std::min(filledFrames + writes, n);
    silentWrites = std::min(silentWrites + writes, n);
}

void Effects::reset() noexcept
{
    // The line keeps its contents: with nothing counted as filled, none of it can be read.
    filterState.fill(0.0f);
    vibratoPhase = 0.0;
    writeIndex = 0;
    filledFrames = 0;
    reverb.reset();
    firstUpdate = true;
}

} // namespace nusk
