#include "Sample.h"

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

float magnitude(const Channel& left, const Channel& right, int64_t i)
{
    return std::max(std::fabs(left[at(i)]), std::fabs(right[at(i)]));
}

double sumOfSquares(const Channel& x)
{
    double sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const float value = x[i];
        sum += static_cast<double>(value) * static_cast<double>(value);
    }
    return sum;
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

AnalysisSizes analysisSizes(double sampleRate)
{
    AnalysisSizes sizes{};
    sizes.hop = static_cast<int32_t>(std::lround(0.012 * sampleRate));
    if (sizes.hop < 2)
        sizes.hop = 1;
    sizes.decimation = static_cast<int32_t>(std::trunc(sampleRate / 4000.0));
    if (sizes.decimation < 2)
        sizes.decimation = 1;
    // Evaluated in this order in double precision: at 48 kHz the product lands just below 72.
    sizes.window = static_cast<int32_t>(std::trunc(0.018 * sampleRate / sizes.decimation));
    if (sizes.window < 17)
        sizes.window = 16;
    sizes.maxLag = static_cast<int32_t>(std::trunc(sampleRate / (42.0 * sizes.decimation)));
    if (sizes.maxLag < 4)
        sizes.maxLag = 3;
    return sizes;
}

void Sample::keepHead(int32_t frames, int32_t index)
{
    if (frames >= frameCount())
        return;
    streamedFrames = frameCount();
    const bool mono = right.sharesFramesWith(left);
    left = left.first(static_cast<std::size_t>(std::max(frames, 1)));
    right = mono ? left : right.first(static_cast<std::size_t>(std::max(frames, 1)));
    stream = index;
}

void Sample::analyse()
{
    const AnalysisSizes sizes = analysisSizes(sampleRate);
    const int32_t h = sizes.hop;
    const int32_t n = frameCount();
    hop = h;
    slices.assign(at((n + h - 1) / h), Slice{});
    onsets.assign(1, 0);
    if (n == 0)
        return;

    // Pitch is measured on the louder channel, decimated to about 4 kHz by plain means.
    const int32_t d = sizes.decimation;
    const Channel& x = sumOfSquares(right) > sumOfSquares(left) ? right : left;
    const int32_t m = (n + d - 1) / d;
    std::vector<double> e(at(m), 0.0);
    const auto divisor = static_cast<float>(d);
    for (int32_t i = 0; i < n; ++i)
        e[at(i / d)] += x[at(i)] / divisor;

    // Slices near the end all share the last full window.
    const int32_t lastStart = std::max(0, m - sizes.window - sizes.maxLag);
    std::vector<double> r(at(sizes.maxLag + 1), 0.0);

    double previousMeanSquare = 0;
    int32_t silentSlices = 0;
    for (int64_t p = 0; p < n; p += h)
    {
        const int64_t q = std::min<int64_t>(p + h, n);
        float peak = 0;
        double squares = 0;
        for (int64_t i = p; i < q; ++i)
        {
            const float a = magnitude(left, right, i);
            peak = std::max(peak, a);
            squares += static_cast<double>(a) * static_cast<double>(a);
        }
        // The last slice may be short: it is averaged over its own length.
        const double meanSquare = squares / static_cast<double>(q - p);

        if (meanSquare < silenceMeanSquare)
        {
            ++silentSlices;
            previousMeanSquare = meanSquare;
            continue;
        }

        const bool rise = meanSquare > onsetRise * previousMeanSquare &&
                          p - onsets.back() > onsetSpacing * static_cast<int64_t>(h);
        if (p > 0 && (silentSlices > 0 || rise))
        {
            const double threshold = onsetFraction * static_cast<double>(peak);
            int64_t onset = q - 1;
            for (int64_t i = p; i <= q - 2; ++i)
                if (static_cast<double>(magnitude(left, right, i)) >= threshold)
                {
                    onset = i;
                    break;
                }
            onsets.push_back(static_cast<int32_t>(onset));
        }

        Slice& slice = slices[at(p / h)];
        slice.audible = true;
        silentSlices = 0;
        const auto s = std::min(static_cast<int32_t>(p / d), lastStart);
        slice.period = pitchPeriod(e, s, sizes, r);
        previousMeanSquare = meanSquare;
    }
}

} // namespace nusk
