#include "StreamCountsAnswer.h"

#include "Plugin.h"

namespace vorrel
{

StreamCountsAnswer::StreamCountsAnswer(const Processor& owner) : processor(owner) {}

Steinberg::tresult PLUGIN_API StreamCountsAnswer::queryInterface(const Steinberg::TUID asked,
                                                                 void** obj)
{
    if (Steinberg::FUnknownPrivate::iidEqual(asked, streamCountsId))
    {
        *obj = static_cast<StreamCounts*>(this);
        return Steinberg::kResultOk;
    }
    *obj = nullptr;
    return Steinberg::kNoInterface;
}

Steinberg::uint32 PLUGIN_API StreamCountsAnswer::addRef()
{
    return 1;
}

Steinberg::uint32 PLUGIN_API StreamCountsAnswer::release()
{
    return 1;
}

Steinberg::int64 PLUGIN_API StreamCountsAnswer::lateFrames()
{
    return processor.streamUnderruns.load(std::memory_order_relaxed);
}

Steinberg::int32 PLUGIN_API StreamCountsAnswer::faults()
{
    return processor.streams->faults.load(std::memory_order_relaxed);
}

Steinberg::TBool PLUGIN_API StreamCountsAnswer::waitsForDisk()
{
    return processor.isNonRealtime() ? 1 : 0;
}

} // namespace vorrel
