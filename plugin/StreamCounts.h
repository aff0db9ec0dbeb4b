#pragma once

#include <pluginterfaces/base/funknown.h>

namespace vorrel
{

// What an instrument that streams tells a VST3 host that asks its component for it (the render
// tool does): the numbers its window shows, and whether it renders offline, where every stretch
// waits for the disk. An instrument held wholly in memory does not answer.
class StreamCounts : public Steinberg::FUnknown
{
public:
    // Frames that voices played as silence because the disk was late.
    virtual Steinberg::int64 PLUGIN_API lateFrames() = 0;
    // Recordings that went missing, changed or could not be read while voices played them.
    virtual Steinberg::int32 PLUGIN_API faults() = 0;
    // Whether the host asked for an offline render, so that no frame can be late.
    virtual Steinberg::TBool PLUGIN_API waitsForDisk() = 0;

protected:
    ~StreamCounts() = default;
};

// The interface's ID, for queryInterface.
inline constexpr Steinberg::TUID streamCountsId =
    INLINE_UID(0x6CAF485E, 0x1B744A29, 0xB6546788, 0xB9960AE8);

} // namespace vorrel
