#include "Analysis.h"
#include "Sample.h"
#include "SampleSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using nusk::Sample;
using nusk::test::makeSample;
using nusk::test::sine;

namespace
{

std::vector<int32_t> onsetsOf(std::vector<float> left, std::vector<float> right = {})
{
    Sample sample = makeSample(std::move(left), 48000, std::move(right));
    sample.analyse();
    return sample.onsets;
}

} // namespace

// The sizes set how finely pitch is resolved; 71 at 48 kHz comes from double rounding just below
// 72, and a single-precision or reordered formula gives 72.
TEST(SampleAnalysis, SizesFollowTheRate)
{
    struct Row
    {
        double rate;
        nusk::AnalysisSizes expected;
    };
    const Row rows[] = {
        {48000, {576, 12, 71, 95}},
        {44100, {529, 11, 72, 95}},
        {22050, {265, 5, 79, 105}},
        {8000, {96, 2, 72, 95}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE("rate " + std::to_string(row.rate));
        const auto sizes = nusk::analysisSizes(row.rate);
        EXPECT_EQ(row.expected.hop, sizes.hop);
        EXPECT_EQ(row.expected.decimation, sizes.decimation);
        EXPECT_EQ(row.expected.window, sizes.window);
        EXPECT_EQ(row.expected.maxLag, sizes.maxLag);
    }
}

TEST(SampleAnalysis, SilenceHasOnlyTheFirstOnsetAndNoAudibleSlice)
{
    for (const double rate : {48000.0, 44100.0, 8000.0})
    {
        SCOPED_TRACE("rate " + std::to_string(rate));
        Sample sample = makeSample(std::vector<float>(5000, 0.0f), rate);
        sample.slices.resize(3, {5.0, true}); // stale results must be replaced
        sample.onsets = {0, 7};
        sample.analyse();
        const int32_t hop = nusk::analysisSizes(rate).hop;
        EXPECT_EQ(hop, sample.hop);
        ASSERT_EQ(static_cast<std::size_t>((5000 + hop - 1) / hop), sample.slices.size());
        for (const auto& slice : sample.slices)
        {
            EXPECT_EQ(0.0, slice.period);
            EXPECT_FALSE(slice.audible);
        }
        EXPECT_EQ(std::vector<int32_t>{0}, sample.onsets);
    }
}

// After silence the new sound starts at the first frame reaching 2% of the slice's peak on the
// louder channel; here the quiet left channel must not hide the right one.
TEST(SampleAnalysis, SoundAfterSilenceStartsAtTwoPercentOfThePeak)
{
    std::vector<float> right(48000, 0.0f);
    for (std::size_t i = 4800; i < 4810; ++i)
        right[i] = 0.005f; // below 2% of 0.9
    for (std::size_t i = 4810; i < right.size(); ++i)
        right[i] = 0.9f * static_cast<float>(std::cos(6.283185307179586 * 440.0 *
                                                      static_cast<double>(i - 4810) / 48000.0));
    Sample sample = makeSample(std::vector<float>(48000, 0.0f), 48000, right);
    sample.analyse();

    EXPECT_EQ((std::vector<int32_t>{0, 4810}), sample.onsets);
    for (std::size_t k = 0; k < sample.slices.size(); ++k)
        EXPECT_EQ(k >= 8, sample.slices[k].audible) << "slice " << k;
}

TEST(SampleAnalysis, SteadyToneKeepsASingleOnset)
{
    std::vector<float> x = sine(440, 48000, 3 * 48000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] *= 0.3f + 0.5f * static_cast<float>(i) / static_cast<float>(x.size()); // slow swell
    Sample sample = makeSample(x);
    sample.analyse();
    EXPECT_EQ(std::vector<int32_t>{0}, sample.onsets);
    for (const auto& slice : sample.slices)
        EXPECT_TRUE(slice.audible);
}

// Levels held constant per slice, so each onset falls on its slice's first loud frame.
TEST(SampleAnalysis, RisesAddOnsetsOnlyBeyondThreeHopsUnlessAfterSilence)
{
    constexpr std::size_t hop = 576;
    const float levels[] = {
        0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f,
        0.01f, // 10: rise, ten hops after the last onset
        0.01f,  0.01f,
        0.1f, // 13: rise only three hops after slice 10: none
        0.1f,   0.01f,
        0.1f,   // 16: rise six hops after slice 10, starting five frames in
        0.0f,   // 17: silent
        0.001f, // 18: after silence, two hops after slice 16
        0.001f, 0.001f, 0.001f, 0.001f,
    };
    std::vector<float> x;
    for (std::size_t k = 0; k < std::size(levels); ++k)
        x.insert(x.end(), hop, levels[k]);
    for (std::size_t i = 0; i < 5; ++i)
        x[16 * hop + i] = 0.001f; // below 2% of 0.1
    // A last slice of ten frames: only its own length makes its mean square a rise.
    x.insert(x.end(), 10, 0.01f);

    EXPECT_EQ((std::vector<int32_t>{0, 10 * 576, 16 * 576 + 5, 18 * 576, 23 * 576}), onsetsOf(x));
}

// Pitch needs a decimated length of at least the longest lag plus 16: 111 decimated frames.
TEST(SampleAnalysis, PitchNeedsAMinimumLength)
{
    for (const int frames : {1320, 1321})
    {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        Sample sample = makeSample(sine(440, 48000, frames));
        sample.analyse();
        ASSERT_EQ(3u, sample.slices.size());
        for (const auto& slice : sample.slices)
        {
            EXPECT_TRUE(slice.audible);
            if (frames == 1320)
                EXPECT_EQ(0.0, slice.period);
            else
                EXPECT_NEAR(109.1, slice.period, 2.0);
        }
    }
}

// The first correlation peak above 0.88 wins (880 Hz reports twice its period), lags stop near
// 42 Hz, and a parabola refines the lag (440 Hz is 109.1, not the 108 of lag 9).
TEST(SampleAnalysis, PeriodsOfSteadySines)
{
    struct Row
    {
        double rate;
        double frequency;
        double period;
        double tolerance;
    };
    const Row rows[] = {
        {48000, 440, 109.1, 0.3}, {48000, 880, 109, 1.0}, {48000, 30, 0, 0},
        {48000, 42, 0, 0},        {48000, 45, 1067, 5},   {44100, 441, 100, 0.3},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.frequency) + " Hz at " + std::to_string(row.rate));
        Sample sample =
            makeSample(sine(row.frequency, row.rate, static_cast<int>(row.rate * 2)), row.rate);
        sample.analyse();
        for (std::size_t k = 0; k < sample.slices.size(); ++k)
        {
            ASSERT_TRUE(sample.slices[k].audible) << "slice " << k;
            if (row.period == 0)
                EXPECT_EQ(0.0, sample.slices[k].period) << "slice " << k;
            else
                EXPECT_NEAR(row.period, sample.slices[k].period, row.tolerance) << "slice " << k;
        }
    }
}

// Square waves whose periods are whole decimated frames: their squares sum exactly, so equal
// amplitudes make an exact tie.
TEST(SampleAnalysis, PitchIsMeasuredOnTheLouderChannel)
{
    const auto square = [](std::size_t period, float amplitude)
    {
        std::vector<float> x(24000);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = i % period < period / 2 ? amplitude : -amplitude;
        return x;
    };
    struct Row
    {
        float leftAmplitude, rightAmplitude;
        double period;
    };
    const Row rows[] = {{0.25f, 0.5f, 120}, {0.5f, 0.25f, 96}, {0.5f, 0.5f, 96}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE("left " + std::to_string(row.leftAmplitude) + ", right " +
                     std::to_string(row.rightAmplitude));
        Sample sample =
            makeSample(square(96, row.leftAmplitude), 48000, square(120, row.rightAmplitude));
        sample.analyse();
        EXPECT_NEAR(row.period, sample.slices[10].period, 1.0);
    }
}

// Fed in pieces, however they fall against the slices, the analysis is the one of the whole
// recording, to the bit: the louder side, the onsets after silence and a rise, every period.
TEST(SampleAnalysis, FedInPiecesItIsTheAnalysisOfTheWhole)
{
    std::vector<float> left(40000), right(40000);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        const double t = static_cast<double>(i) / 48000.0;
        const std::size_t part = i / 7000;
        const double level = part % 3 == 1 ? 0.0 : (part % 3 == 2 ? 0.6 : 0.04);
        left[i] = static_cast<float>(0.5 * level * std::sin(2 * M_PI * 196.0 * t));
        right[i] = static_cast<float>(level * std::sin(2 * M_PI * 293.0 * t));
    }
    Sample whole = makeSample(left, 48000, right);
    whole.analyse();
    ASSERT_GT(whole.onsets.size(), 2u);

    const int32_t hop = whole.hop;
    for (const int32_t piece : {1, 7, hop - 1, hop, hop + 1, 4096, 40000})
    {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        nusk::Analysis analysis(48000, 40000);
        for (int32_t start = 0; start < 40000; start += piece)
            analysis.add(left.data() + start, right.data() + start, std::min(piece, 40000 - start));
        Sample pieces;
        analysis.finish(pieces);
        EXPECT_EQ(whole.hop, pieces.hop);
        EXPECT_EQ(whole.onsets, pieces.onsets);
        ASSERT_EQ(whole.slices.size(), pieces.slices.size());
        for (std::size_t k = 0; k < whole.slices.size(); ++k)
        {
            ASSERT_EQ(whole.slices[k].audible, pieces.slices[k].audible) << "slice " << k;
            ASSERT_EQ(
                0, std::memcmp(&whole.slices[k].period, &pieces.slices[k].period, sizeof(double)))
                << "slice " << k;
        }
    }
}
