// Skipping frames of a phase must land on the very double that stepping frame by frame reaches.
#include "Phase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{

double stepped(double phase, double increment, long long frames)
{
    for (long long i = 0; i < frames; ++i)
        nusk::stepPhase(phase, increment);
    return phase;
}

} // namespace

TEST(Phase, SkippingLandsWhereSteppingDoes)
{
    // The vibrato's increments at the rates hosts use, and odd ones: a third, a large step, and
    // 1.5 grid steps of [0.5, 1), where every addition there is a tie rounded to even.
    std::vector<double> increments{1.0 / 3.0, 0.37, 1.5 * 0x1p-53, 0.999};
    for (const double rate :
         {8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 12345.678})
        increments.push_back(5.4 / rate);

    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Also phases so small that their binade's grid steps lie below the normal doubles, and a
    // subnormal one.
    std::vector<double> starts{0.0,
                               0x1p-60,
                               0x1p-1000,
                               std::numeric_limits<double>::denorm_min(),
                               0.25,
                               0.5,
                               std::nextafter(0.5, 0.0),
                               std::nextafter(1.0, 0.0),
                               0.9999};
    for (int i = 0; i < 20; ++i)
        starts.push_back(unit(random));

    for (const double increment : increments)
        for (const double start : starts)
            for (const long long frames : {0LL, 1LL, 2LL, 3LL, 511LL, 512LL, 4097LL, 100000LL})
            {
                double skipped = start;
                nusk::skipPhase(skipped, increment, frames);
                ASSERT_EQ(stepped(start, increment, frames), skipped)
                    << "increment " << increment << ", start " << start << ", frames " << frames;
            }
}

TEST(Phase, LongRunsInRandomChunksStayExact)
{
    std::mt19937 random(11);
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        const double increment = 5.4 / rate;
        double stepping = 0.0;
        double skipping = 0.0;
        for (int chunk = 0; chunk < 2000; ++chunk)
        {
            const long long frames = std::uniform_int_distribution<long long>(1, 20000)(random);
            stepping = stepped(stepping, increment, frames);
            nusk::skipPhase(skipping, increment, frames);
            ASSERT_EQ(stepping, skipping) << rate << " Hz, chunk " << chunk;
        }
    }
}
