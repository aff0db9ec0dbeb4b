#include "InstrumentLoader.h"

#include "SharedRecordings.h"

namespace vorrel
{

void loadInstrument(Processor& processor)
{
    auto& sampler = processor.sampler;
    sampler.keyboardPlayback = isKeyboardInstrument(processor.instrument);
    sampler.sampleCount = slotCount(processor.instrument);
    sampler.mappedSampleCount = mappedSlotCount(processor.instrument, sampler.sampleCount);
    sampler.keyMap = readKeyMap(processor.instrument);

    for (int slot = 0; slot < sampler.sampleCount; ++slot)
    {
        auto& values = processor.sampleValues[static_cast<std::size_t>(slot)];
        values.gain = processor.parameters.getRawParameterValue(slotParameterId(slot, "gain"));
        values.pitch = processor.parameters.getRawParameterValue(slotParameterId(slot, "pitch"));
        values.note = processor.parameters.getRawParameterValue(slotParameterId(slot, "note"));
    }

    // Each loaded slot refers into the shared set and keeps all of it alive.
    const auto recordings = sharedRecordings(processor.resources, sampler.sampleCount);
    for (int slot = 0; slot < sampler.sampleCount; ++slot)
    {
        const auto& sample = recordings->samples[static_cast<std::size_t>(slot)];
        if (sample.frameCount() == 0)
            continue;
        sampler.samples[static_cast<std::size_t>(slot)] =
            std::shared_ptr<const nusk::Sample>(recordings, &sample);
        // A release makes the slot's voices follow their note, and the instrument answer the
        // sustain pedal.
        const auto release =
            slotRelease(readEntryKeys(processor.instrument["samples"][slot]), sample);
        sampler.slotReleases[static_cast<std::size_t>(slot)] = release;
        sampler.answersPedal = sampler.answersPedal || release.follows();
    }
}

} // namespace vorrel
