#include "PluginHost.h"

#include "TestBundle.h"

namespace nusk::test
{

LoadedPlugin load(const TestBundle& bundle, double sampleRate, int blockSize)
{
    return load(bundle.bundle(), sampleRate, blockSize);
}

std::vector<float> parameterValues(juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* parameter : ownParameters(plugin))
        values.push_back(parameter->getValue());
    return values;
}

} // namespace nusk::test
