#include "InstrumentLoader.h"

namespace vorrel
{

void loadInstrument(Processor& processor)
{
    auto& sampler = processor.sampler;
    sampler.keyboardPlayback = isKeyboardInstrument(processor.instrument);
    sampler.sampleCount = slotCount(processor.instrument);
    sampler.mappedSampleCount = mappedSlotCount(processor.instrument, sampler.sampleCount);

    for (int slot = 0; slot < sampler.sampleCount; ++slot)
    {
        auto& values = processor.sampleValues[static_cast<std::size_t>(slot)];
        values.gain = processor.parameters.getRawParameterValue(slotParameterId(slot, "gain"));
        values.pitch = processor.parameters.getRawParameterValue(slotParameterId(slot, "pitch"));
        values.note = processor.parameters.getRawParameterValue(slotParameterId(slot, "note"));
    }

    loadRecordings(processor.resources, sampler.sampleCount, sampler.samples);
}

} // namespace vorrel
