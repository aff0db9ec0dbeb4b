#include "InstrumentLoader.h"

#include "ParameterLayout.h"
#include "SharedRecordings.h"

namespace vorrel
{

namespace
{

// Slots of the whole library: each plays its selected recording where a slot plays its file (the
// selected-sample mode, previews), and the library's recordings through the key map.
void loadLibrary(nusk::Sampler& sampler, std::shared_ptr<const nusk::Library> library)
{
    for (int slot = 0; slot < sampler.sampleCount; ++slot)
    {
        const auto index = static_cast<std::size_t>(slot);
        if (!library->holds[index])
            continue;
        sampler.samples[index] = nullptr;
        const int selected = library->selected[index];
        if (selected < 0)
            continue;
        const auto& recording = library->recordings[static_cast<std::size_t>(selected)];
        sampler.samples[index] = std::shared_ptr<const nusk::Sample>(library, recording.sample);
        sampler.slotReleases[index] = recording.release;
    }
    for (const auto& recording : library->recordings)
        sampler.answersPedal = sampler.answersPedal || recording.release.follows() ||
                               recording.trigger == nusk::Trigger::release;
    sampler.setLibrary(std::move(library));
}

// Each voice gets a window the process's reader keeps filled: 64 Ki frames, room for a stretch
// read at four times the recording's speed beside what a voice may still read back.
void startStreaming(Processor& processor, const std::vector<StreamedRecordings::File>& files)
{
    constexpr std::int32_t windowFrames = 65536;
    processor.streams =
        std::make_shared<StreamedRecordings>(files, nusk::Sampler::maxVoices, windowFrames);
    processor.streamReader = StreamReader::shared();
    processor.streamReader->attach(processor.streams);
    for (std::size_t v = 0; v < processor.streams->windows.size(); ++v)
        processor.sampler.streamWindows[v] = processor.streams->windows[v].get();
}

} // namespace

void loadInstrument(Processor& processor)
{
    const InstrumentDescription& instrument = processor.description;
    auto& sampler = processor.sampler;
    sampler.keyboardPlayback = instrument.keyboard;
    sampler.sampleCount = instrument.slotCount;
    sampler.mappedSampleCount = instrument.mappedSlotCount;
    sampler.keyMap = instrument.keyMap;

    for (int slot = 0; slot < sampler.sampleCount; ++slot)
    {
        auto& values = processor.sampleValues[static_cast<std::size_t>(slot)];
        values.gain = processor.parameters.getRawParameterValue(slotParameterId(slot, "gain"));
        values.pitch = processor.parameters.getRawParameterValue(slotParameterId(slot, "pitch"));
        values.note = processor.parameters.getRawParameterValue(slotParameterId(slot, "note"));
    }

    // Each loaded slot refers into the shared set and keeps all of it alive.
    const auto recordings = sharedRecordings(processor.resources, instrument);
    for (int slot = 0; slot < sampler.sampleCount; ++slot)
    {
        const auto index = static_cast<std::size_t>(slot);
        const auto& sample = recordings->samples[index];
        if (!sample.hasFrames())
            continue;
        sampler.samples[index] = std::shared_ptr<const nusk::Sample>(recordings, &sample);
        // A release makes the slot's voices follow their note, and the instrument answer the
        // sustain pedal.
        const auto release = slotRelease(instrument.slots[index].keys, sample);
        sampler.slotReleases[index] = release;
        sampler.answersPedal = sampler.answersPedal || release.follows();
    }
    if (!recordings->library.empty())
        loadLibrary(sampler,
                    std::shared_ptr<const nusk::Library>(recordings, &recordings->library.library));
    if (!recordings->streamed.empty())
        startStreaming(processor, recordings->streamed);
}

} // namespace vorrel
