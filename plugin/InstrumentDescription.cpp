#include "InstrumentDescription.h"

#include "ControllerKeys.h"
#include "ParameterLayout.h"

namespace vorrel
{

namespace
{

constexpr int firstDefaultNote = 36;

SlotDescription describeSlot(const juce::var& entry, int slot)
{
    SlotDescription description;
    description.name = entry["name"].toString();
    description.gain = static_cast<float>(entry.getProperty("gain", 0.0f));
    description.pitch = static_cast<float>(entry.getProperty("pitch", 0.0f));
    // Clamped as a 64-bit value: a huge note must land on 127, not wrap into the range.
    const auto note = entry.getProperty("note", slot + firstDefaultNote);
    description.note =
        static_cast<int>(juce::jlimit<juce::int64>(0, 127, static_cast<juce::int64>(note)));
    description.keys = readEntryKeys(entry);
    return description;
}

// A slot's "recordings", as many as the instrument's limit still allows.
void readRecordings(const juce::var& entry, InstrumentDescription& instrument,
                    SlotDescription& slot)
{
    if (!entry["recordings"].isArray())
        return;
    slot.hasRecordings = true;
    slot.recordings = describeRecordings(entry);
    const auto room = static_cast<std::size_t>(nusk::maxRecordings - instrument.recordingCount);
    if (slot.recordings.size() > room)
    {
        instrument.recordingsBeyondLimit += static_cast<int>(slot.recordings.size() - room);
        slot.recordings.resize(room);
    }
    instrument.recordingCount += static_cast<int>(slot.recordings.size());
}

} // namespace

InstrumentDescription describeInstrument(const juce::var& instrument)
{
    InstrumentDescription description;
    description.keyboard = isKeyboardInstrument(instrument);
    description.slotCount = slotCount(instrument);
    description.mappedSlotCount = mappedSlotCount(instrument, description.slotCount);

    const auto selected = instrument.getProperty("selectedSample", -1);
    if (isPlainInteger(selected) && static_cast<unsigned>(static_cast<int>(selected)) <
                                        static_cast<unsigned>(description.slotCount))
        description.startChoice = static_cast<int>(selected) + 1;

    const auto samples = instrument["samples"];
    for (int slot = 0; slot < description.slotCount; ++slot)
    {
        const auto index = static_cast<std::size_t>(slot);
        auto& described = description.slots[index];
        described = describeSlot(samples[slot], slot);
        description.keyMap.velocity[index] = described.keys.velocity;
        description.keyMap.roundRobin[index] = described.keys.roundRobin;
        readRecordings(samples[slot], description, described);
    }

    if (instrument.hasProperty("language"))
        description.language = instrument["language"].toString();
    description.version = instrument["version"].toString();
    if (const auto& budget = instrument["memoryBudget"]; isPlainInteger(budget) && int(budget) >= 1)
        description.memoryBudgetMiB = int(budget);
    description.controllers = readControllerKeys(instrument);
    return description;
}

} // namespace vorrel
