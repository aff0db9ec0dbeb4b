// readers/folder/: a folder of recordings, each file a region whose root comes from its name or its
// pitch. Like every reader, it includes only library/ from the importer, beside the engine's pitch
// analysis and the checker's measures of a recording.
#pragma once

#include "library/Library.h"

#include <functional>

namespace nusk::import
{

// A root note written in a recording's file name: a note name with its octave ("C4", "F#2", "Db5",
// C4 = 60) or a three-digit MIDI number ("060", "A_060"), as a word of its own; -1 when none.
int rootFromFileName(const juce::String& fileNameWithoutExtension);

// The pitch of a recording as the engine's analysis hears it: a fractional MIDI note, or a
// negative value when too little of the recording has a steady pitch.
double heardNote(const juce::File& recording);

// Reads a folder of recordings (WAV, FLAC, Ogg Vorbis, AIFF). Each file's root comes from its name,
// else from its pitch; when no file has either, the files become pads in file-name order from
// note 36 up. `progress` hears one line per analysed file.
Library readRecordingFolder(const juce::File& folder,
                            const std::function<void(const juce::String&)>& progress = {});

} // namespace nusk::import
