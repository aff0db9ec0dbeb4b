#pragma once

// The recordings room: a slot's recording, its analysis (where each sound starts, its pitch slice
// by slice) and the one read every voice makes of it (Reading.h). A store that keeps recordings
// compact or streams them from disk belongs here too, behind the same read. It uses the standard
// library alone: nothing of the voices, the key map or the effects.

#include "Channel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nusk
{

// The sizes the analysis derives from a recording's rate: slice length, decimation factor,
// correlation window and longest lag, all in the units the analysis uses them in.
struct AnalysisSizes
{
    int32_t hop;        // frames of the recording per slice
    int32_t decimation; // recording frames per decimated frame
    int32_t window;     // correlation window, decimated frames
    int32_t maxLag;     // longest lag searched, decimated frames
};

AnalysisSizes analysisSizes(double sampleRate);

// One decoded recording and what the voices need to know about it to raise its pitch without
// shortening it: where each sound starts and how long its pitch period is, slice by slice.
struct Sample
{
    struct Slice
    {
        double period = 0; // frames of the recording; 0 when no pitch was found
        bool audible = false;
    };

    // The frames, one channel each side, held as the file held them (Channel.h); a mono file's
    // two sides share one channel's frames. Voices read them through frameCount, hasFrames and
    // readFrame (Reading.h) only, so that a different store changes those and nothing else.
    Channel left;
    Channel right;
    double sampleRate = 48000;
    std::vector<Slice> slices;
    std::vector<int32_t> onsets;
    int32_t hop = 1;

    // A streamed recording holds only its first frames, its head, in left and right; the rest
    // arrive in its voices' windows (StreamWindow.h) from the reader of stream number `stream`.
    // -1: held whole.
    int32_t stream = -1;
    int32_t streamedFrames = 0; // a streamed recording's whole length

    // How many frames the recording has; 0 for an empty slot.
    int32_t frameCount() const noexcept
    {
        return stream >= 0 ? streamedFrames : static_cast<int32_t>(left.size());
    }
    // How many of them are in memory.
    int32_t heldFrames() const noexcept { return static_cast<int32_t>(left.size()); }
    // Keeps only the first `frames` in memory, the rest to be streamed as stream `index`. After
    // the analysis, which needs every frame; a recording loaded as its head alone takes the index.
    void keepHead(int32_t frames, int32_t index);
    // Whether it holds a frame at all; cheaper than counting them, for the note-on's scan.
    bool hasFrames() const noexcept { return !left.empty(); }
    // The memory its frames take, a mono recording's once.
    std::size_t heldBytes() const noexcept
    {
        const std::size_t leftBytes = left.size() * left.bytesPerFrame();
        return right.sharesFramesWith(left) ? leftBytes
                                            : leftBytes + right.size() * right.bytesPerFrame();
    }

    // Replaces hop, slices and onsets from left, right and sampleRate (through Analysis.h, which a
    // loader may also feed from a file in pieces). Runs once at load time; it allocates and must
    // never run on the audio thread.
    void analyse();
};

} // namespace nusk
