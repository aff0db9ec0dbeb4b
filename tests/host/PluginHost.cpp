#include "PluginHost.h"

#include "TestBundle.h"

namespace nusk::test
{

LoadedPlugin load(const TestBundle& bundle, double sampleRate, int blockSize)
{
    return load(bundle.bundle(), sampleRate, blockSize);
}

} // namespace nusk::test
