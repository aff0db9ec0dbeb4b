#pragma once

// The recordings room: a slot's recording, its analysis (where each sound starts, its pitch slice
// by slice) and the one read every voice makes of it (Reading.h). A store that keeps recordings
// compact or streams them from disk belongs here too, behind the same read. It uses the standard
// library alone: nothing of the voices, the key map or the effects.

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

    // The frames, one vector per channel; a mono file holds the same frames in both. Voices read
    // them through frameCount, hasFrames and readFrame (Reading.h) only, so that a different store
    // changes those and nothing else.
    std::vector<float> left;
    std::vector<float> right;
    double sampleRate = 48000;
    std::vector<Slice> slices;
    std::vector<int32_t> onsets;
    int32_t hop = 1;

    // How many frames the recording holds; 0 for an empty slot.
    int32_t frameCount() const noexcept { return static_cast<int32_t>(left.size()); }
    // Whether it holds a frame at all; cheaper than counting them, for the note-on's scan.
    bool hasFrames() const noexcept { return !left.empty(); }

    // Replaces hop, slices and onsets from left, right and sampleRate. Runs once at load time;
    // it allocates and must never run on the audio thread.
    void analyse();
};

} // namespace nusk
