#pragma once

// A recording's analysis (Sample::analyse) fed its frames in order, a piece at a time, so that a
// recording read from a file need not be held whole to be analysed. Whatever the pieces, the
// result is the same to the bit: every sum runs over the same frames in the same order, and the
// pitch is searched once the whole decimated recording is known.

#include "Sample.h"

#include <cstdint>
#include <vector>

namespace nusk
{

class Analysis
{
public:
    // The side the pitch is measured on: the louder over the whole recording, found as the frames
    // come (both sides decimated until then), or one already known to be the louder.
    enum class PitchSide
    {
        louder,
        left,
        right,
    };

    // For a recording of `frames` frames at `sampleRate`. Allocates.
    Analysis(double sampleRate, int32_t frames, PitchSide side = PitchSide::louder);

    // The next `count` frames of each side; a mono recording gives its frames as both.
    void add(const float* left, const float* right, int32_t count);

    // Once every frame was given: the recording's hop, slices and onsets. Allocates.
    void finish(Sample& sample);

private:
    void addRun(const float* left, const float* right, int32_t count);
    void decimate(const float* x, int32_t count, std::vector<double>& decimated) const;
    void endSlice();

    AnalysisSizes sizes;
    int32_t frames;
    PitchSide side;
    int32_t given = 0;
    // Over the whole recording: which side is louder, and the sides the pitch may be searched on,
    // decimated.
    double leftSquares = 0;
    double rightSquares = 0;
    std::vector<double> leftDecimated;
    std::vector<double> rightDecimated;
    // The slice being given: its frames' magnitudes, the louder side's of each.
    std::vector<float> magnitudes;
    int32_t filled = 0; // how many it has
    float slicePeak = 0;
    double sliceSquares = 0;
    int32_t slice = 0; // its number
    std::vector<Sample::Slice> slices;
    std::vector<int32_t> onsets{0};
    double previousMeanSquare = 0;
    int32_t silentSlices = 0;
};

} // namespace nusk
