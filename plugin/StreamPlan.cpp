#include "StreamPlan.h"

namespace vorrel
{

namespace
{

std::int64_t headBytes(const nusk::Sample& sample)
{
    const auto frames = static_cast<std::int64_t>(headFrames);
    const auto left = static_cast<std::int64_t>(sample.left.bytesPerFrame());
    const auto right = sample.right.sharesFramesWith(sample.left)
                           ? 0
                           : static_cast<std::int64_t>(sample.right.bytesPerFrame());
    return frames * (left + right);
}

} // namespace

StreamPlan planStreaming(const InstrumentDescription& instrument, const Recordings& samples,
                         const LoadedLibrary& library)
{
    StreamPlan plan;
    std::int64_t held = 0;
    for (const auto& sample : samples)
        held += static_cast<std::int64_t>(sample.heldBytes());
    for (const auto& sample : library.pool)
        held += static_cast<std::int64_t>(sample.heldBytes());
    plan.heldBytes = held;
    const std::int64_t budget = std::int64_t{instrument.memoryBudgetMiB} * 1048576;
    if (budget <= 0 || held <= budget)
        return plan;

    const auto streamed = [&](const nusk::Sample& sample)
    { plan.heldBytes -= static_cast<std::int64_t>(sample.heldBytes()) - headBytes(sample); };
    for (int slot = 0; slot < nusk::maxSlots; ++slot)
    {
        const auto& sample = samples[static_cast<std::size_t>(slot)];
        if (sample.hasFrames() && sample.frameCount() > headFrames &&
            !slotRelease(instrument.slots[static_cast<std::size_t>(slot)].keys, sample).loops())
        {
            plan.slots.push_back(slot);
            streamed(sample);
        }
    }
    for (const auto& recording : library.library.recordings)
    {
        const auto index = static_cast<std::size_t>(recording.sample - library.pool.data());
        if (recording.sample->frameCount() > headFrames && !recording.release.loops())
        {
            plan.pool.push_back(index);
            streamed(*recording.sample);
        }
    }
    return plan;
}

} // namespace vorrel
