#include "Sample.h"

#include "Analysis.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace nusk
{

namespace
{

std::size_t at(int64_t index)
{
    return static_cast<std::size_t>(index);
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
    if (stream >= 0) // kept its head alone at load
    {
        stream = index;
        return;
    }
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
    const int32_t n = frameCount();
    // Held whole, the louder side is known first: only it is decimated.
    Analysis analysis(sampleRate, n,
                      sumOfSquares(right) > sumOfSquares(left) ? Analysis::PitchSide::right
                                                               : Analysis::PitchSide::left);
    constexpr int32_t piece = 4096;
    const bool mono = right.sharesFramesWith(left);
    std::vector<float> l(at(piece)), r(at(piece));
    for (int32_t start = 0; start < n; start += piece)
    {
        const int32_t count = std::min(piece, n - start);
        for (int32_t k = 0; k < count; ++k)
            l[at(k)] = left[at(start + k)];
        if (!mono)
            for (int32_t k = 0; k < count; ++k)
                r[at(k)] = right[at(start + k)];
        analysis.add(l.data(), mono ? l.data() : r.data(), count);
    }
    analysis.finish(*this);
}

} // namespace nusk
