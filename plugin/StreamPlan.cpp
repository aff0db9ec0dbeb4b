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

// What the recording takes whole at its own resolution, also when only its head was read.
std::int64_t wholeBytes(const nusk::Sample& sample)
{
    if (!sample.hasFrames())
        return 0;
    return static_cast<std::int64_t>(sample.heldBytes()) / sample.heldFrames() *
           sample.frameCount();
}

} // namespace

HeldCounting heldCounting(const juce::File& resources, const InstrumentDescription& instrument)
{
    HeldCounting counting;
    if (instrument.memoryBudgetMiB <= 0)
        return counting;
    counting.countsHeld = true;
    counting.headOnly = true;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::int64_t held = 0;
    const auto add = [&](const juce::File& file)
    {
        const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        if (reader != nullptr &&
            acceptRecording(reader->sampleRate, reader->lengthInSamples,
                            static_cast<int>(reader->numChannels), 0, 0) == Acceptance::accepted)
            held += ownResolutionBytes(*reader);
    };
    for (int slot = 0; slot < juce::jlimit(0, nusk::maxSlots, instrument.slotCount); ++slot)
    {
        const auto& described = instrument.slots[static_cast<std::size_t>(slot)];
        if (!described.hasRecordings)
            add(sampleFile(resources, slot));
        for (const auto& recording : described.recordings)
            if (recording.usable())
                if (const auto file = recordingFile(resources, recording.file);
                    file != juce::File{})
                    add(file);
    }
    counting.streams = held > std::int64_t{instrument.memoryBudgetMiB} * 1048576;
    return counting;
}

StreamPlan planStreaming(const InstrumentDescription& instrument, const Recordings& samples,
                         const LoadedLibrary& library)
{
    StreamPlan plan;
    std::int64_t held = 0;
    bool headsRead = false; // recordings that kept only their heads at load must stream
    for (const auto& sample : samples)
    {
        held += wholeBytes(sample);
        headsRead = headsRead || sample.stream >= 0;
    }
    for (const auto& sample : library.pool)
    {
        held += wholeBytes(sample);
        headsRead = headsRead || sample.stream >= 0;
    }
    plan.heldBytes = held;
    const std::int64_t budget = std::int64_t{instrument.memoryBudgetMiB} * 1048576;
    if (budget <= 0 || (held <= budget && !headsRead))
        return plan;

    const auto streamed = [&](const nusk::Sample& sample)
    { plan.heldBytes -= wholeBytes(sample) - headBytes(sample); };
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
