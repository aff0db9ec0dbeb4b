#include "LibraryLoader.h"

#include <cmath>

namespace vorrel
{

nusk::LibraryRecording libraryRecording(const RecordingDescription& description, int slot,
                                        const nusk::Sample& sample)
{
    nusk::LibraryRecording r;
    r.sample = &sample;
    r.slot = slot;
    r.root = description.root;
    r.hasKeys = description.hasKeys;
    r.lowKey = description.lowKey;
    r.highKey = description.highKey;
    r.velocity = description.keys.velocity;
    r.roundRobin = description.keys.roundRobin;
    r.gain = std::pow(10.0f, description.gain / 20.0f);
    r.tune = static_cast<double>(description.tune) / 100.0;
    r.trigger = description.trigger;
    r.releaseShape = description.releaseShape;
    r.releaseDecay = description.releaseDecay;
    r.release = slotRelease(description.keys, sample);
    for (int v = 0; v < nusk::keyCount; ++v)
        r.velocityGain[static_cast<std::size_t>(v)] =
            nusk::velocityGain(description.velocityCurve, v);
    return r;
}

void loadLibrary(const juce::File& resources, const InstrumentDescription& instrument,
                 std::int64_t budgetUsed, LoadedLibrary& loaded)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    loaded.pool.assign(static_cast<std::size_t>(instrument.recordingCount), {});
    loaded.report.clear();
    auto& library = loaded.library;
    library.keyboard = instrument.keyboard;
    std::size_t next = 0;
    for (int slot = 0; slot < instrument.slotCount; ++slot)
    {
        const auto& described = instrument.slots[static_cast<std::size_t>(slot)];
        library.holds[static_cast<std::size_t>(slot)] = described.hasRecordings;
        library.writtenNote[static_cast<std::size_t>(slot)] = described.note;
        for (std::size_t i = 0; i < described.recordings.size(); ++i)
        {
            const auto& recording = described.recordings[i];
            RecordingLoad entry;
            entry.slot = slot;
            entry.index = static_cast<int>(i);
            const auto file =
                recording.usable() ? recordingFile(resources, recording.file) : juce::File{};
            auto& sample = loaded.pool[next++];
            if (file == juce::File{})
                entry.pathRefused = true;
            else
                entry.load = decodeRecording(formats, file, budgetUsed, sample);
            if (entry.load.outcome == SlotLoad::Outcome::loaded)
            {
                budgetUsed += bytesPerFrame * entry.load.frames;
                library.recordings.push_back(libraryRecording(recording, slot, sample));
            }
            loaded.report.push_back(entry);
        }
    }
    loaded.budgetUsed = budgetUsed;
    library.build();
}

} // namespace vorrel
