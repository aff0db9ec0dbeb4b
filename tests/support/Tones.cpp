#include "Tones.h"

#include <algorithm>
#include <cmath>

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

} // namespace nusk::test
