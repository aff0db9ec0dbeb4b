#include "Reverb.h"

#include <algorithm>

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

void advance(juce::SmoothedValue<float>& value, int frames) noexcept
{
    for (; frames > 0 && value.isSmoothing(); --frames)
        value.getNextValue();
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

void Reverb::processStereo(float* left, float* right, int frames) noexcept
{
    for (int i = 0; i < frames; ++i)
    {
        const float input = (left[i] + right[i]) * gain;
        const float damp = damping.getNextValue();
        const float feedbackLevel = feedback.getNextValue();
        const float keep = 1.0f - damp;

        // Zero while every value written and every damping state stays zero.
        bool moved = false;
        std::array<float, 2> out{};
        for (std::size_t side = 0; side < 2; ++side)
        {
            float sum = 0.0f;
            for (Line& comb : combs[side])
            {
                float* const at = comb.buffer.data() + comb.index;
                const float output = *at;
                comb.last = undenormalise((output * keep) + (comb.last * damp));
                const float written = undenormalise(input + (comb.last * feedbackLevel));
                *at = written;
                comb.index = nextIndex(comb.index, comb.size);
                moved |= (written != 0.0f) | (comb.last != 0.0f);
                sum += output;
            }
            for (Line& allPass : allPasses[side])
            {
                float* const at = allPass.buffer.data() + allPass.index;
                const float buffered = *at;
                const float written = undenormalise(sum + (buffered * 0.5f));
                *at = written;
                allPass.index = nextIndex(allPass.index, allPass.size);
                moved |= written != 0.0f;
                sum = buffered - sum;
            }
            out[side] = sum;
        }
        quietFrames = moved ? 0 : std::min(quietFrames + 1, longestLine);

        const float dry = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();
        const float wet2 = wetGain2.getNextValue();
        left[i] = out[0] * wet1 + out[1] * wet2 + left[i] * dry;
        right[i] = out[1] * wet1 + out[0] * wet2 + right[i] * dry;
    }
}

void Reverb::skipSilence(int frames) noexcept
{
    if (frames <= 0)
        return;
    for (auto* value : {&damping, &feedback, &dryGain, &wetGain1, &wetGain2})
        advance(*value, frames);
    for (auto* sides : {&combs[0], &combs[1]})
        for (Line& line : *sides)
            line.index =
                static_cast<int>((static_cast<long long>(line.index) + frames) % line.size);
    for (auto* sides : {&allPasses[0], &allPasses[1]})
        for (Line& line : *sides)
            line.index =
                static_cast<int>((static_cast<long long>(line.index) + frames) % line.size);
}

} // namespace nusk
