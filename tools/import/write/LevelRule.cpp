#include "write/LevelRule.h"

#include <algorithm>
#include <cmath>

namespace nusk::import
{

namespace
{

// The slot gain control's steps.
using check::headroom::gainStepDb;

double onSteps(double db)
{
    return std::round(db / gainStepDb) * gainStepDb;
}

check::LoudestSum measure(const Plan& plan, const std::vector<float>& peaks)
{
    std::vector<check::SlotLevel> slots;
    for (std::size_t i = 0; i < plan.slots.size() && i < peaks.size(); ++i)
    {
        const auto& slot = plan.slots[i];
        slots.push_back(
            {slot.root, static_cast<double>(peaks[i]) * std::pow(10.0, onSteps(slot.gainDb) / 20.0),
             slot.velocityLow, slot.velocityHigh, slot.roundRobin > 0});
    }
    return check::loudestSum(plan.keyboard, slots);
}

} // namespace

Levelling levelForHeadroom(Plan& plan, const std::vector<float>& peaks)
{
    Levelling levelling;
    levelling.keyboard = plan.keyboard;
    const auto before = measure(plan, peaks);
    levelling.notes = before.notes;
    levelling.beforeDb = before.peakDb();

    auto after = before;
    if (before.peakDb() > check::headroom::ceilingDb)
    {
        const auto sourceGains = [&plan]
        {
            std::vector<double> gains;
            for (const auto& slot : plan.slots)
                gains.push_back(slot.gainDb);
            return gains;
        }();
        // Whole steps down, one more whenever a gain's rounding or the range's floor leaves the
        // sum above the ceiling.
        auto shift = -check::headroomCutDb(before);
        for (int attempt = 0; attempt < 20; ++attempt, shift -= gainStepDb)
        {
            levelling.gainDb = onSteps(shift);
            levelling.clamped = 0;
            for (std::size_t i = 0; i < plan.slots.size(); ++i)
            {
                const auto wanted = onSteps(sourceGains[i] + shift);
                levelling.clamped += wanted < minGainDb ? 1 : 0;
                plan.slots[i].gainDb = std::clamp(wanted, minGainDb, maxGainDb);
            }
            after = measure(plan, peaks);
            if (after.peakDb() <= check::headroom::ceilingDb)
                break;
        }
    }
    levelling.afterDb = after.peakDb();
    levelling.singleNoteDb = after.singleNoteDb();
    return levelling;
}

} // namespace nusk::import
