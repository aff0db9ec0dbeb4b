#include "Tones.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace nusk::test
{

double noteHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

double zeroCrossingHz(const juce::AudioBuffer<float>& audio, int from, int to, double sampleRate)
{
    const auto* x = audio.getReadPointer(0);
    double first = -1, last = -1;
    int crossings = 0;
    for (int i = std::max(1, from); i < std::min(to, audio.getNumSamples()); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double at = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    return crossings > 1 ? sampleRate * (crossings - 1) / (last - first) : 0.0;
}

double fundamentalHz(const juce::AudioBuffer<float>& audio, int from, int length, double rate)
{
    const auto* x = audio.getReadPointer(0, from);
    const int minLag = static_cast<int>(rate / 2000.0), maxLag = static_cast<int>(rate / 50.0);
    std::vector<double> difference(static_cast<std::size_t>(maxLag + 2), 0.0);
    for (int lag = 1; lag <= maxLag + 1; ++lag)
        for (int i = 0; i < length; ++i)
        {
            const double d = x[i] - x[i + lag];
            difference[static_cast<std::size_t>(lag)] += d * d;
        }
    double sum = 0.0;
    std::vector<double> normalised(difference.size(), 1.0);
    for (std::size_t lag = 1; lag < difference.size(); ++lag)
    {
        sum += difference[lag];
        normalised[lag] = sum > 0.0 ? difference[lag] * static_cast<double>(lag) / sum : 1.0;
    }
    for (auto lag = static_cast<std::size_t>(minLag); lag + 1 < normalised.size(); ++lag)
        if (normalised[lag] < 0.15)
        {
            while (lag + 1 < normalised.size() && normalised[lag + 1] < normalised[lag])
                ++lag;
            const double a = normalised[lag - 1], b = normalised[lag], c = normalised[lag + 1];
            const double shift = (a - 2 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
            return rate / (static_cast<double>(lag) + shift);
        }
    return 0.0;
}

} // namespace nusk::test
