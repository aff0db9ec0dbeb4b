#include "Reverb.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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
