#pragma once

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
    int seqPosition = 1; // round robin: which turn of the sequence plays it
    double loRand = 0;   // random layer: the range of the random number that picks it
    double hiRand = 1;
    int keyswitch = -1; // the key that selects this region's articulation; -1 when none

    // Features the engine does not play, for the report: each kind ("loops", "envelopes",
    // "filters", "controllers") with how many opcodes or settings of it the region had.
    std::map<juce::String, int> dropped;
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

    // Headers, opcodes or settings read and not used, each counted once per occurrence
    // ("opcode loop_mode" -> 12, "header <curve>" -> 1).
    std::map<juce::String, int> ignored;
    // Anything else the reader wants the maker to know, one sentence each.
    juce::StringArray notes;
};

} // namespace nusk::import
