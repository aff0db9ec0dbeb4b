// The grain path over stretches reads held recordings two frames at a time. Random sessions of
// raised, lowered and unshifted key-tracked voices, under pitch factors that hold, wobble and dip
// below a voice's pitch, over stretches of random lengths, must give every frame and every read
// head the very bits of the same voices rendered one frame at a time and frame by frame through
// the per-frame path: for every way a recording holds its frames, stereo and mono. (Streamed
// recordings keep the reads one frame at a time, which SamplerStreamingTest holds to held ones.)
#include "SampleSignals.h"
#include "SamplerTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using nusk::Channel;
using nusk::Sample;

// A side of a recording from its 16-bit values: as floats, 16-bit or 32-bit integers. The 32-bit
// values get random low bits, which their rounding to float must keep as the per-frame reads do.
using SideHolding = std::function<Channel(const std::vector<int16_t>&)>;

Channel heldAsFloats(const std::vector<int16_t>& x)
{
    return Channel::ofInt16(x).floats();
}
Channel heldAsInt16(const std::vector<int16_t>& x)
{
    return Channel::ofInt16(x);
}
Channel heldAsNoisyInt32(const std::vector<int16_t>& x)
{
    std::mt19937 noise(7);
    std::vector<int32_t> wide(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        wide[i] = static_cast<int32_t>(static_cast<uint32_t>(x[i]) << 16 | (noise() & 0xffffu));
    return Channel::ofInt32(std::move(wide));
}

struct Holdings
{
    const char* name;
    SideHolding left;
    SideHolding right; // null: mono, the right side is the left one's frames
};

// Two recordings of two notes each (so voices jump, crossfade, cut at an onset and run into the
// end of a segment), one of them at 44.1 kHz.
void loadRecordings(nusk::test::SamplerRig& rig, const Holdings& holdings)
{
    const auto a = nusk::test::quantisedTone(220.0, 48000.0, 0.5);
    const auto b = nusk::test::quantisedTone(331.0, 48000.0, 0.4);
    const auto c = nusk::test::quantisedTone(147.0, 44100.0, 0.6);
    struct Recording
    {
        const std::vector<int16_t>& left;
        const std::vector<int16_t>& right;
        double rate;
    };
    const Recording recordings[] = {{a, b, 48000.0}, {c, a, 44100.0}};
    for (int slot = 0; slot < 2; ++slot)
    {
        const Recording& recording = recordings[slot];
        Sample sample;
        sample.left = holdings.left(recording.left);
        sample.right = holdings.right ? holdings.right(recording.right) : sample.left;
        sample.sampleRate = recording.rate;
        sample.analyse();
        rig.load(slot, std::move(sample));
    }
    rig.sampler.sampleRate = 48000.0;
    rig.sampler.attack = 0.001f;
    rig.sampler.glide = 0.004f;
    rig.sampler.release = 0.02f;
    rig.sampler.updateTables();
}

// One stretch of a session: the notes struck before it, its length and its pitch factors.
struct Stretch
{
    std::vector<std::pair<int, int>> notes; // slot, semitones
    bool releaseOne = false;
    std::vector<double> factors;
};

std::vector<Stretch> randomSession(uint32_t seed)
{
    std::mt19937 random(seed);
    const auto uniform = [&](double lo, double hi)
    { return std::uniform_real_distribution<double>(lo, hi)(random); };
    const auto pick = [&](int lo, int hi)
    { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::vector<Stretch> session(90);
    double phase = 0;
    for (std::size_t k = 0; k < session.size(); ++k)
    {
        Stretch& s = session[k];
        if (k == 0 || pick(0, 5) == 0)
            for (int n = pick(1, 4); n > 0; --n)
                s.notes.emplace_back(pick(0, 1), pick(-3, 14));
        s.releaseOne = pick(0, 9) == 0;
        s.factors.resize(static_cast<std::size_t>(pick(1, 700)));
        const int shape = pick(0, 3);
        for (double& factor : s.factors)
        {
            phase += 0.01;
            factor = shape == 0   ? 1.0
                     : shape == 1 ? std::exp2(0.02 * std::sin(phase))
                     : shape == 2 ? uniform(0.97, 1.03)
                                  : 0.3 + 0.8 * std::abs(std::sin(phase)); // dips below 1
        }
    }
    return session;
}

enum class Way
{
    stretches,  // render over each whole stretch
    frameCalls, // render one frame per call: every run is one frame
    next        // the per-frame path
};

struct Played
{
    std::vector<double> left, right;
    std::vector<double> heads; // each voice's read heads and counts after every stretch
};

Played playSession(const Holdings& holdings, const std::vector<Stretch>& session, Way way)
{
    nusk::test::SamplerRig rig;
    loadRecordings(rig, holdings);
    nusk::Sampler& s = rig.sampler;
    Played out;
    int note = 40;
    for (const Stretch& stretch : session)
    {
        for (const auto& [slot, semitones] : stretch.notes)
            s.playSample(slot, 0.3f, semitones, note++ % 90, 1);
        if (stretch.releaseOne)
            s.releaseNote(s.voices[0].note, 1);
        const int frames = static_cast<int>(stretch.factors.size());
        std::vector<double> left(stretch.factors.size()), right(left.size());
        if (way == Way::stretches)
            s.render(stretch.factors.data(), left.data(), right.data(), frames);
        for (int i = 0; way != Way::stretches && i < frames; ++i)
        {
            const auto at = static_cast<std::size_t>(i);
            if (way == Way::frameCalls)
                s.render(&stretch.factors[at], &left[at], &right[at], 1);
            else
                std::tie(left[at], right[at]) = s.next(stretch.factors[at]);
        }
        out.left.insert(out.left.end(), left.begin(), left.end());
        out.right.insert(out.right.end(), right.begin(), right.end());
        for (const auto& v : s.voices)
            out.heads.insert(out.heads.end(),
                             {v.readPos, v.fadePos, v.fadeLeft, v.nextJump,
                              static_cast<double>(v.elapsed), static_cast<double>(v.segment),
                              static_cast<double>(v.sample)});
    }
    return out;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The first frame whose float differs; -1 when none does.
long firstFloatDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (static_cast<float>(a[i]) != static_cast<float>(b[i]))
            return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(a.size());
}

TEST(SamplerSteadyGrains, StretchesMatchFrameByFrameForEveryHolding)
{
    const Holdings rows[] = {
        {"floats", heldAsFloats, heldAsFloats},
        {"16-bit", heldAsInt16, heldAsInt16},
        {"32-bit", heldAsNoisyInt32, heldAsNoisyInt32},
        {"mono floats", heldAsFloats, nullptr},
        {"mono 16-bit", heldAsInt16, nullptr},
        {"mono 32-bit", heldAsNoisyInt32, nullptr},
        {"16-bit left, floats right", heldAsInt16, heldAsFloats},
    };
    for (const auto& row : rows)
        for (const uint32_t seed : {1u, 2u, 3u})
        {
            SCOPED_TRACE(std::string(row.name) + ", seed " + std::to_string(seed));
            const auto session = randomSession(seed);
            const Played stretches = playSession(row, session, Way::stretches);
            const Played frameCalls = playSession(row, session, Way::frameCalls);
            const Played next = playSession(row, session, Way::next);

            double loudest = 0;
            for (const double v : stretches.left)
                loudest = std::max(loudest, std::abs(v));
            ASSERT_GT(loudest, 0.05) << "the session must sound";
            EXPECT_TRUE(sameBits(stretches.left, frameCalls.left));
            EXPECT_TRUE(sameBits(stretches.right, frameCalls.right));
            EXPECT_TRUE(sameBits(stretches.heads, frameCalls.heads));
            EXPECT_TRUE(sameBits(stretches.heads, next.heads));
            EXPECT_EQ(firstFloatDifference(stretches.left, next.left), -1);
            EXPECT_EQ(firstFloatDifference(stretches.right, next.right), -1);
        }
}

} // namespace
