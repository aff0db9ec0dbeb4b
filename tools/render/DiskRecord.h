#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <optional>

namespace nusk::render
{

// What an instrument that streams says of its disk after a render: the numbers its window shows,
// and whether it rendered offline, waiting for the disk.
struct DiskRecord
{
    std::int64_t lateFrames = 0;
    int faults = 0;
    bool waitedForDisk = false;
};

// Asked of the plug-in's VST3 component; none for an instrument held wholly in memory, or for a
// plug-in that does not answer.
std::optional<DiskRecord> askDiskRecord(juce::AudioPluginInstance& plugin);

// ", disk: 3 late frames, 0 faults", and "(offline, waiting for the disk)" when it did.
juce::String describe(const DiskRecord& record);

} // namespace nusk::render
