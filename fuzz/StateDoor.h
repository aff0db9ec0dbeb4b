#pragma once

#include "Plugin.h"

#include <cstddef>
#include <cstdint>

namespace nusk::fuzz
{

// Writes a small two-slot instrument into the Resources folder beside the running binary, where
// the processor looks for it.
void writeInstrument();

// One visit through the state door: restore whatever bytes a host hands over, save again, and
// play a block with a note. Must never crash, hang or leak, whatever the bytes.
void passThroughStateDoor(vorrel::Processor& processor, const std::uint8_t* data, std::size_t size);

} // namespace nusk::fuzz
