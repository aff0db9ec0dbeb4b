// One-shot and looping voices render their plain stretches and their loops' crossfades in lanes,
// away from the per-frame read.
// A recording held with two different encodings (16-bit left, floats right) still takes the
// per-frame read, and holding the same 16-bit values any way sounds the same: so every holding
// the lanes take must match it bit for bit, in the double sums, under random transpositions,
// pitch factors, stretch lengths and note-offs, across loops with and without a crossfade, and
// streamed through a window whose ring wraps.
#include "SampleSignals.h"
#include "SamplerTestRig.h"
#include "WideRun.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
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
    streamed16, // a 16-bit head, the rest through each voice's window
    monoStreamed16,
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

Sample recording(Holding holding, bool mono, double rate, std::size_t frames)
{
    const auto left = noise(frames, 1);
    const auto right = mono ? left : noise(frames, 2);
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
    case Holding::monoStreamed16:
        x.left = held(left, holding == Holding::monoFloats, false);
        x.right = x.left;
        break;
    case Holding::streamed16:
        x.left = held(left, false, false);
        x.right = held(right, false, false);
        break;
    }
    return x;
}

bool streams(Holding holding)
{
    return holding == Holding::streamed16 || holding == Holding::monoStreamed16;
}

// Each voice's window, filled from the recordings whole before every stretch: all it asks for, as
// an offline render waits for the reader, or at most `delivery` frames, as a slow disk would. Its
// ring of 32768 frames wraps in a recording of 40000.
struct Streams
{
    std::array<std::shared_ptr<const Sample>, 2> whole;
    std::vector<std::unique_ptr<nusk::StreamWindow>> windows;
    int64_t delivery = std::numeric_limits<int64_t>::max();

    void serve()
    {
        for (auto& window : windows)
            for (auto asked = window->request(); asked.recording >= 0; asked = window->request())
            {
                const Sample& x = *whole[static_cast<std::size_t>(asked.recording)];
                const auto count = std::min({asked.space, x.frameCount() - asked.from, delivery});
                if (count <= 0)
                    break;
                std::vector<float> left(static_cast<std::size_t>(count)), right(left.size());
                for (std::size_t i = 0; i < left.size(); ++i)
                {
                    left[i] = x.left[static_cast<std::size_t>(asked.from) + i];
                    right[i] = x.right[static_cast<std::size_t>(asked.from) + i];
                }
                window->deliver(asked, left.data(), right.data(), count);
                if (count == delivery)
                    break;
            }
    }
};

struct Sums
{
    std::vector<double> left, right;
    int64_t missing = 0; // reads that found a streamed frame missing
};

// How a sequence is played: the holding and its recordings, and how the sampler renders.
struct Take
{
    Holding holding;
    bool mono;
    Loop loop;
    uint32_t seed;
    std::size_t recordingFrames = 7000;
    bool letGo = true; // notes are let go; without, every voice plays on to its recording's end
    int64_t delivery = std::numeric_limits<int64_t>::max();
    bool byFrames = false; // next frame by frame, its floats kept; stretches otherwise
};

// A keyboard of two slots (one at 44.1 kHz) with the loop, played by a seeded random sequence:
// notes struck and let go, stretches of 1 to 700 frames under random pitch factors. Notes reach
// four octaves around the roots, or for a long recording (past 7000 frames) one octave up, so
// that a streamed voice never reads further ahead than its window holds.
Sums play(const Take& take)
{
    nusk::test::SamplerRig rig;
    auto& s = rig.sampler;
    s.sampleRate = 48000;
    Streams streamed;
    streamed.delivery = take.delivery;
    for (int slot = 0; slot < 2; ++slot)
    {
        Sample x =
            recording(take.holding, take.mono, slot == 0 ? 48000 : 44100, take.recordingFrames);
        if (streams(take.holding))
        {
            streamed.whole[static_cast<std::size_t>(slot)] = std::make_shared<const Sample>(x);
            x.keepHead(1000, slot);
        }
        rig.load(slot, std::move(x));
    }
    if (streams(take.holding))
        for (auto& window : s.streamWindows)
        {
            streamed.windows.push_back(std::make_unique<nusk::StreamWindow>(32768));
            window = streamed.windows.back().get();
        }
    s.settings[0].note = 48;
    s.settings[1].note = 72;
    s.keyboardPlayback = true;
    s.attack = 0.001f;
    s.release = 0.02f;
    for (int slot = 0; slot < 2; ++slot)
        s.slotReleases[static_cast<std::size_t>(slot)] = nusk::makeSlotRelease(
            0.05f, take.loop.mode, take.loop.start, take.loop.end, slot == 0 ? 48000.0 : 44100.0);
    s.answersPedal = true;

    const bool longRecording = take.recordingFrames > 7000;
    std::mt19937 random(take.seed);
    std::uniform_int_distribution<int> note(longRecording ? 36 : 24, longRecording ? 60 : 96);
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
            // Voices that are never let go pile up: softer, so that their sums stay clear of the
            // clip.
            s.playMappedNote(down.back(), 100, take.letGo ? 0.8f : 0.2f, 1);
        }
        else if (c < 5 && take.letGo)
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
        s.prepareStreams();
        streamed.serve();
        if (take.byFrames)
            for (std::size_t i = 0; i < factors.size(); ++i)
                std::tie(left[i], right[i]) = s.next(factors[i]);
        else
        {
            s.render(factors.data(), left.data(), right.data(), frames);
            if (take.delivery < std::numeric_limits<int64_t>::max())
                for (std::size_t i = 0; i < factors.size(); ++i)
                    std::tie(left[i], right[i]) = std::pair<float, float>(
                        static_cast<float>(left[i]), static_cast<float>(right[i]));
        }
        out.left.insert(out.left.end(), left.begin(), left.end());
        out.right.insert(out.right.end(), right.begin(), right.end());
    }
    out.missing = s.missingFrames;
    return out;
}

void expectSame(const Sums& reference, const Sums& out)
{
    EXPECT_EQ(reference.missing, out.missing);
    ASSERT_EQ(reference.left.size(), out.left.size());
    for (std::size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE(std::memcmp(&reference.left[i], &out.left[i], sizeof(double)) == 0 &&
                    std::memcmp(&reference.right[i], &out.right[i], sizeof(double)) == 0)
            << "frame " << i << ": " << reference.left[i] << " against " << out.left[i];
}

double loudest(const Sums& sums)
{
    double most = 0;
    for (const double v : sums.left)
        most = std::max(most, std::abs(v));
    return most;
}

// Runs four frames to a register where this processor can, and two; each must match.
class PlainRunLanes : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override { nusk::wideRunsAllowed() = GetParam(); }
    void TearDown() override { nusk::wideRunsAllowed() = true; }
};

INSTANTIATE_TEST_SUITE_P(SamplerPlainRuns, PlainRunLanes, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& lanes)
                         { return lanes.param ? "FourLanesWherePossible" : "TwoLanes"; });

TEST_P(PlainRunLanes, EveryHoldingMatchesThePerFrameReadBitForBit)
{
    const Loop loops[] = {
        {"one-shot voices that follow their note", LoopMode::none, 0, 0},
        {"sustain loop with a crossfade", LoopMode::sustain, 2000, 5000},
        {"continuous loop with a crossfade", LoopMode::continuous, 1500, 6999},
        {"loop from the first frame, no crossfade", LoopMode::sustain, 0, 4000},
        {"loop to one past the last frame", LoopMode::continuous, 3000, 7001},
        {"loop of three frames", LoopMode::continuous, 2000, 2003},
        {"loop that is all crossfade", LoopMode::sustain, 1000, 1300},
    };
    const Holding holdings[] = {Holding::floats, Holding::int16, Holding::int32, Holding::monoInt16,
                                Holding::monoFloats};
    for (const auto& loop : loops)
        for (const bool mono : {false, true})
            for (const uint32_t seed : {7u, 8u})
            {
                const Sums reference = play({Holding::perFrameReference, mono, loop, seed});
                ASSERT_GT(loudest(reference), 0.1) << loop.name << ": the sequence must sound";
                for (const Holding holding : holdings)
                {
                    const bool monoHolding =
                        holding == Holding::monoInt16 || holding == Holding::monoFloats;
                    if (monoHolding && !mono)
                        continue;
                    SCOPED_TRACE(std::string(loop.name) + ", holding " +
                                 std::to_string(static_cast<int>(holding)) +
                                 (mono ? ", mono" : ", stereo") + ", seed " + std::to_string(seed));
                    expectSame(reference, play({holding, mono, loop, seed}));
                }
            }
}

// Streamed one-shot voices (looped recordings are held whole), played to their recordings' end:
// the head, the window and its wrap.
TEST_P(PlainRunLanes, StreamedVoicesMatchThePerFrameReadBitForBit)
{
    const Loop oneShots{"one-shot voices", LoopMode::none, 0, 0};
    for (const bool mono : {false, true})
        for (const uint32_t seed : {7u, 8u, 9u})
        {
            SCOPED_TRACE(std::string(mono ? "mono" : "stereo") + ", seed " + std::to_string(seed));
            const Sums reference =
                play({Holding::perFrameReference, mono, oneShots, seed, 40000, false});
            ASSERT_GT(loudest(reference), 0.1);
            ASSERT_LT(loudest(reference), 1.0);
            EXPECT_EQ(0, reference.missing);
            expectSame(reference, play({mono ? Holding::monoStreamed16 : Holding::streamed16, mono,
                                        oneShots, seed, 40000, false}));
        }
}

// Fed slower than the voices read, over stretches as frame by frame: the same frames, and the
// same silences where the frames were late, counted alike.
TEST_P(PlainRunLanes, LateStreamedFramesFallSilentAsFrameByFrame)
{
    const Loop oneShots{"one-shot voices", LoopMode::none, 0, 0};
    for (const int64_t delivery : {60, 200})
    {
        SCOPED_TRACE(delivery);
        Take take{Holding::streamed16, false, oneShots, 7, 40000, false, delivery, true};
        const Sums byFrames = play(take);
        EXPECT_GT(byFrames.missing, 0);
        ASSERT_GT(loudest(byFrames), 0.1);
        ASSERT_LT(loudest(byFrames), 1.0);
        take.byFrames = false;
        expectSame(byFrames, play(take));
    }
}

} // namespace plain_runs
