#pragma once

#include <cstddef>
#include <cstdint>

namespace nusk::fuzz
{

// Reads one input as a sample library in a fresh scratch folder: the first byte picks the format,
// the rest is the source (for SFZ, prog/main.sfz and, after a line "~~~~", prog/inc.sfz for it to
// include). A source the reader refuses is fine; anything else escaping, a crash, a hang, or a
// library it accepts with a recording outside its folder or a note outside MIDI is a fault.
void readLibrary(const std::uint8_t* data, std::size_t size);

} // namespace nusk::fuzz
