#pragma once

#include "ChannelControllers.h"
#include "InstrumentRules.h"
#include "LibraryManifest.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

namespace vorrel
{

// What one slot's entry of the manifest asks for.
struct SlotDescription
{
    juce::String name; // its "name" as text: its choice in the Sample control before de-duplication
    float gain = 0;    // where its gain control starts, decibels
    float pitch = 0;   // where its pitch control starts, semitones
    int note = 36;     // where its note control starts, 0..127
    EntryKeys keys;    // velocity range, round-robin place, release and loop
    // "recordings": the slot plays these instead of samples/NNN.wav. Those past the instrument's
    // nusk::maxRecordings are left out here, in manifest order.
    bool hasRecordings = false;
    std::vector<RecordingDescription> recordings;
};

// The instrument as its manifest describes it, read once by the instrument rules when the plug-in
// (or the checker) starts. The parameters, the loader and the shared recordings work from it and
// never read the manifest again.
struct InstrumentDescription
{
    bool keyboard = false; // "playback" is exactly "keyboard"; pads otherwise
    int slotCount = 0;     // "samples" entries, at most nusk::maxSlots
    int mappedSlotCount = 0;
    // Where the Sample control starts: 0 for the key map, k for slot k - 1 ("selectedSample").
    int startChoice = 0;
    std::array<SlotDescription, nusk::maxSlots> slots; // the first slotCount are the instrument's
    nusk::KeyMap keyMap;                               // every slot's velocity range and place
    int recordingCount = 0;               // over all slots, at most nusk::maxRecordings
    int recordingsBeyondLimit = 0;        // written past that limit, left out
    std::optional<juce::String> language; // the window's language when no saved choice names one
    juce::String version;
    nusk::ControllerKeys controllers; // the MIDI controllers it answers ("controllers")
    // "memoryBudget": MiB the recordings may take in memory; past it, each keeps only its head
    // in memory and the rest streams from disk. 0 (absent or not a whole number of 1 or more):
    // everything stays in memory, as the load budget allows.
    int memoryBudgetMiB = 0;
};

// Reads a parsed instrument.json. Whatever it holds, the description is usable: what cannot be
// used takes its documented default.
InstrumentDescription describeInstrument(const juce::var& instrument);

} // namespace vorrel
