#pragma once

#include <cstddef>
#include <cstdint>

namespace nusk::fuzz
{

// Lays out the Resources folder beside the running binary from one input: a length-prefixed
// manifest text, then up to three length-prefixed files samples/000.wav to 002.wav. Builds a
// plug-in from it, prepares it and plays a note through it. Must never crash, hang or leak.
void buildAndPlay(const std::uint8_t* data, std::size_t size);

} // namespace nusk::fuzz
