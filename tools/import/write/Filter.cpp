#include "write/Filter.h"

#include <cmath>

namespace nusk::import
{

void applyStaticFilter(juce::AudioBuffer<float>& audio, const StaticFilter& filter,
                       double sampleRate)
{
    if (!filter.active())
        return;
    const auto cutoff = juce::jlimit(10.0, 0.45 * sampleRate, filter.cutoffHz);
    const auto q = std::sqrt(0.5) * std::pow(10.0, filter.resonanceDb / 20.0);
    juce::IIRCoefficients coefficients;
    switch (filter.type)
    {
    case StaticFilter::Type::lowPass1:
        coefficients = juce::IIRCoefficients::makeLowPass(sampleRate, cutoff, 0.5);
        break;
    case StaticFilter::Type::highPass1:
        coefficients = juce::IIRCoefficients::makeHighPass(sampleRate, cutoff, 0.5);
        break;
    case StaticFilter::Type::highPass2:
        coefficients = juce::IIRCoefficients::makeHighPass(sampleRate, cutoff, q);
        break;
    case StaticFilter::Type::bandPass2:
        coefficients = juce::IIRCoefficients::makeBandPass(sampleRate, cutoff, q);
        break;
    case StaticFilter::Type::lowPass2:
    case StaticFilter::Type::none:
        coefficients = juce::IIRCoefficients::makeLowPass(sampleRate, cutoff, q);
        break;
    }
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        juce::IIRFilter one;
        one.setCoefficients(coefficients);
        one.processSamples(audio.getWritePointer(channel), audio.getNumSamples());
    }
}

} // namespace nusk::import
