#pragma once

#include "Smoothed.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace nusk
{

// The framework's stereo reverb (eight combs and four all-passes a side, its tunings, smoothing and
// anti-denormal rounding) in the very same arithmetic, frame for frame, plus what the framework's
// keeps to itself: whether every line and filter holds exactly zero. Only then can a silent stretch
// be skipped without changing a frame. Only the constructor and setSampleRate allocate.
// A stretch is worked stage by stage over a few hundred frames at a time, in SSE2 lanes where the
// CPU has them: every lane does the same IEEE multiplies and adds, in the same order, as the
// framework's loop does frame by frame, so the bits are the same.
class Reverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    Reverb();

    const Parameters& getParameters() const noexcept { return parameters; }
    void setParameters(const Parameters& newParameters) noexcept;
    void setSampleRate(double sampleRate);
    void reset() noexcept;
    void processStereo(float* left, float* right, int frames) noexcept;

    // Every line, all-pass and damping state is exactly zero: zero input then gives zero output
    // and leaves the state as it is.
    bool holdsSilence() const noexcept { return quietFrames >= longestLine; }

    // Moves on as `frames` frames of zero input would while holdsSilence(): the smoothed gains
    // and the lines' positions.
    void skipSilence(int frames) noexcept;

private:
    struct Line
    {
        std::vector<float> buffer;
        int size = 0;
        int index = 0;
        float last = 0.0f; // the combs' damping low-pass
    };

    static constexpr int combCount = 8;
    static constexpr int allPassCount = 4;

    void resize(Line& line, int size);
    void processFrames(float* left, float* right, int frames) noexcept;
    void processChunk(float* left, float* right, int frames) noexcept;

    Parameters parameters;
    float gain = 0.015f;
    std::array<std::array<Line, combCount>, 2> combs;
    std::array<std::array<Line, allPassCount>, 2> allPasses;
    Smoothed damping, feedback, dryGain, wetGain1, wetGain2;
    int longestLine = 0;
    int shortestLine = 0;
    // Frames in a row in which every value written and every damping state was exactly zero.
    int quietFrames = 0;
};

} // namespace nusk
