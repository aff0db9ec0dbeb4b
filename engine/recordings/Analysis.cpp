#include "Analysis.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace nusk
{

namespace
{

constexpr double silenceMeanSquare = 1e-12;
constexpr double onsetRise = 12.0;  // mean-square rise over the previous slice that starts a sound
constexpr int32_t onsetSpacing = 3; // hops a rise must lie past the last onset
constexpr double onsetFraction = 0.02; // of the slice's peak: where the new sound is taken to start
constexpr int32_t shortestWindow = 16; // decimated frames a pitch search needs at least
constexpr double silentWindowEnergy = 1e-13;
constexpr double pitchCorrelation = 0.88;

std::size_t at(int64_t index)
{
    return static_cast<std::size_t>(index);
}

// Pitch period, in recording frames, of the decimated window starting at s: the first lag whose
// correlation peaks above the threshold, refined by a parabola through it and its neighbours.
// The first qualifying peak wins rather than the highest, which keeps short periods from being
// mistaken for their multiples on decaying tones.
double pitchPeriod(const std::vector<double>& e, int32_t s, const AnalysisSizes& sizes,
                   std::vector<double>& r)
{
    const auto m = static_cast<int32_t>(e.size());
    const int32_t lags = sizes.maxLag;
    const int32_t v = m - lags - s;
    if (v < shortestWindow)
        return 0;
    const int32_t w = std::min(v, sizes.window);
    const double* x = e.data() + s;

    double e0 = 0;
    for (int32_t k = 0; k < w; ++k)
        e0 += x[k] * x[k];
    if (e0 < silentWindowEnergy)
        return 0;

    for (int32_t j = 1; j <= lags; ++j)
    {
        const double* y = x + j;
        double c = 0;
        double ej = 0;
        for (int32_t k = 0; k < w; ++k)
        {
            c += x[k] * y[k];
            ej += y[k] * y[k];
        }
        r[at(j)] = c / std::sqrt(std::max(e0 * ej, 1e-30));
        if (j < 3)
            continue;
        const double before = r[at(j - 2)];
        const double peak = r[at(j - 1)];
        const double after = r[at(j)];
        if (peak > pitchCorrelation && peak > before && peak >= after)
            return ((j - 1) + 0.5 * (before - after) / (before - 2.0 * peak + after)) *
                   sizes.decimation;
    }
    return 0;
}

} // namespace

Analysis::Analysis(double sampleRate, int32_t frameCount, PitchSide pitchSide)
    : sizes(analysisSizes(sampleRate)), frames(std::max(frameCount, 0)), side(pitchSide)
{
    const int32_t h = sizes.hop;
    const auto decimated = at((frames + sizes.decimation - 1) / sizes.decimation);
    slices.assign(at((frames + h - 1) / h), Sample::Slice{});
    if (side != PitchSide::right)
        leftDecimated.assign(decimated, 0.0);
    if (side != PitchSide::left)
        rightDecimated.assign(decimated, 0.0);
    magnitudes.assign(at(h), 0.0f);
}

void Analysis::add(const float* left, const float* right, int32_t count)
{
    count = std::min(count, frames - given);
    while (count > 0)
    {
        // Up to the end of the slice being given; the last slice may be short.
        const int64_t start = static_cast<int64_t>(slice) * sizes.hop;
        const auto length = static_cast<int32_t>(std::min<int64_t>(sizes.hop, frames - start));
        const int32_t run = std::min(count, length - filled);
        addRun(left, right, run);
        filled += run;
        given += run;
        left += run;
        right += run;
        count -= run;
        if (filled == length)
            endSlice();
    }
}

void Analysis::addRun(const float* left, const float* right, int32_t count)
{
    // The slice's peak and sum of squares as its frames come, in their order.
    float peak = slicePeak;
    double squares = sliceSquares;
    for (int32_t k = 0; k < count; ++k)
    {
        const float a = std::max(std::fabs(left[k]), std::fabs(right[k]));
        magnitudes[at(filled + k)] = a;
        peak = std::max(peak, a);
        squares += static_cast<double>(a) * static_cast<double>(a);
    }
    slicePeak = peak;
    sliceSquares = squares;
    // Each sum on its own, in the frames' order.
    if (side == PitchSide::louder)
        for (int32_t k = 0; k < count; ++k)
        {
            leftSquares += static_cast<double>(left[k]) * static_cast<double>(left[k]);
            rightSquares += static_cast<double>(right[k]) * static_cast<double>(right[k]);
        }
    if (side != PitchSide::right)
        decimate(left, count, leftDecimated);
    if (side != PitchSide::left)
        decimate(right, count, rightDecimated);
}

// Pitch is measured on a side decimated to about 4 kHz by plain means: each decimated frame the
// sum of its frames' quotients, added in their order.
void Analysis::decimate(const float* x, int32_t count, std::vector<double>& decimated) const
{
    const int32_t d = sizes.decimation;
    const auto divisor = static_cast<float>(d);
    for (int32_t i = given, k = 0; k < count;)
    {
        const int32_t j = i / d;
        const int32_t stop = std::min(given + count, (j + 1) * d);
        double sum = decimated[at(j)];
        for (; i < stop; ++i, ++k)
            sum += x[k] / divisor;
        decimated[at(j)] = sum;
    }
}

void Analysis::endSlice()
{
    const int64_t h = sizes.hop;
    const int64_t p = slice * h;
    const int64_t q = p + filled;
    const float peak = slicePeak;
    const double squares = sliceSquares;
    // The last slice may be short: it is averaged over its own length.
    const double meanSquare = squares / static_cast<double>(q - p);

    if (meanSquare < silenceMeanSquare)
        ++silentSlices;
    else
    {
        const bool rise =
            meanSquare > onsetRise * previousMeanSquare && p - onsets.back() > onsetSpacing * h;
        if (p > 0 && (silentSlices > 0 || rise))
        {
            const double threshold = onsetFraction * static_cast<double>(peak);
            int64_t onset = q - 1;
            for (int64_t i = p; i <= q - 2; ++i)
                if (static_cast<double>(magnitudes[at(i - p)]) >= threshold)
                {
                    onset = i;
                    break;
                }
            onsets.push_back(static_cast<int32_t>(onset));
        }
        slices[at(slice)].audible = true;
        silentSlices = 0;
    }
    previousMeanSquare = meanSquare;
    filled = 0;
    slicePeak = 0;
    sliceSquares = 0;
    ++slice;
}

void Analysis::finish(Sample& sample)
{
    const int32_t h = sizes.hop;
    const int32_t d = sizes.decimation;
    const bool right =
        side == PitchSide::louder ? rightSquares > leftSquares : side == PitchSide::right;
    const auto& e = right ? rightDecimated : leftDecimated;
    // Slices near the end all share the last full window.
    const int32_t lastStart =
        std::max(0, static_cast<int32_t>(e.size()) - sizes.window - sizes.maxLag);
    std::vector<double> r(at(sizes.maxLag + 1), 0.0);
    for (std::size_t k = 0; k < slices.size(); ++k)
        if (slices[k].audible)
        {
            const int64_t p = static_cast<int64_t>(k) * h;
            const auto s = std::min(static_cast<int32_t>(p / d), lastStart);
            slices[k].period = pitchPeriod(e, s, sizes, r);
        }
    sample.hop = h;
    sample.slices = std::move(slices);
    sample.onsets = std::move(onsets);
}

} // namespace nusk
