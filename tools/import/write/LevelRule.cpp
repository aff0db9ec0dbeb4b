#include "write/LevelRule.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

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

// Every slot's gain moved from where it stands by one amount, `shift` first, then a step further
// down whenever a gain's rounding or the range's floor leaves `sumDb()` above the ceiling.
template <typename SumDb>
void stepDown(Plan& plan, double shift, Levelling& levelling, const SumDb& sumDb)
{
    std::vector<double> sourceGains;
    for (const auto& slot : plan.slots)
        sourceGains.push_back(slot.gainDb);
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
        if (sumDb() <= check::headroom::ceilingDb)
            break;
    }
}

} // namespace

Levelling levelForHeadroom(Plan& plan, const std::vector<float>& peaks)
{
    Levelling levelling;
    levelling.keyboard = plan.keyboard;
    const auto before = measure(plan, peaks);
    levelling.notes = before.notes;
    levelling.beforeDb = before.peakDb();

    if (before.peakDb() > check::headroom::ceilingDb)
        stepDown(plan, -check::headroomCutDb(before), levelling,
                 [&] { return measure(plan, peaks).peakDb(); });
    const auto after = measure(plan, peaks);
    levelling.afterDb = after.peakDb();
    levelling.singleNoteDb = after.singleNoteDb();
    return levelling;
}

namespace
{

// Each key's loudest stack at velocity 127 with the slots' gains, as gains (not dB).
std::array<double, 128> stacksAt127(const Plan& plan, const std::vector<std::vector<float>>& peaks)
{
    std::array<double, 128> stacks{};
    for (std::size_t s = 0; s < plan.slots.size() && s < peaks.size(); ++s)
    {
        const auto& slot = plan.slots[s];
        const auto slotGain = std::pow(10.0, onSteps(slot.gainDb) / 20.0);
        for (std::size_t r = 0; r < slot.recordings.size() && r < peaks[s].size(); ++r)
        {
            const auto& recording = slot.recordings[r];
            if (recording.velocityHigh < 127 || recording.roundRobin > 1 ||
                recording.region.trigger == Trigger::release)
                continue;
            const auto level = static_cast<double>(peaks[s][r]) * slotGain *
                               std::pow(10.0, recording.gainDb / 20.0);
            for (int key = std::max(0, recording.loKey); key <= std::min(127, recording.hiKey);
                 ++key)
                stacks[static_cast<std::size_t>(key)] += level;
        }
    }
    return stacks;
}

// A keyboard's four-note chord on its loudest key, or a kit's four loudest pads together.
double loudestSumDb(const std::array<double, 128>& stacks, bool keyboard)
{
    auto sorted = stacks;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    const auto sum = keyboard ? 4.0 * sorted[0] : sorted[0] + sorted[1] + sorted[2] + sorted[3];
    return 20.0 * std::log10(std::max(sum, 1e-12));
}

} // namespace

Levelling levelStacksForHeadroom(Plan& plan, const std::vector<std::vector<float>>& peaks)
{
    Levelling levelling;
    levelling.keyboard = plan.keyboard;
    levelling.notes = 4;
    levelling.beforeDb = loudestSumDb(stacksAt127(plan, peaks), plan.keyboard);
    levelling.afterDb = levelling.beforeDb;
    if (levelling.beforeDb > check::headroom::ceilingDb)
    {
        stepDown(plan,
                 std::floor((check::headroom::ceilingDb - levelling.beforeDb) / gainStepDb) *
                     gainStepDb,
                 levelling, [&] { return loudestSumDb(stacksAt127(plan, peaks), plan.keyboard); });
        levelling.afterDb = loudestSumDb(stacksAt127(plan, peaks), plan.keyboard);
    }
    // One note alone at the checker's velocity, on the loudest key, through its curve.
    const auto stacks = stacksAt127(plan, peaks);
    const auto loudest = std::max_element(stacks.begin(), stacks.end());
    double curveGain = check::headroom::singleNoteVelocity / 127.0;
    for (const auto& slot : plan.slots)
        for (const auto& recording : slot.recordings)
            if (recording.loKey <= loudest - stacks.begin() &&
                loudest - stacks.begin() <= recording.hiKey)
                curveGain =
                    recording.region.velocityCurve.gainAt(check::headroom::singleNoteVelocity);
    levelling.singleNoteDb = 20.0 * std::log10(std::max(*loudest * curveGain, 1e-12));
    return levelling;
}

} // namespace nusk::import
