#pragma once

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

    std::vector<float> left;
    std::vector<float> right;
    double sampleRate = 48000;
    std::vector<Slice> slices;
    std::vector<int32_t> onsets;
    int32_t hop = 1;

    // Replaces hop, slices and onsets from left, right and sampleRate. Runs once at load time;
    // it allocates and must never run on the audio thread.
    void analyse();
};

} // namespace nusk
