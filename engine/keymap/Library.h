#pragma once

// The whole library: slots that hold many recordings, each on its own keys, velocities and
// round-robin place. Library.h is what the loader fills and the per-key tables built from it once,
// at load; LibraryNote.cpp is the sampler's note-on and note-off through them. A note-on walks one
// short list per such slot and never searches the recordings.

#include "Limits.h"
#include "keymap/KeyMap.h"
#include "keymap/VelocityCurve.h"
#include "recordings/Sample.h"
#include "voices/NoteRelease.h"

#include <array>
#include <cstdint>
#include <vector>

namespace nusk
{

// When a recording starts, as an SFZ's trigger opcode says.
enum class Trigger : int8_t
{
    attack,  // at note-on
    release, // at note-off, or at the pedal's lift for a note the pedal holds
    first,   // at a note-on while no other key of the channel is down
    legato,  // at a note-on while another key of the channel is down
};

// How a release fade falls: in gain (the slots' fade) or in decibels (a SoundFont's and the SFZ
// players' envelope), down to releaseFloorDecibels at its end.
enum class ReleaseShape : int8_t
{
    linear,
    decibels,
};

// Where a fade in decibels ends: 96 dB down (960 cB, the SoundFont envelope's full attenuation),
// below 16-bit resolution, where the voice stops.
constexpr float releaseFloorDecibels = -96.0f;

// One recording of a slot, as the loader read it from the manifest.
struct LibraryRecording
{
    const Sample* sample = nullptr; // never null once in a library; kept alive by its owner
    int32_t slot = 0;
    int32_t root = 60;                 // the recording's own pitch
    int32_t lowKey = 0, highKey = 127; // the keys it sounds on, at the slot's written note
    bool hasKeys = false;              // without keys: the nearest-root rule decides them
    VelocityRange velocity;
    int32_t roundRobin = 0; // 0: no set
    float gain = 1;         // linear, from the recording's decibels
    double tune = 0;        // semitones
    Trigger trigger = Trigger::attack;
    ReleaseShape releaseShape = ReleaseShape::linear;
    float releaseDecay = 0; // decibels per second the key was held, release triggers only
    SlotRelease release;
    std::array<float, keyCount> velocityGain{}; // the curve's gain per velocity

    // Set by build: its round-robin set (-1: none) and its rank within it.
    int32_t set = -1;
    int32_t rank = 0;
};

// An instrument's recordings and the tables a note-on reads, shared by every instance that loads
// the same files: nothing in it changes while playing.
struct Library
{
    std::vector<LibraryRecording> recordings;
    std::array<bool, maxSlots> holds{};          // the slot plays recordings, not its one file
    std::array<int32_t, maxSlots> writtenNote{}; // the note the slot's keys are written for
    // The slot's one recording for the selected-sample mode, previews and its parameters' tail;
    // -1 for a slot with none loaded.
    std::array<int32_t, maxSlots> selected{};
    bool keyboard = false;

    // Per slot and key, the recordings whose keys hold it: members[keyStart[at] .. keyStart[at+1]).
    std::vector<int32_t> keyStart;
    std::vector<int32_t> members;
    std::vector<int32_t> setSizes;
    // Per slot: the longest a non-looped recording sounds at the slot's pitch 0 (seconds), and the
    // longest release of a looped one.
    std::array<double, maxSlots> longestSeconds{};
    std::array<float, maxSlots> longestLoopRelease{};
    std::array<bool, maxSlots> loops{};
    bool hasNoteState = false; // release, first or legato triggers: the keys' state is kept

    // Fills keys of recordings without them (nearest root within their velocity layer on a
    // keyboard, the root alone on pads), the round-robin sets, the per-key lists, the selected
    // recordings and the tail figures. Runs once at load; it allocates.
    void build();

    // The recordings that hold key on slot, as [first, last) into members.
    std::pair<const int32_t*, const int32_t*> onKey(int32_t slot, int32_t key) const noexcept
    {
        const auto row = static_cast<std::size_t>(slot * (keyCount + 1) + key);
        return {members.data() + keyStart[row], members.data() + keyStart[row + 1]};
    }
};

} // namespace nusk
