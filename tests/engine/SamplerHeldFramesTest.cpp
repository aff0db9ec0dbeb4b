// The voices sound the same whichever way a recording holds its frames: 16-bit values held as
// floats, as 16-bit integers, as 32-bit integers, or each side differently, give the same output
// bit for bit, frame by frame and over stretches, through every kind of voice.
#include "SampleSignals.h"
#include "SamplerSession.h"
#include "SamplerTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace
{

using nusk::Channel;
using nusk::Sample;

std::vector<int32_t> widened(const std::vector<int16_t>& x)
{
    std::vector<int32_t> wide(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        wide[i] = static_cast<int32_t>(static_cast<uint32_t>(x[i]) << 16);
    return wide;
}

using Holding = std::function<Channel(const std::vector<int16_t>&)>;

Channel asFloats(const std::vector<int16_t>& x)
{
    return Channel::ofInt16(x).floats();
}
Channel asInt16(const std::vector<int16_t>& x)
{
    return Channel::ofInt16(x);
}
Channel asInt32(const std::vector<int16_t>& x)
{
    return Channel::ofInt32(widened(x));
}

Sample held(const std::vector<int16_t>& left, const std::vector<int16_t>& right, double rate,
            const Holding& leftAs, const Holding& rightAs)
{
    Sample sample;
    sample.left = leftAs(left);
    sample.right = rightAs(right);
    sample.sampleRate = rate;
    sample.analyse();
    return sample;
}

struct Output
{
    std::vector<double> left, right;
};

// The session through a sampler whose recordings hold their frames so.
Output play(const Holding& leftAs, const Holding& rightAs, bool stretches)
{
    nusk::test::SamplerRig rig;
    const nusk::test::SessionTones t;
    rig.load(0, held(t.a, t.b, 48000.0, leftAs, rightAs));
    rig.load(1, held(t.b, t.b, 48000.0, leftAs, rightAs));
    rig.load(2, held(t.c, t.a, 44100.0, leftAs, rightAs));
    nusk::test::setUpSession(rig.sampler);

    Output out;
    std::vector<double> left, right;
    for (int block = 0; block < nusk::test::sessionBlocks; ++block)
    {
        nusk::test::strikeSession(rig.sampler, block);
        nusk::test::renderSessionBlock(rig.sampler, block, stretches, left, right);
        out.left.insert(out.left.end(), left.begin(), left.end());
        out.right.insert(out.right.end(), right.begin(), right.end());
    }
    return out;
}

TEST(SamplerHeldFrames, EveryHoldingSoundsTheSameBitForBit)
{
    struct Row
    {
        const char* name;
        Holding left;
        Holding right;
    };
    const Row rows[] = {
        {"16-bit", asInt16, asInt16},
        {"32-bit", asInt32, asInt32},
        {"16-bit left, floats right", asInt16, asFloats},
        {"32-bit left, 16-bit right", asInt32, asInt16},
    };
    for (const bool stretches : {false, true})
    {
        const Output reference = play(asFloats, asFloats, stretches);
        double loudest = 0;
        for (const double v : reference.left)
            loudest = std::max(loudest, std::abs(v));
        ASSERT_GT(loudest, 0.1) << "the session must sound";
        for (const auto& row : rows)
        {
            SCOPED_TRACE(std::string(row.name) + (stretches ? ", stretches" : ", frame by frame"));
            const Output out = play(row.left, row.right, stretches);
            ASSERT_EQ(reference.left.size(), out.left.size());
            for (std::size_t i = 0; i < out.left.size(); ++i)
                ASSERT_TRUE(std::memcmp(&reference.left[i], &out.left[i], sizeof(double)) == 0 &&
                            std::memcmp(&reference.right[i], &out.right[i], sizeof(double)) == 0)
                    << "frame " << i;
        }
    }
}

} // namespace
