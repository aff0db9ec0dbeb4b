#include "plan/Layers.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace nusk::import
{

namespace
{

// Plays on every note-on: no sequence and the whole random range.
bool alwaysPlays(const Region& region)
{
    return region.seqLength <= 1 && region.loRand <= 0 && region.hiRand >= 1;
}

bool sameRegions(const std::vector<Voiced>& a, const std::vector<Voiced>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Voiced& x, const Voiced& y) { return x.region == y.region; });
}

// The turns of one run of velocities that the same regions cover. Random ranges come first in
// the order, sequence positions second, so a library that combines both alternates its
// sequence's positions as its players do.
std::vector<Voiced> turnsOf(const std::vector<Voiced>& cover, const Better& better,
                            std::map<const Region*, const Region*>& stackedUnder)
{
    std::vector<Voiced> always;
    std::map<std::tuple<double, int, double>, std::vector<Voiced>> partial;
    for (const auto& v : cover)
    {
        if (alwaysPlays(*v.region))
            always.push_back(v);
        else
            partial[{v.region->loRand, v.region->seqPosition, v.region->hiRand}].push_back(v);
    }
    if (partial.empty())
        partial[{0.0, 1, 1.0}] = {};
    std::vector<Voiced> turns;
    for (auto& [key, members] : partial)
    {
        members.insert(members.end(), always.begin(), always.end());
        const auto best =
            std::min_element(members.begin(), members.end(),
                             [&better](const Voiced& a, const Voiced& b) { return better(a, b); });
        for (const auto& m : members)
            if (m.region != best->region)
                stackedUnder.emplace(m.region, best->region);
        const bool repeated = std::any_of(
            turns.begin(), turns.end(), [&](const Voiced& t) { return t.region == best->region; });
        if (!repeated)
            turns.push_back(*best);
    }
    return turns;
}

} // namespace

PlayerState atOwnTurn(PlayerState state, const Region& region)
{
    state.sequencePosition = region.seqPosition;
    if (region.loRand < region.hiRand)
        state.randomNumber = std::max(0.0, region.loRand);
    return state;
}

bool onFirstTurn(const Region& region)
{
    return region.seqPosition == 1 && region.loRand <= 0 && region.hiRand > 0;
}

int RootDynamics::turnsAt(int layer) const
{
    return static_cast<int>(layers[static_cast<std::size_t>(layer)].turns.size());
}

RootDynamics dynamicsOf(int root, const std::vector<Voiced>& all, int velocity,
                        const Better& better)
{
    RootDynamics out;
    out.root = root;
    // What the reader could not judge stands in only where nothing else sounds.
    const bool anyCertain =
        std::any_of(all.begin(), all.end(), [](const Voiced& v) { return !v.sounding.uncertain; });
    std::vector<Voiced> voiced;
    for (const auto& v : all)
        if (!anyCertain || !v.sounding.uncertain)
            voiced.push_back(v);

    std::set<int> bounds{1, 128};
    for (const auto& v : voiced)
    {
        bounds.insert(std::clamp(v.region->loVel, 1, 128));
        bounds.insert(std::clamp(v.region->hiVel + 1, 1, 128));
    }
    // Runs of velocities with the same regions; a run where nothing plays is left for the
    // neighbours, and neighbours either side of it that play the same join up.
    for (auto at = bounds.begin(); std::next(at) != bounds.end(); ++at)
    {
        const int low = *at, high = *std::next(at) - 1;
        std::vector<Voiced> cover;
        for (const auto& v : voiced)
            if (v.region->loVel <= low && v.region->hiVel >= high)
                cover.push_back(v);
        if (cover.empty())
            continue;
        auto turns = turnsOf(cover, better, out.stackedUnder);
        if (!out.layers.empty() && sameRegions(out.layers.back().turns, turns))
            out.layers.back().high = high;
        else
            out.layers.push_back({low, high, std::move(turns)});
    }
    if (out.layers.empty())
        return out;
    // Every velocity sounds: the first and last layers reach the ends, and a gap between two
    // layers is shared between them at its middle.
    out.layers.front().low = 1;
    out.layers.back().high = 127;
    for (std::size_t i = 0; i + 1 < out.layers.size(); ++i)
    {
        auto& lower = out.layers[i];
        auto& upper = out.layers[i + 1];
        if (lower.high + 1 < upper.low)
        {
            const int middle = (lower.high + upper.low) / 2;
            lower.high = middle;
            upper.low = middle + 1;
        }
    }
    for (std::size_t i = 0; i < out.layers.size(); ++i)
        if (out.layers[i].low <= velocity && velocity <= out.layers[i].high)
            out.mainLayer = static_cast<int>(i);
    return out;
}

std::vector<KeptLayer> keptLayers(const RootDynamics& root, int layers, int turns)
{
    std::vector<KeptLayer> kept;
    const int count = static_cast<int>(root.layers.size());
    if (count == 0)
        return kept;
    const int runs = std::clamp(layers, 1, count);
    for (int run = 0; run < runs; ++run)
    {
        const int first = runs == 1 ? 0 : run * count / runs;
        const int last = runs == 1 ? count - 1 : (run + 1) * count / runs - 1;
        const int played = root.mainLayer >= first && root.mainLayer <= last
                               ? root.mainLayer
                               : first + (last - first) / 2;
        const auto& source = root.layers[static_cast<std::size_t>(played)];
        KeptLayer layer;
        layer.low = root.layers[static_cast<std::size_t>(first)].low;
        layer.high = root.layers[static_cast<std::size_t>(last)].high;
        const auto keep = std::min<std::size_t>(static_cast<std::size_t>(std::max(1, turns)),
                                                source.turns.size());
        layer.turns.assign(source.turns.begin(),
                           source.turns.begin() + static_cast<std::ptrdiff_t>(keep));
        layer.sourceLayers = last - first + 1;
        layer.sourceTurns = static_cast<int>(source.turns.size());
        kept.push_back(std::move(layer));
    }
    return kept;
}

int slotsFor(const RootDynamics& root, int layers, int turns)
{
    int slots = 0;
    for (const auto& layer : keptLayers(root, layers, turns))
        slots += static_cast<int>(layer.turns.size());
    return slots;
}

std::vector<std::size_t> spread(std::size_t size, std::size_t count)
{
    if (count >= size)
    {
        std::vector<std::size_t> all(size);
        for (std::size_t i = 0; i < size; ++i)
            all[i] = i;
        return all;
    }
    if (count == 1)
        return {0};
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < count; ++i)
        indices.push_back(static_cast<std::size_t>(
            std::lround(static_cast<double>(i) * static_cast<double>(size - 1) /
                        static_cast<double>(count - 1))));
    return indices;
}

std::vector<Allowance> shareSlots(const std::vector<RootDynamics>& roots, bool keyboard, int layers,
                                  int turns, int slots)
{
    std::vector<Allowance> shares;
    const auto n = roots.size();
    if (n == 0 || slots <= 0)
        return shares;
    if (keyboard)
    {
        // Two layers beat twice the roots on a keyboard: a soft note's colour is further from a
        // loud one's than a recording is from the notes a few semitones away.
        int keptLayers = layers > 0 ? layers : std::max(2, slots / static_cast<int>(n));
        int keptTurns = turns;
        if (keptTurns <= 0)
        {
            int once = 0;
            for (const auto& root : roots)
                once += slotsFor(root, keptLayers, 1);
            keptTurns = std::max(1, slots / std::max(1, once));
        }
        for (;;)
        {
            for (std::size_t count = n; count >= 1; --count)
            {
                const auto indices = spread(n, count);
                int cost = 0;
                for (auto i : indices)
                    cost += slotsFor(roots[i], keptLayers, keptTurns);
                if (cost <= slots)
                {
                    for (auto i : indices)
                        shares.push_back({i, keptLayers, keptTurns});
                    return shares;
                }
            }
            if (keptTurns > 1)
                --keptTurns;
            else if (keptLayers > 1)
                --keptLayers;
            else
                return shares;
        }
    }

    // A kit is all its pads: each keeps one slot, and what is left goes a slot at a time to each
    // pad in turn, a layer where it has fewer layers than turns, else a turn.
    for (auto i : spread(n, static_cast<std::size_t>(slots)))
        shares.push_back({i, 1, 1});
    const int layerLimit = layers > 0 ? layers : 127;
    const int turnLimit = turns > 0 ? turns : 100;
    int left = slots - static_cast<int>(shares.size());
    for (bool grew = true; grew && left > 0;)
    {
        grew = false;
        for (auto& share : shares)
        {
            const auto& root = roots[share.root];
            const int now = slotsFor(root, share.layers, share.turns);
            const bool canLayer =
                share.layers < std::min(layerLimit, static_cast<int>(root.layers.size()));
            const bool canTurn =
                share.turns < turnLimit && slotsFor(root, share.layers, share.turns + 1) > now;
            const bool layerFirst = share.layers <= share.turns;
            for (const bool layer : {layerFirst, !layerFirst})
            {
                if (layer ? !canLayer : !canTurn)
                    continue;
                const int cost = layer ? slotsFor(root, share.layers + 1, share.turns) - now
                                       : slotsFor(root, share.layers, share.turns + 1) - now;
                if (cost > left)
                    continue;
                (layer ? share.layers : share.turns) += 1;
                left -= cost;
                grew = true;
                break;
            }
            if (left <= 0)
                break;
        }
    }
    return shares;
}

juce::String slotDynamicsText(const PlannedSlot& slot)
{
    juce::StringArray parts;
    if (slot.velocityLow != 1 || slot.velocityHigh != 127)
        parts.add("velocity " + juce::String(slot.velocityLow) + "-" +
                  juce::String(slot.velocityHigh));
    if (slot.roundRobin > 0)
        parts.add("turn " + juce::String(slot.roundRobin) + " of " + juce::String(slot.turnsKept));
    return parts.joinIntoString(", ");
}

juce::String rootDynamicsText(const std::vector<const PlannedSlot*>& slots)
{
    if (slots.empty())
        return {};
    const auto& first = *slots.front();
    std::map<std::pair<int, int>, const PlannedSlot*> layers;
    int turnsKept = 0, sourceTurns = 0;
    for (const auto* slot : slots)
    {
        layers.emplace(std::make_pair(slot->velocityLow, slot->velocityHigh), slot);
        turnsKept = std::max(turnsKept, slot->turnsKept);
        sourceTurns = std::max(sourceTurns, slot->sourceTurns);
    }
    auto text = juce::String(static_cast<int>(layers.size())) + " of " +
                juce::String(first.rootLayers) + " velocity layer" +
                (first.rootLayers == 1 ? "" : "s");
    if (layers.size() > 1 && static_cast<int>(layers.size()) < first.rootLayers)
    {
        juce::StringArray merged;
        for (const auto& [range, slot] : layers)
            merged.add(juce::String(range.first) + "-" + juce::String(range.second) +
                       " standing for " + juce::String(slot->mergedLayers));
        text << " (" << merged.joinIntoString(", ") << ")";
    }
    if (sourceTurns > 1)
        text << ", " << turnsKept << " of " << sourceTurns << " round robins";
    return text;
}

void closeGaps(std::vector<PlannedSlot>& slots)
{
    std::map<int, std::set<std::pair<int, int>>> ranges; // by root
    for (const auto& slot : slots)
        ranges[slot.root].insert({slot.velocityLow, slot.velocityHigh});
    for (const auto& [root, held] : ranges)
    {
        std::map<std::pair<int, int>, std::pair<int, int>> moved;
        std::vector<std::pair<int, int>> order(held.begin(), held.end());
        for (std::size_t i = 0; i < order.size(); ++i)
        {
            const int low = i == 0 ? 1 : order[i].first;
            const int high = i + 1 == order.size() ? 127 : order[i + 1].first - 1;
            moved[order[i]] = {low, std::max(low, high)};
        }
        std::map<std::pair<int, int>, std::vector<PlannedSlot*>> sets;
        for (auto& slot : slots)
            if (slot.root == root)
            {
                const auto range = moved[{slot.velocityLow, slot.velocityHigh}];
                slot.velocityLow = range.first;
                slot.velocityHigh = range.second;
                slot.layersKept = static_cast<int>(order.size());
                sets[range].push_back(&slot);
            }
        for (auto& [range, members] : sets)
        {
            std::stable_sort(members.begin(), members.end(),
                             [](const PlannedSlot* a, const PlannedSlot* b)
                             { return a->roundRobin < b->roundRobin; });
            for (std::size_t turn = 0; turn < members.size(); ++turn)
            {
                members[turn]->roundRobin = members.size() > 1 ? static_cast<int>(turn) + 1 : 0;
                members[turn]->turnsKept = static_cast<int>(members.size());
            }
        }
    }
}

} // namespace nusk::import
