#pragma once

#include "Plugin.h"

#include <memory>
#include <vector>

namespace nusk::test
{

// Rewrites the Resources folder beside this test binary, which the processor finds from the
// binary's own path, with slots of 4800 frames at 48 kHz, each a constant level, at roots 60, 61...
void writeLevelInstrument(const std::vector<float>& levels);

// A processor built from the Resources folder as it now stands, prepared at 48 kHz.
std::unique_ptr<vorrel::Processor> makeProcessor();

} // namespace nusk::test
