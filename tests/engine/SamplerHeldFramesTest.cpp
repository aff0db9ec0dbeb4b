// The voices sound the same whichever way a recording holds its frames: 16-bit values held as
// floats, as 16-bit integers, as 32-bit integers, or each side differently, give the same output
// bit for bit, frame by frame and over stretches, through every kind of voice.
#include "SampleSignals.h"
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

// Every kind of voice on three slots: raised, lowered and unshifted key-tracked voices (with a
// glide and a release), one-shots with an attack, and a held looping one-shot, under a vibrato.
Output play(const Holding& leftAs, const Holding& rightAs, bool stretches)
{
    nusk::test::SamplerRig rig;
    const auto a = nusk::test::quantisedTone(220.0, 48000.0, 0.5);
    const auto b = nusk::test::quantisedTone(331.0, 48000.0, 0.4);
    const auto c = nusk::test::quantisedTone(147.0, 44100.0, 0.6);
    rig.load(0, held(a, b, 48000.0, leftAs, rightAs));
    rig.load(1, held(b, b, 48000.0, leftAs, rightAs));
    rig.load(2, held(c, a, 44100.0, leftAs, rightAs));
    auto& s = rig.sampler;
    s.sampleRate = 48000.0;
    s.attack = 0.002f;
    s.glide = 0.01f;
    s.release = 0.05f;
    s.slotReleases[2] = nusk::makeSlotRelease(0.1f, nusk::LoopMode::sustain, 2000, 9000, 44100.0);
    s.updateTables();

    Output out;
    std::vector<double> factors(256), left(256), right(256);
    for (int block = 0; block < 160; ++block)
    {
        switch (block)
        {
        case 0:
            s.playSample(0, 0.9f, 7, 60, 1);
            s.playSample(1, 0.7f, -5, 62, 2);
            s.playSample(2, 0.8f, 0, 64, 3);
            break;
        case 10:
            s.playSample(0, 0.6f, 12, 65, 1); // glides from the first note
            s.playSample(1, 0.5f, 3, -1, 0);
            if (const int v = s.playSample(2, 0.5f, -2, -1, 0); v >= 0)
            {
                auto& voice = s.voices[static_cast<std::size_t>(v)];
                voice.heldNote = 70;
                voice.channel = 4;
                voice.loops = true;
            }
            break;
        case 40:
            s.releaseNote(60, 1);
            s.releaseNote(62, 2);
            break;
        default:
            break;
        }
        for (int i = 0; i < 256; ++i)
            factors[static_cast<std::size_t>(i)] =
                std::exp2(0.02 * std::sin(0.003 * (block * 256 + i)));
        if (stretches)
            s.render(factors.data(), left.data(), right.data(), 256);
        else
            for (int i = 0; i < 256; ++i)
            {
                const auto frame = s.next(factors[static_cast<std::size_t>(i)]);
                left[static_cast<std::size_t>(i)] = frame.first;
                right[static_cast<std::size_t>(i)] = frame.second;
            }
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
