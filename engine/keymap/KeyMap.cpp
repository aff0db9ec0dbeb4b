#include "voices/Sampler.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace nusk
{

namespace
{

std::size_t at(int32_t index)
{
    return static_cast<std::size_t>(index);
}

} // namespace

void Sampler::playMappedSlots(int note, int midiVelocity, float velocity, int channel,
                              uint64_t& strike)
{
    const int32_t mapped = std::min({sampleCount, mappedSampleCount, maxSlots});
    const auto rootOf = [this](int32_t slot) { return settings[at(slot)].note; };
    std::array<bool, maxSlots> candidate{};
    for (int32_t slot = 0; slot < mapped; ++slot)
        candidate[at(slot)] = hasRecording(slot) && !holdsLibrary(slot) &&
                              keyMap.velocity[at(slot)].holds(midiVelocity);

    int32_t root = note;
    if (keyboardPlayback)
    {
        // Only a strictly closer root replaces the best, so a tie keeps the lower slot's root.
        root = -1;
        int32_t bestDistance = std::numeric_limits<int32_t>::max();
        for (int32_t slot = 0; slot < mapped; ++slot)
        {
            const int32_t distance = std::abs(rootOf(slot) - note);
            if (candidate[at(slot)] && distance < bestDistance)
            {
                bestDistance = distance;
                root = rootOf(slot);
            }
        }
        if (root < 0)
            return;
    }

    const auto inSet = [&](int32_t slot, int32_t member)
    {
        return candidate[at(slot)] && rootOf(slot) == root && keyMap.roundRobin[at(slot)] > 0 &&
               keyMap.velocity[at(slot)] == keyMap.velocity[at(member)];
    };
    // Turn order: by place, then by slot index where two members share a place.
    const auto before = [&](int32_t a, int32_t b)
    {
        const int32_t placeA = keyMap.roundRobin[at(a)];
        const int32_t placeB = keyMap.roundRobin[at(b)];
        return placeA < placeB || (placeA == placeB && a < b);
    };

    // Every candidate on the root sounds, except that a set sounds only its turn: the set's
    // lowest slot decides it for the whole set.
    std::array<bool, maxSlots> sounds{};
    for (int32_t slot = 0; slot < mapped; ++slot)
    {
        if (!candidate[at(slot)] || rootOf(slot) != root)
            continue;
        if (keyMap.roundRobin[at(slot)] <= 0)
        {
            sounds[at(slot)] = true;
            continue;
        }
        bool lowest = true;
        int32_t members = 0;
        for (int32_t other = 0; other < mapped; ++other)
            if (inSet(other, slot))
            {
                ++members;
                lowest = lowest && other >= slot;
            }
        if (!lowest)
            continue;

        // A set can shrink when a root moves: the stored turn is taken within its present size.
        const int32_t turn = keyMap.turns[at(slot)] % members;
        for (int32_t member = 0; member < mapped; ++member)
        {
            if (!inSet(member, slot))
                continue;
            int32_t rank = 0;
            for (int32_t other = 0; other < mapped; ++other)
                rank += inSet(other, slot) && before(other, member) ? 1 : 0;
            if (rank == turn)
                sounds[at(member)] = true;
        }
        keyMap.turns[at(slot)] = (turn + 1) % members;
    }

    // The voices of one note-on end together: they share the serial of the first as their strike.
    for (int32_t slot = 0; slot < mapped; ++slot)
    {
        if (!sounds[at(slot)])
            continue;
        const int index = playSample(slot, velocity, note - root, -1, 0);
        const SlotRelease& slotRelease = slotReleases[at(slot)];
        if (index < 0 || !slotRelease.follows())
            continue;
        Voice& voice = voices[at(index)];
        strike = strike == 0 ? voice.serial : strike;
        voice.strike = strike;
        voice.heldNote = note;
        voice.channel = channel;
        voice.loops = slotRelease.loops();
    }
}

} // namespace nusk
