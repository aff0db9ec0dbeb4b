// library/: the neutral model of a sample library that every reader fills, whatever its format:
// regions with their keys, velocities, conditions, note-off and source places (Library.h,
// NoteOff.h), the paths a library may name (LibraryPath.h), what a recording's file says about
// itself (Recording.h), and what sounds at rest (Sounding.h: one answer to "does this region sound
// on this key in this state"). It uses the framework and the engine's headers only; every other
// room of the importer builds on it.
#pragma once

#include "library/NoteOff.h"
#include "library/Shaping.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace nusk::import
{

// Where something was written in a source: a file and, for text formats, a line (0 when the
// format has none).
struct Place
{
    juce::File file;
    int line = 0;

    // "kit.sfz:41", or "drumkit.xml" without a line; the file's name relative to `base` when it
    // lies inside it.
    juce::String text(const juce::File& base = {}) const;
};

// A source that cannot be imported. Readers throw it; the importer prints "place: message" and
// leaves nothing on disk.
class SourceError : public std::runtime_error
{
public:
    SourceError(Place where, const juce::String& message);

    Place place;
    juce::String message;
};

enum class Trigger
{
    attack,
    release,
    first,
    legato,
};

// Audio a reader made itself (a SoundFont note rendered by a synthesiser) instead of a file.
struct RenderedAudio
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 48000;
    int bitsPerSample = 16; // the depth the recording is written at
};

// A part of the player's state, besides key and velocity, that a region's conditions ask about.
enum class StateValue
{
    controller,        // `number` is the controller, values 0 to 127 (a high-resolution one scaled)
    pitchBend,         // -8192 to 8192
    channelAftertouch, // 0 to 127
    polyAftertouch,    // 0 to 127
    program,           // 0 to 127
    channel,           // 1 to 16
    tempo,             // beats per minute
    keyHeld,           // `number` is the key: 1 while it is held, else 0
    previousNote,      // the note played before this one; -1 when none
    lastKeyswitch,     // the last key pressed among the keyswitches; -1 when none
};

// A region sounds only while the value lies within lo to hi, both included.
struct StateRange
{
    StateValue value = StateValue::controller;
    int number = 0;
    double lo = 0;
    double hi = 127;
};

// A fade in or out over velocity, key or a controller: in fades from nothing at `lo` to full at
// `hi`, out from full at `lo` to nothing at `hi`.
struct Crossfade
{
    enum class Over
    {
        velocity,
        key,
        controller,
    };
    Over over = Over::velocity;
    int controller = 0;
    bool fadesIn = true;
    double lo = 0;
    double hi = 0;
    bool powerCurve = true; // equal power (the format's default); else linear gain
};

// One recording of the source as a reader found it, with what the source says about when and how
// it plays. Plain values, in the source's own units converted to MIDI and decibels.
struct Region
{
    Place place;     // where the region was defined
    juce::File file; // the recording; ignored when `rendered` is set
    std::shared_ptr<const RenderedAudio> rendered;
    juce::String name; // a name the source gives it (a drum kit's instrument), else empty

    int loKey = 0;
    int hiKey = 127;
    int root = -1; // MIDI note; -1 when the source says nothing and the recording's pitch decides
    int loVel = 1;
    int hiVel = 127;

    double gainDb = 0;         // every level opcode of the region summed, in dB
    double pitchSemitones = 0; // transposition and fine tuning, in semitones

    juce::int64 offset = 0; // first frame of the file that plays
    juce::int64 end = -1;   // last frame that plays (inclusive, as SFZ's "end"); -1: to the end

    Trigger trigger = Trigger::attack;
    // Dynamics: a round robin plays on turn `seqPosition` of every `seqLength` note-ons that reach
    // it (never when the position lies past the length).
    int seqPosition = 1;
    int seqLength = 1;
    double loRand = 0; // random layer: the range of the random number that picks it
    double hiRand = 1;
    int keyswitch = -1; // the key that selects this region's articulation; -1 when none

    // What else must hold for the region to sound, and what moves its level and pitch: read by
    // `soundingAt` (Sounding.h), the one answer to "does it sound, how loud, at what pitch".
    std::vector<StateRange> conditions;
    std::vector<Crossfade> crossfades;
    double amplitude = 1; // a fraction of full level, apart from gainDb
    std::vector<ControllerAmount> volumeDbByController; // dB, added
    // Fractions of full level that multiply the amplitude, as the format's amplitude modulation
    // does: 0.5 at the controller's full value halves the level.
    std::vector<ControllerAmount> amplitudeByController;
    std::vector<ControllerAmount> pitchCentsByController;
    double pitchKeytrack = 100; // cents per key; 0 plays every key at the recording's pitch
    bool reversed = false;      // plays from its end to its start
    // Why the region never sounds from a note at any state (a controller-triggered region, an
    // end before its start), and conditions the reader knows to exist but not how to judge.
    juce::String neverSounds;
    juce::StringArray unknownConditions;

    // What the reader found in the recording itself: its length in frames (-1 when not looked
    // at) and why it cannot be used (missing, undecodable), empty when it can.
    juce::int64 recordingFrames = -1;
    juce::String unusable;

    // Note-off: whether the note follows its key, its release, loop and envelope as written.
    SourceNoteOff noteOff;
    // How its level follows velocity, and for a release trigger how it fades with the time the
    // key was held.
    VelocityCurve velocityCurve;
    double releaseDecayDb = 0;      // dB per second held (SFZ rt_decay)
    bool releaseInDecibels = false; // the release falls linearly in dB, as the format's envelope
    // A filter that stays put while the note sounds, written into the recording.
    StaticFilter filter;

    // Features the engine does not play, for the report: each kind ("loops", "envelopes",
    // "filters", "controllers") with how many opcodes or settings of it the region had.
    std::map<juce::String, int> dropped;
};

// The MIDI controllers the instrument answers, as its manifest's "controllers" key states them,
// and where each answer comes from, for the report.
struct ControllerAnswers
{
    bool pitchBend = false;
    double bendDown = 2; // semitones
    double bendUp = 2;
    double bendStep = 0; // cents; 0 bends continuously
    bool modWheel = false;
    double wheelCents = 50; // vibrato at full wheel
    bool volume = false;
    int volumeDefault = 100;
    bool expression = false;
    int expressionDefault = 127;
    bool pan = false;
    int panDefault = 64;
    // One line per controller answered: "pitch bend: -12 to +12 semitones (bend_down, bend_up)".
    juce::StringArray sources;
};

// Everything a reader took from one source.
struct Library
{
    juce::String format;      // "SFZ", "Hydrogen drumkit", "SoundFont", "folder"
    juce::File source;        // the file or folder named on the command line
    juce::String name;        // the source's own name for the instrument, else empty
    juce::String description; // the source's description, else empty
    juce::String author;      // author and licence as the source states them, for NOTICE
    juce::String licence;

    std::vector<Region> regions;
    int defaultKeyswitch = -1; // the articulation that plays before any keyswitch; -1 when none
    // Controllers' values before any MIDI arrives (0 to 127); a controller not listed starts at 0.
    std::map<int, double> controllerDefaults;
    // Controllers the format's players start elsewhere than 0 when the source sets nothing (an
    // SFZ player's volume 100, pan 64, expression 127); controllerDefaults win over these.
    std::map<int, double> playerDefaults;
    // Curves the source defines by index, each 128 values over the controller's 0 to 127.
    std::map<int, std::vector<double>> curves;
    ControllerAnswers controllers;

    // What the source states for the whole instrument rather than for a region that the
    // instrument does not play, counted by kind (a SoundFont's modulators of other controllers).
    std::map<juce::String, int> leftBehind;
    // Headers, opcodes or settings read and not used, each counted once per occurrence
    // ("opcode loop_mode" -> 12, "header <curve>" -> 1).
    std::map<juce::String, int> ignored;
    // Anything else the reader wants the maker to know, one sentence each.
    juce::StringArray notes;
};

} // namespace nusk::import
