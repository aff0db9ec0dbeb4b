#pragma once

#include "library/Library.h"

namespace nusk::import
{

// The state a player is in when a maker first plays the instrument: controllers at the library's
// defaults, wheels, aftertouch and program at 0, MIDI channel 1, tempo 120, no key held and no
// note before, the first round robin and the lowest random number.
struct PlayerState
{
    int velocity = 80;
    std::map<int, double> controllers; // those not listed are at 0
    double pitchBend = 0;
    double channelAftertouch = 0;
    double polyAftertouch = 0;
    double program = 0;
    double channel = 1;
    double tempo = 120;
    int lastKeyswitch = -1;
    int previousNote = -1;
    double randomNumber = 0;
    int sequencePosition = 1;
    CurveTable curves; // the source's own curves

    double controller(int number) const;
    // A controller's amount at its value now, through its curve.
    double shaped(const ControllerAmount& amount) const;
    double valueOf(const StateRange& range) const;
};

PlayerState defaultPlayerState(const Library& library, int velocity);

// What a region does when `key` is played in a state.
struct Sounding
{
    juce::String silentBecause; // why it does not sound ("sounds only with controller 64 at 65
                                // or more"); empty when it sounds
    bool uncertain = false;     // it has conditions the reader could not judge
    double gainDb = 0;          // its level, controllers, amplitude and crossfades counted
    double pitchSemitones = 0;  // its tuning, controllers counted

    bool sounds() const { return silentBecause.isEmpty(); }
};

// The one answer to "does this region sound on this key in this state, how loud, at what pitch".
// Release and legato regions never sound from a note alone; first-note regions do.
Sounding soundingAt(const Region& region, int key, const PlayerState& state);

} // namespace nusk::import
