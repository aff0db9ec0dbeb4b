// Arbitrary bytes as a sample library through the importer's readers.
#include "ImportDoor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nusk::fuzz::readLibrary(data, size);
    return 0;
}
