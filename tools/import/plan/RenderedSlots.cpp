#include "plan/RenderedSlots.h"

#include "library/Sounding.h"
#include "plan/Layers.h"

namespace nusk::import
{

void renderPlannedSlots(Plan& plan, const std::function<void(const std::vector<Region*>&)>& render)
{
    std::vector<Region*> planned;
    std::vector<int> loopsDropped;
    for (auto& slot : plan.slots)
    {
        planned.push_back(&slot.region);
        const auto loops = slot.region.dropped.find("loops");
        loopsDropped.push_back(loops != slot.region.dropped.end() ? loops->second : 0);
    }
    std::vector<int> recordingLoops;
    for (auto& slot : plan.slots)
        for (auto& recording : slot.recordings)
        {
            planned.push_back(&recording.region);
            const auto loops = recording.region.dropped.find("loops");
            recordingLoops.push_back(loops != recording.region.dropped.end() ? loops->second : 0);
        }
    render(planned);
    std::size_t next = 0;
    for (auto& slot : plan.slots)
    {
        std::vector<PlannedRecording> heard;
        for (auto& recording : slot.recordings)
        {
            const auto loops = recordingLoops[next++];
            if (recording.region.rendered == nullptr)
                continue;
            recording.noteOff = slotNoteOff(recording.region.noteOff, PlayerState{});
            if (loops > 0 && recording.region.dropped.count("loops") == 0)
                if ((plan.leftBehind["loops"] -= loops) <= 0)
                    plan.leftBehind.erase("loops");
            heard.push_back(std::move(recording));
        }
        slot.recordings = std::move(heard);
    }
    std::vector<PlannedSlot> kept;
    for (std::size_t index = 0; index < plan.slots.size(); ++index)
    {
        auto& slot = plan.slots[index];
        if (slot.region.rendered == nullptr)
            continue;
        // The plan was made before the notes were heard: a note held on a loop keeps that loop,
        // so it is no longer a loop left behind, and its release is the preset's.
        slot.noteOff = slotNoteOff(slot.region.noteOff, PlayerState{});
        if (loopsDropped[index] > 0 && slot.region.dropped.count("loops") == 0)
            if ((plan.leftBehind["loops"] -= loopsDropped[index]) <= 0)
                plan.leftBehind.erase("loops");
        kept.push_back(std::move(slot));
    }
    plan.slots = std::move(kept);
    closeGaps(plan.slots);
}

void renderPlannedNotes(const juce::File& soundFont, const SoundFontOptions& options,
                        Library& library, Plan& plan)
{
    renderPlannedSlots(plan, [&](const std::vector<Region*>& regions)
                       { renderRegions(soundFont, options, library, regions); });
}

} // namespace nusk::import
