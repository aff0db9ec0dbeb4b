#pragma once

#include <cstddef>
#include <cstdint>

namespace nusk
{

// The instrument's fixed sizes, in one place: every table the audio thread reads is sized by them,
// so none ever grows while playing.

// Slots: the places of an instrument, one recording each. A manifest's entries past this many are
// ignored everywhere, from the parameters to the key map.
constexpr int32_t maxSlots = 32;

// Recordings of the whole-library extension: at most this many per instrument, over all slots,
// each at most this long. Beyond either, the loader keeps what it can, in manifest order.
constexpr int32_t maxRecordings = 4096;
constexpr double longestRecordingSeconds = 30.0;

// MIDI keys and velocities: the tables built at load have one row per key.
constexpr int32_t keyCount = 128;

// The sampler's pool of voices; a note-on with none free takes the oldest.
constexpr int32_t voiceCount = 64;

// The effect controls, in the order of the effect table.
constexpr std::size_t effectCount = 13;

} // namespace nusk
