#pragma once

// The effects room: the effect table (EffectParameters.h, the controls' IDs, ranges and order), the
// gate every value passes (NormaliseEffects.h) and the chain that transforms each frame (Effects.h
// with its Reverb, Phase and Smoothed helpers, and the Saturator over a stretch, whose tanh runs in
// lanes: TanhLanes.h over Sse2Lanes.h or Avx2Lanes.h). It uses juce_audio_basics and the limits,
// and knows nothing of slots, recordings or voices.

#include "NormaliseEffects.h"
#include "Reverb.h"
#include "Smoothed.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>
#include <vector>

namespace nusk
{

// Whether a new smoothing target counts as the one already set: within the smallest normal float,
// or within float epsilon of the larger magnitude. A NaN matches nothing and an infinity only
// itself. JUCE's own setTargetValue compares exactly, so the chain asks this first.
bool nearlyEqual(float a, float b) noexcept;

// The instrument's stereo effects chain: formant filters, tone low-pass, saturation, ping-pong
// echo, reverb, output gain with a soft clipper, and the vibrato LFO that the sampler reads once
// per frame. It runs one frame at a time (process, nextVibratoRatio) or over a stretch
// (processStretch, nextVibratoRatios), with the very same bits. Only prepare allocates.
class Effects
{
public:
    struct Frame
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    using Smoothed = nusk::Smoothed;

    // The right echo is 1.13 times the left plus this many seconds; the constant sits a few units
    // in the last place above 0.05371, and the tail query uses the very same figure.
    static constexpr double rightEchoOffsetSeconds = 0.053710000000000035;

    void prepare(double newSampleRate);
    void set(EffectValues newValues) noexcept;
    double nextVibratoRatio() noexcept;
    Frame process(Frame frame, bool voicesSounding) noexcept;
    // As `frames` calls of nextVibratoRatio, one ratio a frame.
    void nextVibratoRatios(double* ratios, int frames) noexcept;
    // The same, also giving each frame's sin(2 pi vibratoPhase) once stepped, the one sine that
    // its ratio is made of.
    void nextVibratoRatios(double* ratios, double* sines, int frames) noexcept;
    // As `frames` calls of process, in place: the first `sounding` frames with a voice sounding,
    // the rest without. Each stage runs over a piece of the stretch before the next one does.
    void processStretch(float* left, float* right, int frames, int sounding) noexcept;
    void reset() noexcept;

    // Whether a silent input gives exactly silent output and leaves every filter, echo and reverb
    // state at exactly zero: nothing is left ringing.
    bool holdsSilence() const noexcept;
    // What `frames` calls of nextVibratoRatio and process with silent input and no voice would do
    // while holdsSilence(), without the per-frame work: the smoothers move on frame by frame, the
    // vibrato phase as well, and the echo writes its silence.
    void skipSilence(int frames) noexcept;

    double sampleRate = 48000.0;
    double vibratoPhase = 0.0;
    EffectValues values = defaultEffectValues();
    // What set was last given, before the gate: the same bits again change nothing.
    EffectValues lastRaw{};
    bool firstUpdate = true;
    bool neutral = true;
    bool reverbActive = false;
    // Whether the saturator over a stretch runs eight lanes at a time (where the processor has
    // them; prepare decides) or four: the same bits either way.
    bool eightLanes = false;
    // Left then right, five each: formant-1 low-pass and band-pass, formant-2 low-pass and
    // band-pass, tone low-pass.
    std::array<float, 10> filterState{};
    std::vector<Frame> delayLine;
    std::size_t writeIndex = 0;
    std::size_t filledFrames = 0;
    // The latest echo writes in a row that were exactly zero, at most the line's length.
    std::size_t silentWrites = 0;
    Reverb reverb;
    Smoothed smoothedGain;
    Smoothed smoothedTone;
    Smoothed smoothedDrive;
    Smoothed smoothedEcho;
    Smoothed smoothedDelay;
    Smoothed smoothedFeedback;
    Smoothed smoothedFormant1;
    Smoothed smoothedFormant2;
    Smoothed smoothedCharacter;
    Smoothed smoothedVibrato;

private:
    // The longest piece of a stretch worked stage by stage, and each frame's smoothed values in it.
    static constexpr int pieceFrames = 256;
    struct PieceValues
    {
        std::array<float, pieceFrames> formant1, formant2, character, tone, drive, gain, echo,
            delay, feedback;
    };

    Frame echoFrame(Frame x, float e, float delay, float f, float rightOffset) noexcept;
    float rightEchoOffset() const noexcept;
    void processPiece(float* left, float* right, int frames, int sounding) noexcept;
    void shapeFrames(float* left, float* right, int frames) noexcept;
    void saturateFrames(float* left, float* right, int frames) noexcept;
    // The output gain, then the soft clipper.
    void clipFrames(float* left, float* right, int frames) noexcept;
    void writeEchoSilence(std::size_t writes) noexcept;

    PieceValues piece;
};

} // namespace nusk
