// readers/soundfont/: SoundFonts (.sf2, .sf3). SoundFontFile.h reads the file's structure, with
// every size and index checked; SoundFontModulators.h combines a note's modulators as players do,
// and SoundFontControllers.h makes of them the MIDI controllers the instrument answers;
// SoundFontPreset.cpp describes a preset's notes as regions;
// SoundFontRender.cpp renders those notes through libfluidsynth, the only part of the importer
// that sees it. Like every reader, it includes only library/ and the framework's headers.
#pragma once

#include "library/Library.h"

#include <functional>
#include <vector>

namespace nusk::import
{

struct SoundFontOptions
{
    int bank = 0;
    int program = 0;
    int velocity = 80; // the velocity each note is rendered at
    // Dynamics: a note per velocity range of the preset at each root, rendered at `velocity`
    // where the range holds it, else at the range's middle; otherwise only the range of
    // `velocity`.
    bool layers = false;
    // The whole library: every zone's root, not 32 of them, each note on the keys its zones give
    // it, at the SoundFont's own velocity curve (levels set so each range plays as rendered at its
    // rendering velocity).
    bool wholeLibrary = false;
    double sampleRate = 48000; // the rate the notes are rendered at
    std::vector<int> roots;    // the notes to render; empty: chosen from the preset (see below)
    std::function<void(const juce::String&)> progress; // one line per rendered note, may be empty
};

// Renders a SoundFont preset (.sf2, .sf3) note by note through libfluidsynth (at 48 kHz
// unless the options say otherwise).
//
// Without `roots`, the notes are the distinct root keys of the samples the preset plays within its
// key range (what the font's author recorded, so nothing is shifted), thinned evenly to 32; a
// preset with a single root gets notes spread every few semitones over its key range. Each note is
// held until its sound has settled (decayed 60 dB, or its envelope's sustain reached and steady
// and held 4 s; 8 s at most), then released until 90 dB below its peak.
Library renderSoundFont(const juce::File& soundFont, const SoundFontOptions& options);

// What renderSoundFont reads from the font's own structure, without rendering: the library with
// one region per chosen note (no audio yet), what the zones hold that a recording cannot keep, and
// the font's texts. The same errors as renderSoundFont, except those of the synthesiser.
Library describeSoundFontPreset(const juce::File& soundFont, const SoundFontOptions& options);

// Renders each of `regions` (of a library described with `layers`, or of its plan) into its
// `rendered`, scaled together as renderSoundFont scales them; the regions that make no sound get
// none.
void renderRegions(const juce::File& soundFont, const SoundFontOptions& options, Library& library,
                   const std::vector<Region*>& regions);

// The presets a SoundFont holds, "bank:program name", for the error that names a missing one.
juce::StringArray soundFontPresets(const juce::File& soundFont);

} // namespace nusk::import
