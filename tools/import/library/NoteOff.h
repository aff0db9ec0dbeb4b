#pragma once

#include "library/Shaping.h"

#include <NoteRelease.h>
#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace nusk::import
{

struct PlayerState;

// A time in seconds that controllers lengthen: `seconds`, plus each controller's amount in
// seconds at its full value, shaped by its curve (linear unless the source names one).
struct ControlledTime
{
    double seconds = 0;
    std::vector<ControllerAmount> byController;

    double at(const PlayerState& state) const;
};

// What a source says a note does while its key is down and after it is let go, as written: times
// and levels before the controllers are known.
struct SourceNoteOff
{
    bool followsNote = false; // the note ends at note-off; false: it plays to its end (one-shot)
    ControlledTime release;
    nusk::LoopMode loopMode = nusk::LoopMode::none;
    juce::int64 loopStart = 0; // frames of the recording, end exclusive, when it loops
    juce::int64 loopEnd = 0;
    juce::String loopFrom; // where the loop was found ("loop_start/loop_end", "smpl chunk")
    // The amplitude envelope before note-off; at its defaults the recording plays as it is.
    ControlledTime delay, attack, hold, decay;
    ControlledTime sustainPercent{100, {}};
};

// An amplitude envelope in seconds and a sustain level (a fraction of full level). Attack rises
// linearly; decay falls exponentially, 90 dB over its time when the sustain level is 0.
struct Envelope
{
    double delay = 0, attack = 0, hold = 0, decay = 0, sustain = 1;

    // The recording plays as it is.
    bool flat() const;
    // When the level has reached its sustain and stays there.
    double settledSeconds() const;
    double gainAt(double seconds) const;
};

// What a slot does at note-off, with the library's controllers at their defaults.
struct SlotNoteOff
{
    bool followsNote = false;
    double release = 0; // seconds, when it follows its note
    nusk::LoopMode loopMode = nusk::LoopMode::none;
    juce::int64 loopStart = 0; // frames of the source recording, end exclusive
    juce::int64 loopEnd = 0;
    juce::String loopFrom;
    Envelope envelope;
};

SlotNoteOff slotNoteOff(const SourceNoteOff& source, const PlayerState& state);

} // namespace nusk::import
