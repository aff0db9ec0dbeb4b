// One-shot and looping voices render their plain stretches in lanes, away from the per-frame read.
// A recording held with two different encodings (16-bit left, floats right) still takes the
// per-frame read, and holding the same 16-bit values any way sounds the same: so every holding
// the lanes take must match it bit for bit, in the double sums, under random transpositions,
// pitch factors, stretch lengths and note-offs, across loops with and without a crossfade.
#include "SampleSignals.h"
#include "SamplerTestRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace plain_runs
{

using nusk::Channel;
using nusk::LoopMode;
using nusk::Sample;

enum class Holding
{
    perFrameReference, // 16-bit left, floats right: the reader the lanes do not take
    floats,
    int16,
    int32,
    monoInt16, // one 16-bit channel for both sides
    monoFloats,
};

struct Loop
{
    const char* name;
    LoopMode mode;
    int start;
    int end;
};

std::vector<int16_t> noise(std::size_t frames, uint32_t seed)
{
    std::mt19937 random(seed);
    // Quiet enough that the sums of a few voices stay clear of the clip at 1.
    std::uniform_int_distribution<int> value(-6000, 6000);
    std::vector<int16_t> x(frames);
    for (auto& v : x)
        v = static_cast<int16_t>(value(random));
    return x;
}

Channel held(const std::vector<int16_t>& x, bool asFloats, bool wide)
{
    if (asFloats)
        return Channel::ofInt16(x).floats();
    if (!wide)
        return Channel::ofInt16(x);
    std::vector<int32_t> widened(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        widened[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(x[i])) << 16);
    return Channel::ofInt32(std::move(widened));
}

Sample recording(Holding holding, bool mono, double rate)
{
    const auto left = noise(7000, 1);
    const auto right = mono ? left : noise(7000, 2);
    Sample x;
    x.sampleRate = rate;
    switch (holding)
    {
    case Holding::perFrameReference:
        x.left = held(left, false, false);
        x.right = held(right, true, false);
        break;
    case Holding::floats:
    case Holding::int16:
    case Holding::int32:
        x.left = held(left, holding == Holding::floats, holding == Holding::int32);
        x.right = held(right, holding == Holding::floats, holding == Holding::int32);
        break;
    case Holding::monoInt16:
    case Holding::monoFloats:
        x.left = held(left, holding == Holding::monoFloats, false);
        x.right = x.left;
        break;
    }
    return x;
}

struct Sums
{
    std::vector<double> left, right;
};

// A keyboard of two slots (one at 44.1 kHz) with the loop, played by a seeded random sequence:
// notes struck and let go, stretches of 1 to 700 frames under random pitch factors.
Sums play(Holding holding, bool mono, const Loop& loop, uint32_t seed)
{
    nusk::test::SamplerRig rig;
    auto& s = rig.sampler;
    s.sampleRate = 48000;
    rig.load(0, recording(holding, mono, 48000));
    rig.load(1, recording(holding, mono, 44100));
    s.settings[0].note = 48;
    s.settings[1].note = 72;
    s.keyboardPlayback = true;
    s.attack = 0.001f;
    s.release = 0.02f;
    for (int slot = 0; slot < 2; ++slot)
        s.slotReleases[static_cast<std::size_t>(slot)] = nusk::makeSlotRelease(
            0.05f, loop.mode, loop.start, loop.end, slot == 0 ? 48000.0 : 44100.0);
    s.answersPedal = true;

    std::mt19937 random(seed);
    std::uniform_int_distribution<int> note(24, 96);
    std::uniform_int_distribution<int> length(1, 700);
    std::uniform_real_distribution<double> bend(-1.0, 1.0);
    std::uniform_int_distribution<int> choice(0, 9);
    Sums out;
    std::vector<double> factors, left, right;
    std::vector<int> down;
    for (int stretch = 0; stretch < 160; ++stretch)
    {
        const int c = choice(random);
        if (c < 3 || down.empty())
        {
            down.push_back(note(random));
            s.playMappedNote(down.back(), 100, 0.8f, 1);
        }
        else if (c < 5)
        {
            s.noteOff(down.front(), 1);
            down.erase(down.begin());
        }
        const int frames = length(random);
        // Mostly a gentle vibrato; now and then a factor that holds the read head still or moves
        // it by whole loops, to reach every edge of a run.
        const double depth = c == 9 ? 3.0 : 0.05;
        factors.resize(static_cast<std::size_t>(frames));
        for (auto& f : factors)
            f = c == 8 ? 0.0 : std::exp2(depth * bend(random));
        left.assign(factors.size(), 0.0);
        right.assign(factors.size(), 0.0);
        s.render(factors.data(), left.data(), right.data(), frames);
        out.left.insert(out.left.end(), left.begin(), left.end());
        out.right.insert(out.right.end(), right.begin(), right.end());
    }
    return out;
}

TEST(SamplerPlainRuns, EveryHoldingMatchesThePerFrameReadBitForBit)
{
    const Loop loops[] = {
        {"one-shot voices that follow their note", LoopMode::none, 0, 0},
        {"sustain loop with a crossfade", LoopMode::sustain, 2000, 5000},
        {"continuous loop with a crossfade", LoopMode::continuous, 1500, 6999},
        {"loop from the first frame, no crossfade", LoopMode::sustain, 0, 4000},
        {"loop to one past the last frame", LoopMode::continuous, 3000, 7001},
        {"loop of three frames", LoopMode::continuous, 2000, 2003},
    };
    const Holding holdings[] = {Holding::floats, Holding::int16, Holding::int32, Holding::monoInt16,
                                Holding::monoFloats};
    for (const auto& loop : loops)
        for (const bool mono : {false, true})
            for (const uint32_t seed : {7u, 8u})
            {
                const Sums reference = play(Holding::perFrameReference, mono, loop, seed);
                double loudest = 0;
                for (const double v : reference.left)
                    loudest = std::max(loudest, std::abs(v));
                ASSERT_GT(loudest, 0.1) << loop.name << ": the sequence must sound";
                for (const Holding holding : holdings)
                {
                    const bool monoHolding =
                        holding == Holding::monoInt16 || holding == Holding::monoFloats;
                    if (monoHolding && !mono)
                        continue;
                    SCOPED_TRACE(std::string(loop.name) + ", holding " +
                                 std::to_string(static_cast<int>(holding)) +
                                 (mono ? ", mono" : ", stereo") + ", seed " + std::to_string(seed));
                    const Sums out = play(holding, mono, loop, seed);
                    ASSERT_EQ(reference.left.size(), out.left.size());
                    for (std::size_t i = 0; i < out.left.size(); ++i)
                        ASSERT_TRUE(
                            std::memcmp(&reference.left[i], &out.left[i], sizeof(double)) == 0 &&
                            std::memcmp(&reference.right[i], &out.right[i], sizeof(double)) == 0)
                            << "frame " << i << ": " << reference.left[i] << " against "
                            << out.left[i];
                }
            }
}

} // namespace plain_runs
