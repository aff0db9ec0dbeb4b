#include "DiskRecord.h"

#include <StreamCounts.h>

#include <pluginterfaces/vst/ivstcomponent.h>

namespace nusk::render
{

namespace
{

struct Asker : juce::ExtensionsVisitor
{
    void visitVST3Client(const VST3Client& client) override
    {
        auto* component = client.getIComponentPtr();
        void* answer = nullptr;
        if (component == nullptr ||
            component->queryInterface(vorrel::streamCountsId, &answer) != Steinberg::kResultOk ||
            answer == nullptr)
            return;
        auto* counts = static_cast<vorrel::StreamCounts*>(answer);
        record = DiskRecord{counts->lateFrames(), counts->faults(), counts->waitsForDisk() != 0};
        counts->release();
    }

    std::optional<DiskRecord> record;
};

} // namespace

std::optional<DiskRecord> askDiskRecord(juce::AudioPluginInstance& plugin)
{
    Asker asker;
    plugin.getExtensions(asker);
    return asker.record;
}

juce::String describe(const DiskRecord& record)
{
    auto text = ", disk: " + juce::String(record.lateFrames) +
                (record.lateFrames == 1 ? " late frame, " : " late frames, ") +
                juce::String(record.faults) + (record.faults == 1 ? " fault" : " faults");
    if (record.waitedForDisk)
        text << " (offline, waiting for the disk)";
    return text;
}

} // namespace nusk::render
