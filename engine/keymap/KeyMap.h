#pragma once

// The key-map room: which slots a note-on plays, by root note, velocity range and round-robin turn.
// KeyMap.h is the map the loader fills; KeyMap.cpp is the sampler's note-on through it, and starts
// voices through the sampler (voices/). Library.* holds the whole library's per-key tables of many
// recordings per slot (LibraryNote.cpp the note-on and note-off through them) and VelocityCurve.*
// the formats' velocity curves. It uses the limits, a recording's release (voices/NoteRelease.h)
// and a recording only by pointer, nothing of its audio nor of the effects.

#include "Limits.h"

#include <array>
#include <cstdint>

namespace nusk
{

// The MIDI velocities a slot sounds for, inclusive; 1..127 holds every note-on.
struct VelocityRange
{
    int32_t low = 1;
    int32_t high = 127;

    bool holds(int32_t velocity) const noexcept { return velocity >= low && velocity <= high; }
    bool operator==(const VelocityRange& other) const noexcept
    {
        return low == other.low && high == other.high;
    }
};

// What the key map asks of each slot besides its root: the velocities it answers to, and its place
// in a round-robin set. The slots that share a root and a range and carry a place form one set,
// which sounds one member per note-on, in the order of their places. Filled by the loader.
struct KeyMap
{
    std::array<VelocityRange, maxSlots> velocity{};
    std::array<int32_t, maxSlots> roundRobin{}; // 0: no set; otherwise the slot's place in its set
    // Each set's next turn, as a rank within the set, kept at the set's lowest slot. Not saved:
    // every set starts at its first turn after loading and after all notes are stopped.
    std::array<int32_t, maxSlots> turns{};

    void resetTurns() noexcept { turns.fill(0); }
};

} // namespace nusk
