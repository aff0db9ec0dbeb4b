#pragma once

#include "Plugin.h"

#include <memory>
#include <vector>

namespace nusk::test
{

// One recording of a keyboard instrument: its root note, its channels at 48 kHz and any further
// keys of its manifest entry (such as "\"velocity\": [1, 63]").
struct RecordedSlot
{
    int root;
    std::vector<std::vector<float>> channels;
    juce::String keys = {};
    int bits = 32; // the file's sample width; 32 is float
};

// Rewrites the Resources folder beside this test binary, which the processor finds from the
// binary's own path, with a keyboard instrument of these slots and any further top-level keys of
// its manifest (such as "\"controllers\": {\"pan\": true}").
void writeInstrument(const std::vector<RecordedSlot>& slots, const juce::String& manifestKeys = {});

// Slots of 4800 frames, each a constant level, at roots 60, 61...
void writeLevelInstrument(const std::vector<float>& levels);

// A processor built from the Resources folder as it now stands, prepared at 48 kHz.
std::unique_ptr<vorrel::Processor> makeProcessor();

} // namespace nusk::test
