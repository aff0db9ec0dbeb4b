#include "keymap/Library.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>

namespace nusk
{

namespace
{

std::size_t at(int64_t index)
{
    return static_cast<std::size_t>(index);
}

// A keyboard's recordings without keys: within each slot and velocity layer, every key goes to the
// nearest root (on a tie, the lower root), as the slots' own rule gives it; on pads, a recording
// sounds on its root alone.
void assignNearestRoots(std::vector<LibraryRecording>& recordings, bool keyboard)
{
    using Layer = std::tuple<int32_t, int32_t, int32_t, int8_t>; // slot, low, high, trigger
    std::map<Layer, std::vector<int32_t>> roots;
    for (const auto& recording : recordings)
        if (!recording.hasKeys)
            roots[{recording.slot, recording.velocity.low, recording.velocity.high,
                   static_cast<int8_t>(recording.trigger)}]
                .push_back(recording.root);
    for (auto& [layer, list] : roots)
    {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    for (auto& recording : recordings)
    {
        if (recording.hasKeys)
            continue;
        recording.lowKey = recording.highKey = recording.root;
        if (!keyboard)
            continue;
        const auto& list = roots[{recording.slot, recording.velocity.low, recording.velocity.high,
                                  static_cast<int8_t>(recording.trigger)}];
        const auto here = std::find(list.begin(), list.end(), recording.root);
        // A key halfway between two roots goes to the lower one.
        recording.lowKey = here == list.begin() ? 0 : (*(here - 1) + recording.root) / 2 + 1;
        recording.highKey =
            here + 1 == list.end() ? keyCount - 1 : (recording.root + *(here + 1)) / 2;
    }
}

// The round-robin sets: a slot's recordings with a place that share keys, velocities and trigger,
// ranked by place and then by manifest order.
std::vector<int32_t> assignSets(std::vector<LibraryRecording>& recordings)
{
    using Key = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int8_t>;
    std::map<Key, std::vector<int32_t>> sets;
    for (std::size_t i = 0; i < recordings.size(); ++i)
    {
        const auto& r = recordings[i];
        if (r.roundRobin > 0)
            sets[{r.slot, r.lowKey, r.highKey, r.velocity.low, r.velocity.high,
                  static_cast<int8_t>(r.trigger)}]
                .push_back(static_cast<int32_t>(i));
    }
    std::vector<int32_t> sizes;
    for (auto& [key, list] : sets)
    {
        std::stable_sort(list.begin(), list.end(),
                         [&](int32_t a, int32_t b)
                         { return recordings[at(a)].roundRobin < recordings[at(b)].roundRobin; });
        for (std::size_t rank = 0; rank < list.size(); ++rank)
        {
            recordings[at(list[rank])].set = static_cast<int32_t>(sizes.size());
            recordings[at(list[rank])].rank = static_cast<int32_t>(rank);
        }
        sizes.push_back(static_cast<int32_t>(list.size()));
    }
    return sizes;
}

// A recording struck on its lowest key, transposed furthest down: how long it sounds.
double longestAtLowestKey(const LibraryRecording& r)
{
    const double seconds = static_cast<double>(r.sample->frameCount()) / r.sample->sampleRate;
    return seconds * std::exp2((static_cast<double>(r.root - r.lowKey) - r.tune) / 12.0);
}

} // namespace

void Library::build()
{
    assignNearestRoots(recordings, keyboard);
    setSizes = assignSets(recordings);

    // Counting, then filling: each row lists its recordings in manifest order.
    keyStart.assign(at(maxSlots * (keyCount + 1) + 1), 0);
    for (const auto& r : recordings)
        for (int32_t key = std::max(0, r.lowKey); key <= std::min(keyCount - 1, r.highKey); ++key)
            ++keyStart[at(r.slot * (keyCount + 1) + key + 1)];
    for (std::size_t row = 1; row < keyStart.size(); ++row)
        keyStart[row] += keyStart[row - 1];
    members.assign(at(keyStart.back()), 0);
    std::vector<int32_t> filled(keyStart.begin(), keyStart.end() - 1);
    for (std::size_t i = 0; i < recordings.size(); ++i)
    {
        const auto& r = recordings[i];
        for (int32_t key = std::max(0, r.lowKey); key <= std::min(keyCount - 1, r.highKey); ++key)
            members[at(filled[at(r.slot * (keyCount + 1) + key)]++)] = static_cast<int32_t>(i);
    }

    selected.fill(-1);
    longestSeconds.fill(0);
    longestLoopRelease.fill(0);
    loops.fill(false);
    hasNoteState = false;
    for (std::size_t i = 0; i < recordings.size(); ++i)
    {
        const auto& r = recordings[i];
        const auto slot = at(r.slot);
        hasNoteState = hasNoteState || r.trigger != Trigger::attack;
        if (r.release.loops())
        {
            loops[slot] = true;
            longestLoopRelease[slot] = std::max(longestLoopRelease[slot], r.release.seconds);
        }
        else
            longestSeconds[slot] = std::max(longestSeconds[slot], longestAtLowestKey(r));

        // The selected recording: in the loudest layer's first turn, the root nearest the slot's
        // note; on a tie the earlier in the manifest.
        if (r.trigger != Trigger::attack || r.rank > 0)
            continue;
        const int32_t best = selected[slot];
        if (best < 0)
        {
            selected[slot] = static_cast<int32_t>(i);
            continue;
        }
        const auto& b = recordings[at(best)];
        const int32_t distance = std::abs(r.root - writtenNote[slot]);
        const int32_t bestDistance = std::abs(b.root - writtenNote[slot]);
        if (r.velocity.high > b.velocity.high ||
            (r.velocity.high == b.velocity.high && distance < bestDistance))
            selected[slot] = static_cast<int32_t>(i);
    }
    // A slot of release triggers alone still needs one recording for its voices' tables.
    for (std::size_t i = 0; i < recordings.size(); ++i)
        if (selected[at(recordings[i].slot)] < 0)
            selected[at(recordings[i].slot)] = static_cast<int32_t>(i);
}

} // namespace nusk
