#pragma once

#include "KeyMap.h"
#include "Limits.h"
#include "NoteRelease.h"
#include "Sample.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cstdint>

namespace vorrel
{

// All the recordings an instrument may load: 256 MiB counted as two-channel float frames. The
// count decides which files load, as it always has; the frames are held at the files' own
// resolution (a 16-bit stereo frame takes 4 bytes, a 16-bit mono one 2), so the memory they take
// is at most this.
constexpr std::int64_t sampleBudgetBytes = 268435456;
constexpr std::int64_t bytesPerFrame = 8;

// Frames of a streamed recording kept in memory: a note starts from them at once, and they last
// while the reader brings the rest (8192 frames: 170 ms at 48 kHz at the recording's own speed,
// 43 ms two octaves up).
constexpr std::int32_t headFrames = 8192;

// How recordings count against the load budget. Without a "memoryBudget" every frame counts two
// floats, as it always has. With one, what stays in memory counts: the head of a recording that
// streams, the whole of one held, both at the file's own resolution; so a library larger than the
// load budget loads whole when it streams.
struct HeldCounting
{
    bool countsHeld = false; // the instrument has a "memoryBudget"
    bool streams = false;    // and its recordings at their own resolution pass it
    // A streamed recording keeps only its head once loaded. One that no voice reads through the
    // analysis (the key map's) is read no further than its head; a slot's own recording, which the
    // selected sample's grains read through it, is analysed from its file a block at a time.
    bool headOnly = false;
};

enum class Acceptance
{
    accepted,
    rateTooHigh,
    empty,
    rateTooLow,
    unsupportedChannels,
    tooLong,
    overBudget,
};

// Whether a decoded recording may fill a slot, given the bytes earlier slots already hold.
// `cost` is what the recording counts against the budget; below 0, two floats a frame.
Acceptance acceptRecording(double sampleRate, std::int64_t frames, int channels,
                           std::int64_t budgetUsed, std::int64_t cost = -1);

// The bytes a file's frames take held at its own resolution (HeldFrames.h), a mono file's once.
std::int64_t ownResolutionBytes(const juce::AudioFormatReader& reader);

// The number of slots a manifest asks for: its "samples" entries, capped at nusk::maxSlots.
int slotCount(const juce::var& instrument);

// True for a manifest value written as a JSON integer that fits 32 bits. 2.0, "2" and integers
// beyond 32 bits are not slot numbers, and must never be narrowed into one.
bool isPlainInteger(const juce::var& value);

// samples/NNN.wav: a slot's file is found by its index alone.
juce::File sampleFile(const juce::File& resources, int slot);

// Whether the manifest makes a keyboard instrument: "playback" must be exactly "keyboard".
bool isKeyboardInstrument(const juce::var& instrument);

// How many of the first slots the key map plays: a plain integer within 1..slots, else all.
int mappedSlotCount(const juce::var& instrument, int slots);

// The keys of a "samples" entry that the plug-in reads.
constexpr std::array<const char*, 10> entryKeys{"name",     "gain",       "pitch",   "note",
                                                "velocity", "roundRobin", "release", "loop",
                                                "loopMode", "recordings"};

// What a "samples" entry asks of the key map, read once here for the loader and the checker alike.
// Each key is optional; a value that cannot be used is ignored for that key alone, and the slot
// then behaves as if the key were absent.
struct EntryKeys
{
    // "velocity": [low, high], whole numbers with 1 <= low <= high <= 127.
    nusk::VelocityRange velocity;
    bool hasVelocity = false;
    // "roundRobin": k, a whole number of 1 or more; 0 when absent or ignored.
    int roundRobin = 0;
    // "release": seconds, a number of 0 or more; below 0 when absent or ignored (one-shot).
    float release = -1;
    // "loop": [start, end], whole frames with 0 <= start < end; end must not pass the recording's
    // last frame, which loopFits tells once the recording is known.
    bool hasLoop = false;
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;
    // "loopMode": "sustain" or "continuous"; a loop without one (or with one ignored) loops
    // continuously.
    nusk::LoopMode loopMode = nusk::LoopMode::continuous;
    bool hasLoopMode = false;
    juce::StringArray ignored; // keys present with a value that cannot be used
};

EntryKeys readEntryKeys(const juce::var& entry);

// Whether the entry's loop lies inside a recording of `frames` frames.
bool loopFits(const EntryKeys& keys, std::int64_t frames);

// What the slot does at note-off with its recording loaded: a loop that does not fit, or one
// without a release, is left out.
nusk::SlotRelease slotRelease(const EntryKeys& keys, const nusk::Sample& recording);

// What became of one slot's file while the recordings loaded.
struct SlotLoad
{
    enum class Outcome
    {
        notListed, // beyond the manifest's slots, never looked at
        missing,
        undecodable, // present, but no registered format would read it
        rejected,    // decoded header broke a rule: see acceptance
        loaded,
    };

    Outcome outcome = Outcome::notListed;
    Acceptance acceptance = Acceptance::accepted;
    double sampleRate = 0;
    std::int64_t frames = 0;
    int channels = 0;
    std::int64_t budgetUsed = 0;      // bytes earlier slots held when this one was tried
    std::int64_t cost = 0;            // bytes it counts against the budget (HeldCounting)
    std::int64_t nonFiniteValues = 0; // NaN or infinite values that were silenced
};

using Recordings = std::array<nusk::Sample, nusk::maxSlots>;
using LoadReport = std::array<SlotLoad, nusk::maxSlots>;

// Decodes the files of the first `slots` slots in slot order, against one budget shared by all of
// them, silences every NaN or infinite value and analyses each loaded recording. A file that
// cannot be used leaves its slot empty and costs nothing, so a later, shorter one may still fit.
// Slots marked in `skipped` (those that play the whole library's recordings) are not read.
LoadReport loadRecordings(const juce::File& resources, int slots, Recordings& samples,
                          const std::array<bool, nusk::maxSlots>& skipped = {},
                          const HeldCounting& counting = {},
                          const std::array<EntryKeys, nusk::maxSlots>* keys = nullptr);

// Decodes one file into `sample` against the budget earlier recordings used, silencing NaN and
// infinite values, and analyses it; the rule every recording the plug-in holds passes.
// With `counting`, the recording counts what it will hold; `keys` (its loop) decide whether it may
// stream, and a head-only read leaves it unanalysed, its frames past the head to the reader.
SlotLoad decodeRecording(juce::AudioFormatManager& formats, const juce::File& file,
                         std::int64_t budgetUsed, nusk::Sample& sample,
                         const HeldCounting& counting = {}, const EntryKeys* keys = nullptr,
                         bool analysed = true);

// The keys of "copy.json" the window reads for every language, besides the effect table's own. The
// window asks for a text by this enumeration only, so the checker's list is the window's list.
enum class CopyKey
{
    language,
    effects,
    playback,
    keyboardMode,
    padsMode,
    preview,
    downloadNusk,
    generated,
    developedBy,
    limits,
    volume,
    pitch,
    note,
    keyboardHelp,
    padsHelp,
    sampleHelp
};

// The key names, in the order of CopyKey.
constexpr std::array<const char*, 16> windowCopyKeys{
    "language",     "effects",      "playback",    "keyboardMode", "padsMode", "preview",
    "downloadNusk", "generated",    "developedBy", "limits",       "volume",   "pitch",
    "note",         "keyboardHelp", "padsHelp",    "sampleHelp"};
static_assert(windowCopyKeys.size() == static_cast<std::size_t>(CopyKey::sampleHelp) + 1);

constexpr const char* copyKeyName(CopyKey key)
{
    return windowCopyKeys[static_cast<std::size_t>(key)];
}

} // namespace vorrel
