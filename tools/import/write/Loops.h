#pragma once

#include "library/NoteOff.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace nusk::import
{

// What a written recording does at note-off, in its own frames.
struct WrittenNoteOff
{
    bool followsNote = false;
    double release = 0;
    nusk::LoopMode loopMode = nusk::LoopMode::none;
    juce::int64 loopStart = 0; // frames of the written recording, end exclusive
    juce::int64 loopEnd = 0;
    bool envelopeWritten = false; // the amplitude envelope is in the audio
    bool unrolled = false;        // the loop was played out into the audio under the envelope
    juce::String loopLeftOut;     // why the source's loop is not kept ("leftBehind" kind); empty
                                  // when kept or when there was none
};

// A recording as written: its audio and what it does at note-off. `wantedFrames` is how long the
// envelope and the loop wanted it, more than its length when the limit cut it.
struct ShapedRecording
{
    juce::AudioBuffer<float> audio;
    juce::int64 wantedFrames = 0;
    WrittenNoteOff noteOff;
};

// The frames of the played part of a source that shaping reads: `first` is the source frame the
// written recording starts at, `playable` how many frames play from there.
struct PlayedPart
{
    juce::int64 first = 0;
    juce::int64 playable = 0;
    bool reversed = false;
    double sampleRate = 48000;
};

// How many frames the recording wants once shaped, before any limit: what the played part holds,
// less where the envelope has died away, more where the loop is played out under it.
juce::int64 shapedFrames(const SlotNoteOff& noteOff, const PlayedPart& part);

// Writes the envelope into `played` (the played part's first frames, at most `limit`) and, where
// the envelope still moves when the loop starts, plays the loop out until it has settled, so that
// the loop the engine repeats holds the sustain level. Never longer than `limit` frames; a loop
// that cannot be kept is left out with its reason, `cutReason` where the limit cuts it.
ShapedRecording shapeRecording(juce::AudioBuffer<float> played, const SlotNoteOff& noteOff,
                               const PlayedPart& part, juce::int64 limit,
                               const juce::String& cutReason);

} // namespace nusk::import
