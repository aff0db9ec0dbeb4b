#include "plan/WholeLibrary.h"

#include "plan/Layers.h"

#include <Check.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace nusk::import
{

namespace
{

// A region that sounds at rest on some of its keys, with how it sounds there.
struct AtRest
{
    const Region* region = nullptr;
    int loKey = 0, hiKey = 127;
    Sounding sounding;
    int roundRobin = 0;
};

int recordedRoot(const Region& region)
{
    return region.root >= 0 ? region.root : region.loKey;
}

// The keys a region sounds on at rest, judged at its own turn and at the velocity of its range
// nearest the maker's. A release, first-note or legato region is judged as the note it follows
// or joins: the engine plays each at its own moment.
std::optional<AtRest> judgeAtRest(const Region& region, const PlayerState& state, int velocity,
                                  juce::String& silentBecause)
{
    auto judged = region;
    if (judged.trigger != Trigger::attack)
        judged.trigger = Trigger::attack;
    auto at = atOwnTurn(state, judged);
    at.velocity = juce::jlimit(std::max(1, region.loVel), std::min(127, region.hiVel), velocity);
    std::optional<AtRest> out;
    const int root = recordedRoot(region);
    for (int key = std::max(0, region.loKey); key <= std::min(127, region.hiKey); ++key)
    {
        auto sounding = soundingAt(judged, key, at);
        if (!sounding.sounds())
        {
            if (silentBecause.isEmpty())
                silentBecause = sounding.silentBecause;
            continue;
        }
        if (!out)
            out = AtRest{&region, key, key, sounding, 0};
        out->hiKey = key;
        if (key == root) // the level and tuning on the recording's own key
            out->sounding = sounding;
    }
    return out;
}

// Round robins as the source counts them; random layers of one place take turns in the order of
// their random ranges, the nearest the engine comes to chance.
void numberTurns(std::vector<AtRest>& sounding)
{
    std::map<std::tuple<int, int, int, int, int>, std::vector<AtRest*>> randomSets;
    for (auto& r : sounding)
    {
        const auto& region = *r.region;
        if (region.seqLength > 1)
            r.roundRobin = region.seqPosition;
        else if (region.loRand > 0 || region.hiRand < 1)
            randomSets[{r.loKey, r.hiKey, region.loVel, region.hiVel,
                        static_cast<int>(region.trigger)}]
                .push_back(&r);
    }
    for (auto& [place, set] : randomSets)
    {
        std::sort(set.begin(), set.end(),
                  [](const AtRest* a, const AtRest* b)
                  { return a->region->loRand < b->region->loRand; });
        for (std::size_t i = 0; i < set.size(); ++i)
            set[i]->roundRobin = set.size() > 1 ? static_cast<int>(i) + 1 : 0;
    }
}

// A maker's cap on layers per root and turns per set; what it drops is counted.
void applyCaps(std::vector<PlannedRecording>& recordings, const PlanOptions& options, Plan& plan)
{
    if (options.roundRobins > 0)
    {
        const auto past = std::remove_if(recordings.begin(), recordings.end(),
                                         [&](const PlannedRecording& r)
                                         { return r.roundRobin > options.roundRobins; });
        if (past != recordings.end())
            plan.leftBehind["round robins past --round-robins"] +=
                static_cast<int>(std::distance(past, recordings.end()));
        recordings.erase(past, recordings.end());
    }
    if (options.layers <= 0)
        return;
    // Per root and trigger, the velocity ranges in order; the kept ones, spread evenly, take the
    // velocities of those dropped, split at the middle between kept neighbours.
    std::map<std::pair<int, bool>, std::set<std::pair<int, int>>> ranges;
    for (const auto& r : recordings)
        ranges[{r.root, r.region.trigger == Trigger::release}].insert(
            {r.velocityLow, r.velocityHigh});
    std::map<std::tuple<int, bool, int, int>, std::pair<int, int>> movedTo;
    for (const auto& [where, set] : ranges)
    {
        const std::vector<std::pair<int, int>> all(set.begin(), set.end());
        if (all.size() <= static_cast<std::size_t>(options.layers))
            continue;
        const auto kept = spread(all.size(), static_cast<std::size_t>(options.layers));
        for (std::size_t k = 0; k < kept.size(); ++k)
        {
            const auto& range = all[kept[k]];
            const int low = k == 0 ? 1 : (all[kept[k - 1]].second + range.first) / 2 + 1;
            const int high =
                k + 1 == kept.size() ? 127 : (range.second + all[kept[k + 1]].first) / 2;
            movedTo[{where.first, where.second, range.first, range.second}] = {low, high};
        }
        for (const auto& range : all)
            if (movedTo.count({where.first, where.second, range.first, range.second}) == 0)
                movedTo[{where.first, where.second, range.first, range.second}] = {0, -1};
    }
    std::vector<PlannedRecording> kept;
    for (auto& r : recordings)
    {
        const auto found = movedTo.find(
            {r.root, r.region.trigger == Trigger::release, r.velocityLow, r.velocityHigh});
        if (found != movedTo.end())
        {
            if (found->second.second < found->second.first)
            {
                ++plan.leftBehind["velocity layers past --layers"];
                continue;
            }
            std::tie(r.velocityLow, r.velocityHigh) = found->second;
        }
        kept.push_back(std::move(r));
    }
    recordings = std::move(kept);
}

// More recordings than an instrument may hold: the last turns go first, on every key and layer
// alike, then every other layer of each root from the softest up, so what stays is spread evenly
// and every key still sounds.
void keepWithinRecordingLimit(std::vector<PlannedRecording>& recordings, Plan& plan)
{
    const auto limit = static_cast<std::size_t>(nusk::maxRecordings);
    int highest = 0;
    for (const auto& r : recordings)
        highest = std::max(highest, r.roundRobin);
    for (; recordings.size() > limit && highest > 1; --highest)
    {
        const auto past = std::remove_if(recordings.begin(), recordings.end(),
                                         [highest](const PlannedRecording& r)
                                         { return r.roundRobin == highest; });
        plan.leftBehind["round robins past the 4,096 recordings"] +=
            static_cast<int>(std::distance(past, recordings.end()));
        recordings.erase(past, recordings.end());
    }
    if (recordings.size() <= limit)
        return;
    PlanOptions fewer;
    for (fewer.layers = 64; fewer.layers >= 1 && recordings.size() > limit; fewer.layers /= 2)
    {
        Plan thinned;
        applyCaps(recordings, fewer, thinned);
        for (const auto& [kind, count] : thinned.leftBehind)
            plan.leftBehind["velocity layers past the 4,096 recordings"] += count;
    }
    if (recordings.size() > limit)
    {
        plan.leftBehind["recordings past the 4,096 the instrument holds"] +=
            static_cast<int>(recordings.size() - limit);
        recordings.resize(limit);
    }
}

juce::String shortName(const Library& library)
{
    return library.name.trim().isNotEmpty() ? library.name.trim() : juce::String("Note");
}

// A name a musician reads in the slot list.
juce::String nameOf(const Library& library, const std::vector<PlannedRecording>& recordings,
                    bool release, bool keyboard)
{
    int low = 127, high = 0;
    for (const auto& r : recordings)
        low = std::min(low, r.root), high = std::max(high, r.root);
    if (release)
        return shortName(library) + " releases";
    const auto& first = recordings.front().region;
    if (!keyboard)
        return first.name.trim().isNotEmpty() ? first.name.trim()
               : first.file != juce::File()   ? first.file.getFileNameWithoutExtension().trim()
                                              : shortName(library) + " " + check::noteName(low);
    if (low == high)
        return shortName(library) + " " + check::noteName(low);
    return shortName(library) + " " + check::noteName(low) + "-" + check::noteName(high);
}

// The recording the selected-sample parameter plays: the loudest layer's first turn, nearest
// the slot's note.
const PlannedRecording& selectedOf(const std::vector<PlannedRecording>& recordings, int note)
{
    const auto* best = &recordings.front();
    const auto rank = [note](const PlannedRecording& r)
    { return std::make_tuple(-r.velocityHigh, std::abs(r.root - note), r.roundRobin > 1); };
    for (const auto& r : recordings)
        if (rank(r) < rank(*best))
            best = &r;
    return *best;
}

// Files named by what they are: the root, the velocities, the turn; a counter only where two
// recordings share all three (a stacked layer).
void nameFiles(std::vector<PlannedRecording>& recordings, int slot)
{
    std::map<juce::String, int> uses;
    for (auto& r : recordings)
    {
        juce::String stem = check::noteName(r.root).replace("#", "s");
        if (r.velocityLow != 1 || r.velocityHigh != 127)
            stem << "-v" << r.velocityLow << "-" << r.velocityHigh;
        if (r.roundRobin > 0)
            stem << "-rr" << r.roundRobin;
        if (r.region.trigger == Trigger::release)
            stem << "-release";
        const auto n = ++uses[stem];
        if (n > 1)
            stem << "-" << n;
        r.file = "samples/" + juce::String(slot).paddedLeft('0', 3) + "/" + stem + ".wav";
    }
}

// Groups of recordings, each a slot: by pad, by root, or by octave of roots; releases apart.
std::vector<std::vector<PlannedRecording>> groupIntoSlots(std::vector<PlannedRecording> all,
                                                          bool keyboard)
{
    std::vector<PlannedRecording> releases;
    std::map<int, std::vector<PlannedRecording>> byPlace; // pad key or root
    for (auto& r : all)
    {
        if (r.region.trigger == Trigger::release)
            releases.push_back(std::move(r));
        else
        {
            const int place = keyboard ? r.root : r.loKey;
            byPlace[place].push_back(std::move(r));
        }
    }
    const auto room = static_cast<std::size_t>(nusk::maxSlots) - (releases.empty() ? 0u : 1u);
    std::vector<std::vector<PlannedRecording>> slots;
    if (byPlace.size() <= room)
        for (auto& [place, group] : byPlace)
            slots.push_back(std::move(group));
    else if (keyboard)
    {
        // Octaves, C to B, as a musician names registers.
        std::map<int, std::vector<PlannedRecording>> byOctave;
        for (auto& [root, group] : byPlace)
            for (auto& r : group)
                byOctave[root / 12].push_back(std::move(r));
        for (auto& [octave, group] : byOctave)
            slots.push_back(std::move(group));
    }
    else
    {
        // Neighbouring pads share a slot, as evenly as the slots allow.
        const auto perSlot = (byPlace.size() + room - 1) / room;
        std::size_t at = 0;
        for (auto& [place, group] : byPlace)
        {
            if (at++ % perSlot == 0)
                slots.emplace_back();
            for (auto& r : group)
                slots.back().push_back(std::move(r));
        }
    }
    if (!releases.empty())
        slots.push_back(std::move(releases));
    return slots;
}

// The plan of one recording per slot keeps everything the source sounds and adds nothing the
// many-recording form would: no range, curve, release trigger or filter.
bool oldFormKeepsAll(const Plan& old, const std::vector<PlannedRecording>& all)
{
    if (all.size() != old.slots.size())
        return false;
    for (const auto& r : all)
        if (r.region.trigger == Trigger::release ||
            r.region.velocityCurve.kind != VelocityCurve::Kind::linear || r.region.filter.active())
            return false;
    for (const auto& note : old.notes)
        if (note.contains("sound the nearest root"))
            return false;
    return true;
}

} // namespace

bool holdsRecordings(const Plan& plan)
{
    return std::any_of(plan.slots.begin(), plan.slots.end(),
                       [](const PlannedSlot& s) { return !s.recordings.empty(); });
}

Plan planWholeLibrary(const Library& library, const PlanOptions& options)
{
    auto old = planInstrument(library, options);
    Plan plan;
    plan.keyboard = old.keyboard;
    plan.sourceLayersAtKey = old.sourceLayersAtKey;
    Plan chosen; // its note on the articulation is already among the old plan's
    const auto state = restingState(library, options.velocity, chosen);

    std::vector<AtRest> sounding;
    for (const auto& region : library.regions)
    {
        if (region.unusable.isNotEmpty())
        {
            ++plan.leftBehind["regions without a usable recording (" + region.unusable + ")"];
            continue;
        }
        if (region.loKey > region.hiKey || region.hiKey < 0 || region.loKey > 127 ||
            region.loVel > region.hiVel)
            continue;
        juce::String why;
        if (auto at = judgeAtRest(region, state, options.velocity, why))
            sounding.push_back(*at);
        else
            ++plan.silentAtRest[why];
    }
    numberTurns(sounding);

    std::vector<PlannedRecording> all;
    for (const auto& at : sounding)
    {
        PlannedRecording r;
        r.region = *at.region;
        r.root = recordedRoot(*at.region);
        r.loKey = at.loKey;
        r.hiKey = at.hiKey;
        r.velocityLow = std::max(1, at.region->loVel);
        r.velocityHigh = std::min(127, at.region->hiVel);
        r.roundRobin = at.roundRobin;
        r.gainDb = at.sounding.gainDb;
        r.tuneCents = at.sounding.pitchSemitones * 100.0;
        r.noteOff = slotNoteOff(at.region->noteOff, state);
        if (at.region->trigger == Trigger::release)
            r.noteOff.followsNote = false; // a release plays out as a one-shot
        // A region that does not follow the keys plays its recording as it is on every key: one
        // recording per key, rooted there (the writer writes their shared file once).
        if (at.region->pitchKeytrack == 0)
            for (int key = at.loKey; key <= at.hiKey; ++key)
            {
                auto onKey = r;
                onKey.root = onKey.loKey = onKey.hiKey = key;
                all.push_back(std::move(onKey));
            }
        else
            all.push_back(std::move(r));
    }
    std::sort(all.begin(), all.end(),
              [](const PlannedRecording& a, const PlannedRecording& b)
              {
                  return std::make_tuple(a.root, a.loKey, a.velocityLow, a.roundRobin,
                                         a.region.file.getFullPathName(), a.region.place.line) <
                         std::make_tuple(b.root, b.loKey, b.velocityLow, b.roundRobin,
                                         b.region.file.getFullPathName(), b.region.place.line);
              });
    applyCaps(all, options, plan);
    keepWithinRecordingLimit(all, plan);
    if (oldFormKeepsAll(old, all))
        return old;

    for (auto& group : groupIntoSlots(std::move(all), plan.keyboard))
    {
        PlannedSlot slot;
        const bool release = group.front().region.trigger == Trigger::release;
        slot.name = nameOf(library, group, release, plan.keyboard);
        int low = 127, high = 0;
        for (const auto& r : group)
            low = std::min(low, r.loKey), high = std::max(high, r.hiKey);
        // The note nearest the middle of its keys: moving it moves the whole mapping.
        slot.root = selectedOf(group, (low + high) / 2).root;
        nameFiles(group, static_cast<int>(plan.slots.size()));
        const auto& selected = selectedOf(group, slot.root);
        slot.region = selected.region;
        slot.noteOff = selected.noteOff;
        for (const auto& r : group)
        {
            for (const auto& [kind, count] : r.region.dropped)
                plan.leftBehind[kind] += count;
            // A fade over velocity is written at the one velocity the region was judged at.
            if (std::any_of(r.region.crossfades.begin(), r.region.crossfades.end(),
                            [](const Crossfade& f) { return f.over == Crossfade::Over::velocity; }))
                ++plan.leftBehind["velocity crossfades (each recording at one level)"];
        }
        slot.recordings = std::move(group);
        plan.slots.push_back(std::move(slot));
    }
    // Names stay unique, as the slot list needs.
    std::map<juce::String, int> uses;
    for (auto& slot : plan.slots)
        if (const auto n = ++uses[slot.name]; n > 1)
            slot.name << " " << n;
    plan.notes.addArray(old.notes);
    for (int i = plan.notes.size(); --i >= 0;)
        if (plan.notes[i].contains("sound the nearest root") ||
            plan.notes[i].contains("sound together with louder ones") ||
            plan.notes[i].contains("the nearest the slot holds"))
            plan.notes.remove(i);
    return plan;
}

} // namespace nusk::import
