#include "Plan.h"

#include <Check.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace nusk::import
{

namespace
{

constexpr double minGainDb = -60.0;
constexpr double maxGainDb = 6.0;
constexpr double maxPitch = 24.0;

using Candidates = std::vector<const Region*>;

Candidates attackRegions(const Library& library, Plan& plan)
{
    Candidates kept;
    for (const auto& region : library.regions)
    {
        switch (region.trigger)
        {
        case Trigger::attack:
            kept.push_back(&region);
            break;
        case Trigger::release:
            ++plan.leftBehind["release recordings"];
            break;
        case Trigger::first:
        case Trigger::legato:
            ++plan.leftBehind["first-note and legato recordings"];
            break;
        }
    }
    return kept;
}

// Keyswitched articulations: the one that plays before any switch is pressed stays.
Candidates defaultArticulation(const Candidates& regions, const Library& library, Plan& plan)
{
    std::set<int> switches;
    for (const auto* region : regions)
        if (region->keyswitch >= 0)
            switches.insert(region->keyswitch);
    if (switches.empty())
        return regions;

    int chosen = *switches.begin();
    if (switches.count(library.defaultKeyswitch) != 0)
        chosen = library.defaultKeyswitch;
    else
        plan.notes.add("no default articulation is named: the one on the lowest keyswitch (" +
                       check::noteName(chosen) + ") is kept");

    Candidates kept;
    for (const auto* region : regions)
    {
        if (region->keyswitch < 0 || region->keyswitch == chosen)
            kept.push_back(region);
        else
            ++plan.leftBehind["articulations (keyswitched regions)"];
    }
    if (switches.size() > 1)
        plan.notes.add("articulation on keyswitch " + check::noteName(chosen) + " kept, " +
                       juce::String(static_cast<int>(switches.size()) - 1) + " other(s) left out");
    return kept;
}

// Round robins and random layers share one key and velocity range: the first turn stays (with
// whatever is stacked on it, which the key-by-key choice sorts out).
Candidates firstTurns(const Candidates& regions, Plan& plan)
{
    using Zone = std::tuple<int, int, int, int>;
    std::map<Zone, const Region*> first;
    const auto zoneOf = [](const Region* r) {
        return Zone{r->loKey, r->hiKey, r->loVel, r->hiVel};
    };
    const auto turnOf = [](const Region* r) { return std::make_pair(r->seqPosition, r->loRand); };
    for (const auto* region : regions)
    {
        auto& best = first[zoneOf(region)];
        if (best == nullptr || turnOf(region) < turnOf(best))
            best = region;
    }
    Candidates kept;
    for (const auto* region : regions)
    {
        const auto* best = first[zoneOf(region)];
        if (turnOf(best) == turnOf(region))
            kept.push_back(region);
        else if (region->seqPosition != best->seqPosition)
            ++plan.leftBehind["round robins"];
        else
            ++plan.leftBehind["random layers"];
    }
    return kept;
}

int velocityDistance(const Region& region, int velocity)
{
    if (velocity < region.loVel)
        return region.loVel - velocity;
    if (velocity > region.hiVel)
        return velocity - region.hiVel;
    return 0;
}

// A region that plays together with one kept on the same key and velocities (a second microphone,
// a layered sound), rather than instead of it at another velocity.
bool stackedOnAChosenRegion(const Region& region, const std::array<const Region*, 128>& chosenAt)
{
    for (int key = std::max(0, region.loKey); key <= std::min(127, region.hiKey); ++key)
    {
        const auto* chosen = chosenAt[static_cast<std::size_t>(key)];
        if (chosen != nullptr && chosen->loVel == region.loVel && chosen->hiVel == region.hiVel)
            return true;
    }
    return false;
}

int rootOf(const Region& region)
{
    return region.root >= 0 ? region.root : region.loKey;
}

// The key a slot sits on. The engine plays each key from the nearest root, so a recording whose
// root lies outside the keys the source plays it on (a low note made from a higher recording) sits
// on the nearest of those keys, retuned by the distance; a pad sits on its key.
int playedRoot(const Region& region, bool keyboard)
{
    if (!keyboard)
        return region.loKey;
    return juce::jlimit(std::max(0, region.loKey), std::min(127, region.hiKey), rootOf(region));
}

// Every `count` evenly spread indices of `size`, first and last included.
std::vector<std::size_t> spread(std::size_t size, std::size_t count)
{
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < count; ++i)
        indices.push_back(static_cast<std::size_t>(
            std::lround(static_cast<double>(i) * static_cast<double>(size - 1) /
                        static_cast<double>(count - 1))));
    return indices;
}

juce::String baseName(const Library& library, const Region& region, int root)
{
    if (region.name.trim().isNotEmpty())
        return region.name.trim();
    if (region.file != juce::File())
        return region.file.getFileNameWithoutExtension().trim();
    const auto prefix = library.name.trim().isNotEmpty() ? library.name.trim() + " " : "Note ";
    return prefix + check::noteName(root);
}

double fitted(double value, double low, double high, const juce::String& what,
              const juce::String& unit, const juce::String& slot, Plan& plan)
{
    if (value >= low && value <= high)
        return value;
    const auto kept = juce::jlimit(low, high, value);
    ++plan.leftBehind["levels and tunings outside the slot's range"];
    plan.notes.add(slot + ": " + what + " " + juce::String(value, 2) + " " + unit + " is set to " +
                   juce::String(kept, 2) + " " + unit + ", the nearest the slot holds");
    return kept;
}

} // namespace

Plan planInstrument(const Library& library, int velocity)
{
    Plan plan;
    auto regions =
        firstTurns(defaultArticulation(attackRegions(library, plan), library, plan), plan);

    // The velocity layer nearest the maker's velocity, key by key: layers need not share ranges.
    std::array<const Region*, 128> chosenAt{};
    for (int key = 0; key < 128; ++key)
    {
        std::set<std::pair<int, int>> layers;
        for (const auto* region : regions)
        {
            if (key < region->loKey || key > region->hiKey)
                continue;
            layers.insert({region->loVel, region->hiVel});
            auto*& best = chosenAt[static_cast<std::size_t>(key)];
            if (best == nullptr ||
                velocityDistance(*region, velocity) < velocityDistance(*best, velocity))
                best = region;
        }
        plan.sourceLayersAtKey[static_cast<std::size_t>(key)] = static_cast<int>(layers.size());
    }

    std::vector<const Region*> chosen;
    for (const auto* region : regions)
    {
        if (std::find(chosenAt.begin(), chosenAt.end(), region) != chosenAt.end())
            chosen.push_back(region);
        else if (region->loKey > region->hiKey || region->hiKey < 0 || region->loKey > 127)
            ++plan.leftBehind["regions on no key"];
        else if (stackedOnAChosenRegion(*region, chosenAt))
            ++plan.leftBehind["layered recordings (stacked on the same keys and velocities)"];
        else
            ++plan.leftBehind["velocity layers"];
    }
    if (chosen.empty())
        throw SourceError({library.source, 0}, "no region to play: the source holds no attack "
                                               "recording on any key");

    // Pads when every recording sits on a single key of its own.
    std::set<int> padKeys;
    for (const auto* region : chosen)
        if (region->loKey == region->hiKey)
            padKeys.insert(region->loKey);
    plan.keyboard = padKeys.size() != chosen.size() ||
                    std::any_of(chosen.begin(), chosen.end(),
                                [](const Region* r) { return r->loKey != r->hiKey; });

    // One recording per root: the one the source plays on the root itself, else the first.
    std::map<int, const Region*> byRoot;
    for (const auto* region : chosen)
    {
        const int root = playedRoot(*region, plan.keyboard);
        auto& kept = byRoot[root];
        const auto onItsRoot =
            root >= 0 && root < 128 && chosenAt[static_cast<std::size_t>(root)] == region;
        if (kept == nullptr)
            kept = region;
        else if (onItsRoot && chosenAt[static_cast<std::size_t>(root)] != kept)
        {
            kept = region;
            ++plan.leftBehind["recordings on a root already taken"];
        }
        else
            ++plan.leftBehind["recordings on a root already taken"];
    }

    std::vector<std::pair<int, const Region*>> roots(byRoot.begin(), byRoot.end());
    if (roots.size() > static_cast<std::size_t>(maxImportedSlots))
    {
        std::vector<std::pair<int, const Region*>> spreadRoots;
        for (auto index : spread(roots.size(), maxImportedSlots))
            spreadRoots.push_back(roots[index]);
        plan.leftBehind["roots past the 32 slots (the kept ones spread over the key range)"] +=
            static_cast<int>(roots.size() - spreadRoots.size());
        roots = std::move(spreadRoots);
    }

    std::map<juce::String, int> nameUses;
    for (const auto& [root, region] : roots)
        ++nameUses[baseName(library, *region, root)];

    for (const auto& [root, region] : roots)
    {
        PlannedSlot slot;
        slot.region = *region;
        slot.root = root;
        const auto name = baseName(library, *region, root);
        slot.name = nameUses[name] > 1 ? name + " " + check::noteName(root) : name;
        const auto where =
            "slot " + juce::String(static_cast<int>(plan.slots.size())) + " (" + slot.name + ")";
        const auto transposition = static_cast<double>(root - rootOf(*region));
        slot.gainDb = fitted(region->gainDb, minGainDb, maxGainDb, "gain", "dB", where, plan);
        slot.pitch = fitted(region->pitchSemitones + transposition, -maxPitch, maxPitch, "pitch",
                            "semitones", where, plan);
        for (int key = region->loKey; key <= region->hiKey; ++key)
            if (key >= 0 && key < 128)
                slot.sourceLayers = std::max(slot.sourceLayers,
                                             plan.sourceLayersAtKey[static_cast<std::size_t>(key)]);
        for (const auto& [kind, count] : region->dropped)
            plan.leftBehind[kind] += count;
        plan.slots.push_back(std::move(slot));
    }

    if (plan.keyboard)
    {
        int moved = 0;
        for (int key = 0; key < 128; ++key)
        {
            const auto* source = chosenAt[static_cast<std::size_t>(key)];
            const auto slot = slotForKey(plan, key);
            if (source != nullptr && slot >= 0 &&
                plan.slots[static_cast<std::size_t>(slot)].root != playedRoot(*source, true))
                ++moved;
        }
        if (moved > 0)
            plan.notes.add(juce::String(moved) +
                           " key(s) sound the nearest root, not the recording the source mapped "
                           "there: the key map follows roots, not the source's key ranges");
    }
    return plan;
}

int slotForKey(const Plan& plan, int key)
{
    int best = -1;
    int bestDistance = 1 << 30;
    for (std::size_t slot = 0; slot < plan.slots.size(); ++slot)
    {
        const int distance = std::abs(plan.slots[slot].root - key);
        if (!plan.keyboard && distance != 0)
            continue;
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = static_cast<int>(slot);
        }
    }
    return best;
}

} // namespace nusk::import
