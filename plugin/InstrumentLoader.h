#pragma once

#include "InstrumentRules.h"
#include "Plugin.h"

namespace vorrel
{

// Fills the sampler from the processor's instrument description and the recordings' files, and
// points each used slot's sampleValues at its parameters. A file that cannot be used leaves its
// slot empty; nothing here stops the plug-in from loading.
void loadInstrument(Processor& processor);

} // namespace vorrel
