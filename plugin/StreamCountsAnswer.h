#pragma once

#include "StreamCounts.h"

namespace vorrel
{

class Processor;

// The processor's answer to a host's StreamCounts query: its counters, as the window reads them.
// It lives as long as its processor, which a host outlives the use of any interface it got.
class StreamCountsAnswer final : public StreamCounts
{
public:
    explicit StreamCountsAnswer(const Processor& processor);
    virtual ~StreamCountsAnswer() = default;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID asked, void** obj) override;
    // Counted by its owner, not by references.
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::int64 PLUGIN_API lateFrames() override;
    Steinberg::int32 PLUGIN_API faults() override;
    Steinberg::TBool PLUGIN_API waitsForDisk() override;

private:
    const Processor& processor;
};

} // namespace vorrel
