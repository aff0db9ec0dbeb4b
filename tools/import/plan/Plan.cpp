#include "plan/Plan.h"

#include "library/Sounding.h"
#include "plan/Layers.h"

#include <Check.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <tuple>

namespace nusk::import
{

namespace
{

constexpr double maxPitch = 24.0;

// A region that sounds on one key at the default state, with how it sounds there.
struct Candidate
{
    const Region* region = nullptr;
    int velocityDistance = 0; // how far the maker's velocity lies outside the region's range
    Sounding sounding;
    bool firstTurn = true; // sounds on the first note, not only on a later turn
};

// The same order for the same regions whatever order the file lists them in: the region's own
// content decides a tie, never its place.
bool before(const Region& a, const Region& b)
{
    const auto key = [](const Region& r)
    {
        return std::make_tuple(r.file.getFullPathName(), r.root, r.offset, r.end, r.pitchSemitones,
                               r.gainDb, r.loKey, r.hiKey, r.loVel, r.hiVel, r.reversed);
    };
    if (key(a) != key(b))
        return key(a) < key(b);
    return std::make_pair(a.place.file.getFullPathName(), a.place.line) <
           std::make_pair(b.place.file.getFullPathName(), b.place.line);
}

// The main sound among those on one key: what certainly sounds before what the reader could not
// judge, the velocity layer nearest the maker's velocity, then the loudest at the defaults.
bool better(const Candidate& a, const Candidate& b)
{
    if (a.firstTurn != b.firstTurn)
        return a.firstTurn;
    if (a.sounding.uncertain != b.sounding.uncertain)
        return !a.sounding.uncertain;
    if (a.velocityDistance != b.velocityDistance)
        return a.velocityDistance < b.velocityDistance;
    if (std::abs(a.sounding.gainDb - b.sounding.gainDb) > 1e-9)
        return a.sounding.gainDb > b.sounding.gainDb;
    return before(*a.region, *b.region);
}

// A recording as a maker finds it in the library: its folder and name.
juce::String shownFile(const Library& library, const Region& region)
{
    if (region.file == juce::File())
        return region.place.text(library.source.getParentDirectory());
    return region.file.getParentDirectory().getFileName() + "/" + region.file.getFileName();
}

// Keyswitched articulations: the one the library names as its default plays, else the lowest.
void chooseKeyswitch(const Library& library, PlayerState& state, Plan& plan)
{
    std::set<int> switches;
    for (const auto& region : library.regions)
    {
        if (region.keyswitch >= 0)
            switches.insert(region.keyswitch);
        for (const auto& range : region.conditions)
            if (range.value == StateValue::lastKeyswitch)
                switches.insert(static_cast<int>(std::ceil(std::max(0.0, range.lo))));
    }
    if (switches.empty())
        return;
    if (state.lastKeyswitch >= 0)
    {
        plan.notes.add("articulation on keyswitch " + check::noteName(state.lastKeyswitch) +
                       " (the library's default) kept");
        return;
    }
    state.lastKeyswitch = *switches.begin();
    plan.notes.add("no default articulation is named: the one on the lowest keyswitch (" +
                   check::noteName(state.lastKeyswitch) + ") is kept");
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

// Pads are for kits: recordings that do not follow the keys, or single keys of their own scattered
// over the keyboard. A pitched instrument recorded key by key, chromatically, on more keys than
// the slots hold stays a keyboard, so every key plays the nearest kept root.
bool isKeyboard(const std::vector<const Region*>& chosen)
{
    if (std::all_of(chosen.begin(), chosen.end(),
                    [](const Region* r) { return r->pitchKeytrack == 0; }))
        return false;
    std::set<int> padKeys;
    for (const auto* region : chosen)
    {
        if (region->loKey != region->hiKey)
            return true;
        padKeys.insert(region->loKey);
    }
    if (padKeys.size() != chosen.size())
        return true;
    if (padKeys.size() <= static_cast<std::size_t>(nusk::maxSlots))
        return false;
    // Whole tones apart at most: recorded along a scale, not a drum map.
    for (auto key = padKeys.begin(); std::next(key) != padKeys.end(); ++key)
        if (*std::next(key) - *key > 2)
            return false;
    return true;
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

// Every region judged on every key it covers, at the velocity of its range nearest the maker's: a
// key without a layer at that velocity still plays its nearest one. Judged again rather than kept,
// so a library of many wide regions costs time, not memory.
template <typename Use>
juce::String eachKeyItSounds(const Region& region, const PlayerState& state, int velocity,
                             Use&& use)
{
    auto atVelocity = atOwnTurn(state, region);
    atVelocity.velocity = juce::jlimit(region.loVel, region.hiVel, velocity);
    juce::String why;
    for (int key = std::max(0, region.loKey); key <= std::min(127, region.hiKey); ++key)
    {
        auto sounding = soundingAt(region, key, atVelocity);
        if (sounding.sounds())
            use(key, Candidate{&region, std::abs(velocity - atVelocity.velocity),
                               std::move(sounding), onFirstTurn(region)});
        else if (why.isEmpty())
            why = sounding.silentBecause;
    }
    return why;
}

// What the judging of every region on every key found. The candidates are pointed at from the
// maps below, so it stays where it is made.
struct Judged
{
    std::array<std::optional<Candidate>, 128> chosenAt; // the best sound on each key
    std::set<const Region*> soundsSomewhere;
    std::vector<const Region*> judged; // usable regions on some key, in the source's order
    std::vector<const Region*> chosen; // the best on some key, in root order
    std::map<const Region*, const Candidate*> chosenSound; // where each chosen region was chosen
    std::map<const Region*, const Candidate*> stackedOn;   // what sounds with a chosen one

    const Region* chosenOn(int key) const
    {
        if (key < 0 || key > 127 || !chosenAt[static_cast<std::size_t>(key)])
            return nullptr;
        return chosenAt[static_cast<std::size_t>(key)]->region;
    }
};

// The best sound on each key, and the layers the source has there.
void judgeEveryKey(const Library& library, const PlayerState& state, int velocity, Judged& judged,
                   Plan& plan)
{
    std::array<std::set<std::pair<int, int>>, 128> layersAt;
    for (const auto& region : library.regions)
    {
        if (region.unusable.isNotEmpty())
        {
            ++plan.leftBehind["regions without a usable recording (" + region.unusable + ")"];
            continue;
        }
        if (region.loKey > region.hiKey || region.hiKey < 0 || region.loKey > 127 ||
            region.loVel > region.hiVel)
        {
            ++plan.leftBehind["regions on no key or velocity"];
            continue;
        }
        bool sounds = false;
        const auto why = eachKeyItSounds(region, state, velocity,
                                         [&](int key, Candidate&& candidate)
                                         {
                                             sounds = true;
                                             const auto at = static_cast<std::size_t>(key);
                                             layersAt[at].insert({region.loVel, region.hiVel});
                                             auto& best = judged.chosenAt[at];
                                             if (!best || better(candidate, *best))
                                                 best = std::move(candidate);
                                         });
        if (sounds)
        {
            judged.soundsSomewhere.insert(&region);
            judged.judged.push_back(&region);
        }
        else
            ++plan.silentAtRest[why];
    }
    for (std::size_t key = 0; key < 128; ++key)
        plan.sourceLayersAtKey[key] = static_cast<int>(layersAt[key].size());
}

// The regions chosen on some key, and what sounds and was not chosen: a quieter sound stacked on
// the kept one, or another layer. Refuses a library where nothing sounds.
void findChosen(const Library& library, const PlayerState& state, int velocity, Judged& judged,
                Plan& plan)
{
    for (const auto& best : judged.chosenAt)
        if (best && judged.chosenSound.emplace(best->region, &*best).second)
            judged.chosen.push_back(best->region);
    for (const auto* region : judged.judged)
        if (judged.chosenSound.count(region) == 0)
            eachKeyItSounds(*region, state, velocity,
                            [&](int key, Candidate&& candidate)
                            {
                                const auto& best = judged.chosenAt[static_cast<std::size_t>(key)];
                                if (candidate.velocityDistance == best->velocityDistance &&
                                    candidate.firstTurn == best->firstTurn &&
                                    candidate.sounding.uncertain == best->sounding.uncertain)
                                    judged.stackedOn.emplace(region, &*best);
                            });
    for (const auto* region : judged.chosen)
        if (judged.chosenSound[region]->sounding.uncertain)
            plan.notes.add(shownFile(library, *region) + " (" +
                           region->place.text(library.source.getParentDirectory()) +
                           ") has conditions the importer cannot judge (" +
                           region->unknownConditions.joinIntoString(", ") +
                           "); it is kept where nothing else sounds");
    if (judged.chosen.empty())
    {
        // The first unusable recording is likely why, when there is one.
        for (const auto& region : library.regions)
            if (region.unusable.isNotEmpty())
                throw SourceError(region.place, "sample \"" + region.file.getFileName() +
                                                    "\": " + region.unusable +
                                                    ", and no other region sounds from a note");
        throw SourceError({library.source, 0}, "no region to play: nothing in the source sounds "
                                               "from a note at the default controllers");
    }
    std::sort(judged.chosen.begin(), judged.chosen.end(),
              [](const Region* a, const Region* b) { return before(*a, *b); });
}

// One recording per root: the one the source plays on the root itself, else the first.
std::map<int, const Region*> mainRecordings(const Judged& judged, bool keyboard)
{
    std::map<int, const Region*> byRoot;
    for (const auto* region : judged.chosen)
    {
        const int root = playedRoot(*region, keyboard);
        auto& kept = byRoot[root];
        const auto onItsRoot = judged.chosenOn(root) == region;
        if (kept == nullptr || (onItsRoot && judged.chosenOn(root) != kept))
            kept = region;
    }
    return byRoot;
}

// Each root's velocity layers and turns: the regions recorded on it that sound on its key.
std::vector<RootDynamics> dynamicsOfRoots(const std::vector<std::pair<int, const Region*>>& roots,
                                          const Judged& judged, const PlayerState& state,
                                          int velocity, bool keyboard)
{
    std::map<int, std::vector<const Region*>> rootedAt;
    for (const auto* region : judged.judged)
        rootedAt[playedRoot(*region, keyboard)].push_back(region);
    const auto louder = [](const Voiced& a, const Voiced& b)
    {
        if (a.sounding.uncertain != b.sounding.uncertain)
            return !a.sounding.uncertain;
        if (std::abs(a.sounding.gainDb - b.sounding.gainDb) > 1e-9)
            return a.sounding.gainDb > b.sounding.gainDb;
        return before(*a.region, *b.region);
    };
    std::vector<RootDynamics> dynamics;
    for (const auto& [root, main] : roots)
    {
        std::vector<Voiced> voiced;
        for (const auto* region : rootedAt[root])
        {
            auto atVelocity = atOwnTurn(state, *region);
            atVelocity.velocity = juce::jlimit(region->loVel, region->hiVel, velocity);
            auto sounding = soundingAt(*region, root, atVelocity);
            if (sounding.sounds())
                voiced.push_back({region, std::move(sounding)});
        }
        auto found = dynamicsOf(root, voiced, velocity, louder);
        if (found.layers.empty()) // the main region sounds only away from its root
            found.layers.push_back({1, 127, {{main, judged.chosenSound.at(main)->sounding}}});
        dynamics.push_back(std::move(found));
    }
    return dynamics;
}

// What the slots kept: each region kept, and what each left-out layer was stacked under.
struct Kept
{
    std::set<const Region*> regions;
    std::map<const Region*, const Region*> stackedUnder;
};

// A slot for each layer and turn the shares keep of each root.
Kept keepSlots(const std::vector<Allowance>& shares,
               const std::vector<std::pair<int, const Region*>>& roots,
               const std::vector<RootDynamics>& dynamics, const Judged& judged, Plan& plan)
{
    Kept kept;
    for (const auto& share : shares)
    {
        const auto& [root, main] = roots[share.root];
        const auto& found = dynamics[share.root];
        const auto layers = keptLayers(found, share.layers, share.turns);
        const bool single = layers.size() == 1 && layers.front().turns.size() == 1;
        for (const auto& layer : layers)
            for (std::size_t turn = 0; turn < layer.turns.size(); ++turn)
            {
                // A root that keeps one recording keeps the one chosen for it at rest.
                const auto* region = single ? main : layer.turns[turn].region;
                const auto* sounding = &layer.turns[turn].sounding;
                if (single)
                {
                    const auto& at = judged.chosenAt[static_cast<std::size_t>(root)];
                    sounding = at && at->region == main ? &at->sounding
                                                        : &judged.chosenSound.at(main)->sounding;
                }
                PlannedSlot slot;
                slot.region = *region;
                slot.root = root;
                slot.gainDb = sounding->gainDb;
                slot.pitch = sounding->pitchSemitones + static_cast<double>(root - rootOf(*region));
                if (layers.size() > 1)
                {
                    slot.velocityLow = layer.low;
                    slot.velocityHigh = layer.high;
                }
                slot.roundRobin = layer.turns.size() > 1 ? static_cast<int>(turn) + 1 : 0;
                slot.layersKept = static_cast<int>(layers.size());
                slot.rootLayers = static_cast<int>(found.layers.size());
                slot.mergedLayers = layer.sourceLayers;
                slot.turnsKept = static_cast<int>(layer.turns.size());
                slot.sourceTurns = layer.sourceTurns;
                kept.regions.insert(region);
                plan.slots.push_back(std::move(slot));
            }
        kept.stackedUnder.insert(found.stackedUnder.begin(), found.stackedUnder.end());
    }
    return kept;
}

// Names that tell the slots apart: the note where recordings share a name, then the layer and the
// turn.
void nameSlots(const Library& library, Plan& plan)
{
    std::map<juce::String, std::set<int>> nameUses; // the roots each name is on
    for (const auto& slot : plan.slots)
        nameUses[baseName(library, slot.region, slot.root)].insert(slot.root);
    std::map<juce::String, int> nameAndNoteUses;
    for (auto& slot : plan.slots)
    {
        const auto name = baseName(library, slot.region, slot.root);
        slot.name = nameUses[name].size() > 1 ? name + " " + check::noteName(slot.root) : name;
        ++nameAndNoteUses[slot.name];
    }
    for (auto& slot : plan.slots)
        if (nameAndNoteUses[slot.name] > 1)
        {
            if (slot.layersKept > 1)
                slot.name << " v" << slot.velocityLow << "-" << slot.velocityHigh;
            if (slot.roundRobin > 0)
                slot.name << " rr" << slot.roundRobin;
        }
}

// Each slot's gain and pitch within the controls' ranges, the layers its keys had, its note-off
// at rest, and what its region left behind.
void settleSlots(const PlayerState& state, Plan& plan)
{
    for (std::size_t index = 0; index < plan.slots.size(); ++index)
    {
        auto& slot = plan.slots[index];
        const auto& region = slot.region;
        const auto where = "slot " + juce::String(static_cast<int>(index)) + " (" + slot.name + ")";
        slot.gainDb = fitted(slot.gainDb, minGainDb, maxGainDb, "gain", "dB", where, plan);
        slot.pitch = fitted(slot.pitch, -maxPitch, maxPitch, "pitch", "semitones", where, plan);
        for (int key = region.loKey; key <= region.hiKey; ++key)
            if (key >= 0 && key < 128)
                slot.sourceLayers = std::max(slot.sourceLayers,
                                             plan.sourceLayersAtKey[static_cast<std::size_t>(key)]);
        slot.noteOff = slotNoteOff(region.noteOff, state);
        for (const auto& [kind, count] : region.dropped)
            plan.leftBehind[kind] += count;
    }
}

// Every region that sounds and was not kept, counted by why.
void countLeftOut(const Library& library, const Judged& judged, const Kept& kept,
                  const std::map<int, const Region*>& byRoot, Plan& plan)
{
    juce::StringArray stackedExamples;
    int stackedCount = 0;
    for (const auto& region : library.regions)
    {
        if (kept.regions.count(&region) != 0 || judged.soundsSomewhere.count(&region) == 0)
            continue;
        if (judged.chosenSound.count(&region) != 0)
        {
            // The main sound of a root that was not kept is counted with its root.
            const auto main = byRoot.find(playedRoot(region, plan.keyboard));
            if (main == byRoot.end() || main->second != &region)
                ++plan.leftBehind["recordings on a root already taken"];
            continue;
        }
        const Region* under = nullptr;
        if (const auto stacked = kept.stackedUnder.find(&region);
            stacked != kept.stackedUnder.end())
            under = stacked->second;
        else if (const auto onMain = judged.stackedOn.find(&region);
                 onMain != judged.stackedOn.end())
            under = onMain->second->region;
        if (under != nullptr && kept.regions.count(under) != 0)
        {
            ++plan.leftBehind["layered recordings (quieter, stacked on the kept ones)"];
            if (++stackedCount <= 3)
                stackedExamples.add(shownFile(library, region) + " under " +
                                    shownFile(library, *under));
        }
        else if (!region.unknownConditions.isEmpty())
            ++plan.leftBehind["conditions the importer cannot judge (" +
                              region.unknownConditions.joinIntoString(", ") + ")"];
        else if (region.seqPosition != 1)
            ++plan.leftBehind["round robins"];
        else if (!onFirstTurn(region))
            ++plan.leftBehind["random layers"];
        else
            ++plan.leftBehind["velocity layers"];
    }
    if (stackedCount > 0)
        plan.notes.add(juce::String(stackedCount) +
                       " recording(s) sound together with louder ones that were kept (a second "
                       "microphone, a noise layer) and were left out: " +
                       stackedExamples.joinIntoString(", ") + (stackedCount > 3 ? ", ..." : ""));
}

// On a keyboard, the keys that now sound another root than the recording the source put there.
void noteMovedKeys(const Judged& judged, Plan& plan)
{
    int moved = 0;
    for (int key = 0; key < 128; ++key)
    {
        const auto& source = judged.chosenAt[static_cast<std::size_t>(key)];
        const auto slot = slotForKey(plan, key);
        if (source && slot >= 0 &&
            plan.slots[static_cast<std::size_t>(slot)].root != playedRoot(*source->region, true))
            ++moved;
    }
    if (moved > 0)
        plan.notes.add(juce::String(moved) +
                       " key(s) sound the nearest root, not the recording the source mapped "
                       "there: the key map follows roots, not the source's key ranges");
}

} // namespace

Plan planInstrument(const Library& library, int velocity)
{
    return planInstrument(library, PlanOptions{velocity, 1, 1});
}

Plan planInstrument(const Library& library, const PlanOptions& options)
{
    const int velocity = options.velocity;
    Plan plan;
    auto state = restingState(library, velocity, plan);

    Judged judged;
    judgeEveryKey(library, state, velocity, judged, plan);
    findChosen(library, state, velocity, judged, plan);
    plan.keyboard = isKeyboard(judged.chosen);

    const auto byRoot = mainRecordings(judged, plan.keyboard);
    const std::vector<std::pair<int, const Region*>> roots(byRoot.begin(), byRoot.end());
    const auto dynamics = dynamicsOfRoots(roots, judged, state, velocity, plan.keyboard);
    const auto shares =
        shareSlots(dynamics, plan.keyboard, options.layers, options.roundRobins, nusk::maxSlots);
    if (shares.size() < roots.size())
        plan.leftBehind["roots past the 32 slots (the kept ones spread over the key range)"] +=
            static_cast<int>(roots.size() - shares.size());
    const auto kept = keepSlots(shares, roots, dynamics, judged, plan);

    nameSlots(library, plan);
    settleSlots(state, plan);
    countLeftOut(library, judged, kept, byRoot, plan);
    if (plan.keyboard)
        noteMovedKeys(judged, plan);
    return plan;
}

PlayerState restingState(const Library& library, int velocity, Plan& plan)
{
    auto state = defaultPlayerState(library, velocity);
    chooseKeyswitch(library, state, plan);
    return state;
}

int slotForKey(const Plan& plan, int key)
{
    // Slots of many recordings: the first whose recordings the library maps to the key.
    bool many = false;
    for (std::size_t slot = 0; slot < plan.slots.size(); ++slot)
        for (const auto& r : plan.slots[slot].recordings)
        {
            many = true;
            if (r.loKey <= key && key <= r.hiKey && r.region.trigger != Trigger::release)
                return static_cast<int>(slot);
        }
    if (many)
        return -1;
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
