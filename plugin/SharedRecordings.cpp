#include "SharedRecordings.h"

#include "StreamPlan.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace vorrel
{

namespace
{

// What tells one version of a slot's file from another without reading it.
struct FileStamp
{
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileStamp& other) const noexcept
    {
        return present == other.present && device == other.device && inode == other.inode &&
               size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

FileStamp stampOf(const juce::File& file)
{
    struct stat status
    {
    };
    FileStamp stamp;
    if (stat(file.getFullPathName().toRawUTF8(), &status) != 0)
        return stamp;
    stamp.present = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modified = status.st_mtim;
    return stamp;
}

struct Entry
{
    juce::String resources;
    int memoryBudgetMiB = 0;       // streamed or not, the same files are not the same set
    std::vector<FileStamp> stamps; // one per slot, in slot order, then one per library recording
    std::weak_ptr<const LoadedRecordings> recordings;
};

// Every set some instance of this binary still holds. The lock is held through a load, so that an
// instance created while another loads the same files waits and shares instead of loading twice.
std::mutex entriesLock;
std::vector<Entry> entries;

// Past the instrument's memory budget, the recordings the plan names keep only their heads.
void streamBeyondBudget(const juce::File& resources, const InstrumentDescription& instrument,
                        LoadedRecordings& loaded)
{
    const auto plan = planStreaming(instrument, loaded.samples, loaded.library);
    const auto stream = [&](nusk::Sample& sample, const juce::File& file)
    {
        sample.keepHead(headFrames, static_cast<std::int32_t>(loaded.streamed.size()));
        loaded.streamed.push_back({file, sample.frameCount()});
    };
    for (const int slot : plan.slots)
        stream(loaded.samples[static_cast<std::size_t>(slot)], sampleFile(resources, slot));
    for (const auto index : plan.pool)
    {
        const auto& entry = loaded.library.report[index];
        const auto& described = instrument.slots[static_cast<std::size_t>(entry.slot)]
                                    .recordings[static_cast<std::size_t>(entry.index)];
        stream(loaded.library.pool[index], recordingFile(resources, described.file));
    }
}

} // namespace

void loadAll(const juce::File& resources, const InstrumentDescription& instrument,
             LoadedRecordings& loaded)
{
    const int count = juce::jlimit(0, nusk::maxSlots, instrument.slotCount);
    std::array<bool, nusk::maxSlots> library{};
    for (int slot = 0; slot < count; ++slot)
        library[static_cast<std::size_t>(slot)] =
            instrument.slots[static_cast<std::size_t>(slot)].hasRecordings;
    loaded.report = loadRecordings(resources, count, loaded.samples, library);
    if (instrument.recordingCount > 0 ||
        std::any_of(library.begin(), library.end(), [](bool holds) { return holds; }))
    {
        std::int64_t used = 0;
        for (const auto& load : loaded.report)
            if (load.outcome == SlotLoad::Outcome::loaded)
                used += bytesPerFrame * load.frames;
        loadLibrary(resources, instrument, used, loaded.library);
    }
    streamBeyondBudget(resources, instrument, loaded);
}

std::shared_ptr<const LoadedRecordings> sharedRecordings(const juce::File& resources,
                                                         const InstrumentDescription& instrument)
{
    const int count = juce::jlimit(0, nusk::maxSlots, instrument.slotCount);
    Entry wanted;
    wanted.resources = resources.getFullPathName();
    wanted.memoryBudgetMiB = instrument.memoryBudgetMiB;
    for (int slot = 0; slot < count; ++slot)
        wanted.stamps.push_back(stampOf(sampleFile(resources, slot)));
    for (int slot = 0; slot < count; ++slot)
        for (const auto& recording : instrument.slots[static_cast<std::size_t>(slot)].recordings)
            wanted.stamps.push_back(stampOf(recordingFile(resources, recording.file)));

    const std::scoped_lock lock(entriesLock);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const Entry& entry) { return entry.recordings.expired(); }),
                  entries.end());
    for (const auto& entry : entries)
        if (entry.resources == wanted.resources && entry.stamps == wanted.stamps &&
            entry.memoryBudgetMiB == wanted.memoryBudgetMiB)
            if (auto held = entry.recordings.lock())
                return held;

    auto loaded = std::make_shared<LoadedRecordings>();
    loadAll(resources, instrument, *loaded);
    std::shared_ptr<const LoadedRecordings> shared = std::move(loaded);
    wanted.recordings = shared;
    entries.push_back(std::move(wanted));
    return shared;
}

} // namespace vorrel
