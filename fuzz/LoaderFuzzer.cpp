// Arbitrary instrument data (manifest text and sample files) through the loader of a real instance.
#include "LoaderDoor.h"

#include <juce_events/juce_events.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Initialised once and never shut down: a static initialiser would be torn down at exit after
    // the framework's own statics, which the address checker reports as a double free.
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nusk::fuzz::buildAndPlay(data, size);
    return 0;
}
