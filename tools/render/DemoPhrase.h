#pragma once

#include <Hosting.h>

#include <vector>

namespace nusk::render
{

// The phrase render plays when it is given no MIDI file: four bars at 100 beats a minute in the
// middle of the keyboard, closing on a lone middle C so that its pitch can be checked by ear or
// by numbers.
struct DemoNote
{
    double startBeat;
    double lengthBeats;
    int note;
    float velocity;
};

constexpr double demoBeatsPerMinute = 100.0;
constexpr int demoClosingNote = 60;

const std::vector<DemoNote>& demoNotes();

// Seconds from the phrase's start to its last note-off.
double demoPhraseSeconds();

// When the closing note starts and ends, in seconds.
double demoClosingNoteStart();
double demoClosingNoteEnd();

// The phrase as note-on and note-off events on channel 1 at `sampleRate`.
std::vector<hosting::TimedMidi> demoPhrase(double sampleRate);

} // namespace nusk::render
