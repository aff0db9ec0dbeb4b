#pragma once

#include "Sample.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace vorrel
{

// Reads the first `frames` frames of a one- or two-channel file into the recording's channels at
// the file's own resolution: 8- and 16-bit files as 16-bit integers, 24- and 32-bit integer files
// as 32-bit integers, float files as floats, a mono file once for both sides. Each frame then reads
// as the very float the reader's own conversion would have given. NaN and infinite values (only a
// float file holds them) become 0; the result is how many there were. Reads in blocks, so the
// file's frames never exist twice in memory.
std::int64_t readHeldFrames(juce::AudioFormatReader& reader, int frames, nusk::Sample& recording);

// Analyses the file's first `frames` frames at the recording's rate, a block at a time, as the
// recording's analyse() would analyse them held whole (the same floats, non-finite ones silenced),
// without holding them: for a recording that keeps only its head. Sets its hop, slices and onsets;
// the result is how many NaN and infinite values there were.
std::int64_t analyseFileFrames(juce::AudioFormatReader& reader, int frames,
                               nusk::Sample& recording);

} // namespace vorrel
