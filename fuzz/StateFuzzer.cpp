// Arbitrary bytes through the saved-state door of a real instance.
#include "StateDoor.h"

#include <juce_events/juce_events.h>

namespace
{
vorrel::Processor* processor = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Initialised once and never shut down: a static initialiser would be torn down at exit after
    // the framework's own statics, which the address checker reports as a double free.
    juce::initialiseJuce_GUI();
    nusk::fuzz::writeInstrument();
    processor = dynamic_cast<vorrel::Processor*>(createPluginFilter());
    processor->prepareToPlay(48000.0, 64);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nusk::fuzz::passThroughStateDoor(*processor, data, size);
    return 0;
}
