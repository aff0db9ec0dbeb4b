// Arbitrary instrument data (manifest text and sample files) through the loader of a real instance.
#include "LoaderDoor.h"

#include <juce_events/juce_events.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static juce::ScopedJuceInitialiser_GUI juce;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nusk::fuzz::buildAndPlay(data, size);
    return 0;
}
