#pragma once

// The voices room: the sampler's slots and its fixed pool of voices (Sampler.*), and what a slot
// does at note-off (NoteRelease.h). Voices read recordings only through recordings/Reading.h and
// start from the key map's choice (keymap/); nothing here knows the effects or the manifest.

#include "Limits.h"
#include "NoteRelease.h"
#include "keymap/KeyMap.h"
#include "keymap/Library.h"
#include "recordings/Sample.h"
#include "recordings/StreamWindow.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace nusk
{

// One slot's user settings, copied in by the block loop before every block.
struct SampleSettings
{
    float gain = 0;    // decibels
    float pitch = 0;   // semitones
    int32_t note = 36; // root note, MIDI note number
};

// The instrument's slots (maxSlots) and the fixed pool of voiceCount voices that play their
// recordings, one stereo frame at a time.
// Everything the audio thread touches lives in fixed-size arrays, so playing never allocates.
struct Sampler
{
    // The pool's size under the name the tests and benchmarks use.
    static constexpr int32_t maxVoices = voiceCount;

    struct Voice
    {
        int32_t sample = -1; // the slot it plays; -1: free
        double position = 0; // one-shot read position, recording frames
        float velocity = 1;
        uint64_t serial = 0; // start order; the smallest is stolen first
        double ratio = 1;    // target pitch ratio
        int32_t note = -1;   // -1: one-shot
        int32_t channel = 0;
        int32_t elapsed = 0; // host frames rendered; stops counting at its largest value
        int32_t length = 0;  // life of a key-tracked voice, host frames
        int32_t releaseLeft = 0;
        int32_t releaseLength = 0;
        int32_t attackLength = 0;
        int32_t glideLeft = 0;
        int32_t segment = 0; // index into the recording's onsets
        double readPos = 0;  // key-tracked read head, recording frames
        double fadePos = 0;  // read head of the grain fading out
        double nextJump = 0; // source time of the next grain jump
        double fadeLeft = 0; // crossfade still to run, recording frames
        double currentRatio = 1;
        double glideStep = 1;
        // The note-on this voice belongs to: the serial of its first voice. A note-off releases
        // every voice of one note-on together (the layers of a key-map note).
        uint64_t strike = 0;
        int32_t heldNote = -1;  // the note a one-shot voice of a slot with a release follows
        bool pedalHeld = false; // let go while the sustain pedal is down
        bool loops = false;     // reads its slot's loop over and over
        bool lastLoop = false;  // plays its loop once more, then on to the end
        // The MIDI channel (1..16) of the note-on that started the voice, whose controllers it
        // answers; 0 for a voice no channel started (the preview).
        int32_t midiChannel = 0;
        bool decibelRelease = false; // its release fade falls in decibels
        int32_t recording = -1;      // the library's recording it plays; -1: its slot's own
        // The window a voice of a streamed recording reads past the head from; set when it is
        // first rendered.
        StreamWindow* stream = nullptr;
        bool streaming = false;
    };

    // A key of one channel as the library's triggers need it: down or not, since when and how hard.
    struct HeldKey
    {
        uint64_t since = 0; // clock at its note-on
        int32_t velocity = 0;
        bool down = false;
        bool releasePending = false; // let go while the pedal was down: its release triggers wait
    };

    // Each slot's recording, null for an empty slot. A recording never changes once loaded, so
    // every instance that plays the same files can refer to one copy.
    std::array<std::shared_ptr<const Sample>, maxSlots> samples;
    std::array<SampleSettings, maxSlots> settings;
    std::array<float, maxSlots> gains{};
    std::array<double, maxSlots> rates{};
    std::array<double, maxSlots> pitchRatios{};
    // Read step per host frame at the recording's own speed; derived like rates, so that the
    // per-frame path divides nothing.
    std::array<double, maxSlots> steps{};
    // What each slot's tables were last derived from; a slot whose inputs are unchanged keeps its
    // values instead of taking two powers again every block.
    struct TableInputs
    {
        float gain;
        float pitch;
        double recordingRate;
        double hostRate;
    };
    std::array<TableInputs, maxSlots> tableInputs;
    int32_t sampleCount = 0;
    int32_t mappedSampleCount = maxSlots;
    double sampleRate = 48000;
    bool keyboardPlayback = false;
    bool voicesSounding = false;
    float attack = 0;  // seconds
    float release = 0; // seconds
    float glide = 0;   // seconds
    std::array<Voice, maxVoices> voices;
    uint64_t voiceCounter = 0;
    // Read at note-on only; kept after what every frame reads, so that those keep their places.
    KeyMap keyMap;
    // Each slot's note-off behaviour; every slot is one-shot unless the loader says otherwise.
    std::array<SlotRelease, maxSlots> slotReleases{};
    // The sustain pedal is answered only by an instrument that has a slot with a release;
    // pedalDown is kept per MIDI channel, 1..16.
    bool answersPedal = false;
    std::array<bool, 17> pedalDown{};
    // The whole library, for slots that hold many recordings; null without one. Shared and never
    // changed; this instance's round-robin turns and keys are its own, sized at load.
    std::shared_ptr<const Library> library;
    std::vector<int32_t> libraryTurns;
    std::array<std::array<HeldKey, keyCount>, 17> heldKeys{};
    // Frames rendered or skipped since the start: how long a key was held.
    uint64_t clock = 0;
    // Voice i reads a streamed recording past its head from streamWindows[i]; null when nothing
    // streams. The windows belong to whoever fills them.
    std::array<StreamWindow*, maxVoices> streamWindows{};
    // Reads of a streamed recording that found a frame missing and played silence instead.
    int64_t missingFrames = 0;

    Sampler();

    // Recomputes gains, rates, pitchRatios and steps for the slots in use, from settings, the
    // recordings' rates and sampleRate.
    void updateTables();

    // Starts a voice on a slot, transposed by semitones. note >= 0 makes a key-tracked voice
    // answering to note and channel; note -1 a one-shot voice. Absent slots are ignored. Returns
    // the voice's index, -1 when none started.
    int playSample(int slot, float velocity, int semitones, int note, int channel);

    // Renders one stereo frame of all voices, each channel clipped to -1..1. pitchFactor scales
    // the pitch of every voice for this frame only.
    std::pair<float, float> next(double pitchFactor);

    // Renders `frames` frames of all voices into left and right, each voice over the whole stretch
    // before the next: every frame gets the very sums next would give it, added in voice order,
    // then clipped to -1..1. pitchFactors holds each frame's factor, as next takes it. Returns how
    // many leading frames had a voice sounding (voicesSounding for each of them); from there on,
    // none did.
    int render(const double* pitchFactors, double* left, double* right, int frames);

    // Reads one frame of a key-tracked voice at pitch ratio rate and advances its read heads.
    std::pair<double, double> selected(Voice& voice, const Sample& sample, double rate);

    // A note-on through the key map. The candidates are the loaded slots below mappedSampleCount
    // whose velocity range holds midiVelocity (1..127). A keyboard plays the candidates on the root
    // nearest the note (on a tie, the root of the lower slot), transposed; pads play the candidates
    // rooted on the note. Each round-robin set among them sounds only its turn, which then moves
    // on. velocity (0..1) scales the gain, as in playSample.
    // The voices of slots with a release follow note and channel; the others are one-shot.
    // Slots with the library's recordings play those their tables list for the note, shifted by
    // how far the slot's note parameter moved from its written note.
    void playMappedNote(int note, int midiVelocity, float velocity, int channel = 0);

    // The slots' own part of a note-on; strike is the note-on's shared serial, 0 until one starts.
    void playMappedSlots(int note, int midiVelocity, float velocity, int channel, uint64_t& strike);

    // The library's part: every recording listed for the note whose velocities hold midiVelocity,
    // whose trigger starts at this moment and whose round-robin set has its turn. At a release, the
    // note-on's velocity and how long the key was held (for the recordings' releaseDecay).
    void playLibraryRecordings(int note, int midiVelocity, int channel, bool atRelease,
                               double heldSeconds, uint64_t& strike);
    int startRecording(int32_t id, int32_t key, int midiVelocity, bool atRelease,
                       double heldSeconds);

    // The library's release triggers of a key let go (or lifted with the pedal).
    void releaseKey(int note, int channel);

    // Gives the sampler its library and sizes this instance's turns for it. Not on the audio
    // thread.
    void setLibrary(std::shared_ptr<const Library> loaded);

    // Whether the slot plays the library's recordings instead of its own file.
    bool holdsLibrary(int slot) const noexcept
    {
        return library != nullptr && slot >= 0 && slot < maxSlots &&
               library->holds[static_cast<std::size_t>(slot)];
    }

    // The note at which the slot's one recording (its file, or a library slot's selected
    // recording) sounds at its own pitch: what the selected-sample mode transposes from.
    int selectedRoot(int slot) const noexcept
    {
        const auto index = static_cast<std::size_t>(slot);
        if (!holdsLibrary(slot) || library->selected[index] < 0)
            return settings[index].note;
        const auto& recording =
            library->recordings[static_cast<std::size_t>(library->selected[index])];
        return settings[index].note - library->writtenNote[index] + recording.root;
    }

    // The selected-sample mode's note-on: the slot's one recording, key-tracked and transposed from
    // its root; a library slot's selected recording also at its own level, curve and tuning.
    // velocity (0..1) is what playSample takes, midiVelocity (1..127) what the curve reads.
    int playSelected(int slot, int midiVelocity, float velocity, int note, int channel);

    // Moves the clock over frames that were skipped as silent.
    void passTime(int frames) noexcept { clock += static_cast<uint64_t>(std::max(0, frames)); }

    // Releases the oldest voice sounding note on channel that is not releasing yet, with every
    // voice its note-on started alongside it.
    void releaseNote(int note, int channel);

    // A note-off: releases as releaseNote does, or, while the channel's sustain pedal is down in
    // an instrument that answers it, leaves the voices sounding until the pedal lifts.
    void noteOff(int note, int channel);

    // A note-on about to start: voices of the same note and channel that only the pedal holds
    // start their release, so a key struck again does not pile up held voices.
    void restrike(int note, int channel);

    // Controller 64 on a channel; lifting it releases every voice it held there.
    void setSustainPedal(int channel, bool down);

    // Lifts every pedal without releasing anything, as a new start of playback does.
    void resetPedals() noexcept { pedalDown.fill(false); }

    // Adds one voice's frames of a stretch to left and right, exactly as next would frame by
    // frame; returns how many frames it sounded before it ended.
    int renderVoice(Voice& voice, const double* pitchFactors, double* left, double* right,
                    int frames);

    // Asks for the frames of every voice of a streamed recording that has not asked yet, ends
    // those whose recording failed and lets go of the windows of voices that ended. Before an
    // offline render waits for the reader; voices otherwise ask when first rendered.
    void prepareStreams();

    // A voice of a streamed recording asks its window for the frames past the head when first
    // rendered; false when the reader gave up on its file and the voice must end.
    bool streamReady(Voice& voice, const Sample& x);
    // Frames the voice will not read again: their room in its window may be refilled.
    void releaseStreamed(const Voice& v, const Sample& x) const;
    // readFrame, from the voice's window for a streamed recording.
    std::pair<double, double> readVoiceFrame(const Voice& v, const Sample& x, double p,
                                             int32_t bound);

    // Starts the release of one voice: the window's release time, or the slot's own when longer.
    void startRelease(Voice& voice);

    // The voices of the oldest note-on sounding note on channel: released, or left to the pedal.
    void endOldestNote(int note, int channel, bool heldByPedal);

    // Frees every voice at once, without a release, and starts every round-robin set again at its
    // first turn. The pedals stay as they are.
    void stopAll();

    // Whether the slot holds a recording to play. Inline: the key map asks it of every slot on
    // every note-on.
    bool hasRecording(int slot) const noexcept
    {
        const auto index = static_cast<std::size_t>(slot);
        return slot >= 0 && slot < maxSlots && samples[index] != nullptr &&
               samples[index]->hasFrames();
    }

    // The recording a voice reads and what it does at note-off.
    const Sample& recordingOf(const Voice& voice) const noexcept
    {
        return voice.recording < 0
                   ? *samples[static_cast<std::size_t>(voice.sample)]
                   : *library->recordings[static_cast<std::size_t>(voice.recording)].sample;
    }
    const SlotRelease& releaseOf(const Voice& voice) const noexcept
    {
        return voice.recording < 0
                   ? slotReleases[static_cast<std::size_t>(voice.sample)]
                   : library->recordings[static_cast<std::size_t>(voice.recording)].release;
    }

    // Whether any voice is started and not yet freed; without one, next returns silence.
    bool hasVoices() const noexcept;
};

} // namespace nusk
