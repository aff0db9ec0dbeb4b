// Each channel's controllers on their own: what a message sequence leaves in a channel, what a
// reset keeps, the curves and pan laws, and the ramps that smooth every change.
#include "ChannelControllers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using nusk::ChannelControllers;
using nusk::ControllerKeys;
using nusk::PanLaw;

namespace
{

ControllerKeys everything()
{
    ControllerKeys keys;
    keys.pitchBend = keys.modWheel = keys.volume = keys.expression = keys.pan = true;
    return keys;
}

struct Message
{
    int channel;
    int number; // -1: the pitch wheel
    int value;
};

void send(ChannelControllers& controllers, const std::vector<Message>& messages)
{
    for (const auto& m : messages)
    {
        if (m.number < 0)
            controllers.pitchWheel(m.channel, m.value);
        else
            controllers.controller(m.channel, m.number, m.value);
    }
}

} // namespace

// The bend range follows registered parameter 0 only while it is selected; a reset of all
// controllers puts back what a performance moves and keeps the mix and the range.
TEST(ChannelControllers, SequencesLeaveTheirValuesInTheirChannel)
{
    struct Case
    {
        const char* name;
        std::vector<Message> messages;
        float range;
        int bend;
        int wheel;
        int volume;
        int expression;
        int pan;
    };
    const Case cases[] = {
        {"nothing", {}, 2, 8192, 0, 100, 127, 64},
        {"RPN 0 coarse and fine",
         {{1, 101, 0}, {1, 100, 0}, {1, 6, 12}, {1, 38, 25}},
         12.25f,
         8192,
         0,
         100,
         127,
         64},
        {"fine before coarse",
         {{1, 101, 0}, {1, 100, 0}, {1, 38, 50}, {1, 6, 3}},
         3.5f,
         8192,
         0,
         100,
         127,
         64},
        {"another registered parameter",
         {{1, 101, 0}, {1, 100, 1}, {1, 6, 12}},
         2,
         8192,
         0,
         100,
         127,
         64},
        {"a non-registered parameter deselects",
         {{1, 101, 0}, {1, 100, 0}, {1, 99, 0}, {1, 6, 12}},
         2,
         8192,
         0,
         100,
         127,
         64},
        {"the null parameter deselects",
         {{1, 101, 0}, {1, 100, 0}, {1, 101, 127}, {1, 100, 127}, {1, 6, 12}},
         2,
         8192,
         0,
         100,
         127,
         64},
        {"data entry without a selection", {{1, 6, 12}}, 2, 8192, 0, 100, 127, 64},
        {"another channel",
         {{2, 101, 0}, {2, 100, 0}, {2, 6, 12}, {2, -1, 0}, {2, 7, 3}},
         2,
         8192,
         0,
         100,
         127,
         64},
        {"the mix and the performance",
         {{1, -1, 100}, {1, 1, 90}, {1, 7, 30}, {1, 11, 40}, {1, 10, 5}},
         2,
         100,
         90,
         30,
         40,
         5},
        {"reset all controllers",
         {{1, 101, 0},
          {1, 100, 0},
          {1, 6, 7},
          {1, -1, 100},
          {1, 1, 90},
          {1, 7, 30},
          {1, 11, 40},
          {1, 10, 5},
          {1, 121, 0},
          {1, 6, 12}},
         7,
         8192,
         0,
         30,
         127,
         5},
        {"values out of range are held to it",
         {{1, -1, 99999}, {1, 7, 300}},
         2,
         16383,
         0,
         127,
         127,
         64},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ChannelControllers controllers;
        controllers.keys = everything();
        controllers.prepare(48000.0);
        send(controllers, c.messages);
        const auto& channel = controllers.channel(1);
        EXPECT_FLOAT_EQ(c.range, channel.bendUp);
        EXPECT_FLOAT_EQ(c.range, channel.bendDown);
        EXPECT_EQ(c.bend, channel.bend);
        EXPECT_EQ(c.wheel, channel.wheel);
        EXPECT_EQ(c.volume, channel.volume);
        EXPECT_EQ(c.expression, channel.expression);
        EXPECT_EQ(c.pan, channel.pan);
    }
}

// Only a reset of all controllers that the instrument answers asks for the pedals to lift.
TEST(ChannelControllers, OnlyAnAnsweredResetLiftsThePedals)
{
    ChannelControllers controllers;
    controllers.prepare(48000.0);
    EXPECT_FALSE(controllers.controller(1, 121, 0));
    controllers.keys.volume = true;
    EXPECT_TRUE(controllers.controller(1, 121, 0));
    EXPECT_FALSE(controllers.controller(1, 7, 0));
    EXPECT_FALSE(controllers.controller(0, 121, 0));
    EXPECT_FALSE(controllers.controller(17, 121, 0));
}

// Volume and expression follow 40 log10 of the value; volume is unity at its default of 100.
// Constant power keeps the sum of both sides' powers at every position; balance keeps the near
// side whole.
TEST(ChannelControllers, CurvesAndPanLaws)
{
    EXPECT_DOUBLE_EQ(1.0, ChannelControllers::volumeGain(100));
    EXPECT_DOUBLE_EQ(1.0, ChannelControllers::expressionGain(127));
    EXPECT_DOUBLE_EQ(0.0, ChannelControllers::volumeGain(0));
    EXPECT_NEAR(-12.0, 20 * std::log10(ChannelControllers::expressionGain(64)), 0.2);
    EXPECT_NEAR(40 * std::log10(127.0 / 100.0),
                20 * std::log10(ChannelControllers::volumeGain(127)), 1e-9);

    for (int position = 0; position <= 127; ++position)
    {
        SCOPED_TRACE(position);
        const auto power = ChannelControllers::panGains(position, PanLaw::constantPower);
        EXPECT_NEAR(2.0, power[0] * power[0] + power[1] * power[1], 1e-12);
        const auto balance = ChannelControllers::panGains(position, PanLaw::balance);
        EXPECT_DOUBLE_EQ(1.0, std::max(balance[0], balance[1]));
    }
    for (const auto law : {PanLaw::constantPower, PanLaw::balance})
    {
        const auto centre = ChannelControllers::panGains(64, law);
        EXPECT_EQ(1.0, centre[0]);
        EXPECT_EQ(1.0, centre[1]);
        for (const int left : {0, 1})
        {
            EXPECT_EQ(0.0, ChannelControllers::panGains(left, law)[1]);
            EXPECT_EQ(0.0, ChannelControllers::panGains(127, law)[0]);
        }
    }
}

// A change reaches the voices along a straight line over the smoothing time, 5 ms for the pitch
// and 10 ms for the level; a change during a ramp starts a new one from where the old one stood.
TEST(ChannelControllers, ChangesRampOverTheSmoothingTime)
{
    ChannelControllers controllers;
    controllers.keys = everything();
    controllers.prepare(48000.0);
    controllers.pitchWheel(1, 16383);
    controllers.controller(1, 11, 0);

    constexpr int frames = 600;
    std::vector<double> vibrato(frames, 1.0);
    std::vector<double> pitch(frames);
    std::vector<double> left(frames);
    std::vector<double> right(frames);
    controllers.render(1, vibrato.data(), nullptr, pitch.data(), left.data(), right.data(), frames);

    // 240 frames of pitch ramp, 480 of level ramp.
    EXPECT_NEAR(std::pow(2.0, 2.0 / 12.0 / 240.0), pitch[0], 1e-12);
    EXPECT_LT(pitch[238], std::pow(2.0, 2.0 / 12.0));
    EXPECT_DOUBLE_EQ(std::pow(2.0, 2.0 / 12.0), pitch[239]);
    EXPECT_NEAR(1.0 - 1.0 / 480.0, left[0], 1e-12);
    EXPECT_NEAR(0.5, left[239], 1e-12);
    EXPECT_EQ(0.0, left[479]);
    EXPECT_EQ(left, right);

    controllers.controller(1, 11, 127);
    controllers.render(1, vibrato.data(), nullptr, pitch.data(), left.data(), right.data(), 240);
    controllers.controller(1, 11, 0);
    controllers.render(1, vibrato.data(), nullptr, pitch.data(), left.data(), right.data(), 1);
    EXPECT_NEAR(0.5 - 0.5 / 480.0, left[0], 1e-12);

    // Skipping moves the ramps on exactly as rendering does.
    ChannelControllers skipped = controllers;
    controllers.render(1, vibrato.data(), nullptr, pitch.data(), left.data(), right.data(), 100);
    skipped.skip(1, 100);
    EXPECT_EQ(controllers.channel(1).left.value, skipped.channel(1).left.value);
}

// Skipping every channel at once, as the silent stretches do, moves whatever ramp each kind of
// message started exactly as rendering its channel does, also after an earlier skip found every
// ramp settled.
TEST(ChannelControllers, SkippingAllChannelsMovesTheRampsEachMessageStarts)
{
    struct Row
    {
        const char* name;
        std::vector<Message> before; // settled before the skip
        std::vector<Message> messages;
    };
    const Row rows[] = {
        {"pitch wheel", {}, {{3, -1, 16383}}},
        {"mod wheel", {}, {{5, 1, 100}}},
        {"volume", {}, {{16, 7, 20}}},
        {"expression", {}, {{1, 11, 30}}},
        {"pan", {}, {{2, 10, 0}}},
        {"bend range", {{4, -1, 0}, {4, 101, 0}, {4, 100, 0}}, {{4, 6, 12}}},
        {"reset all", {{6, -1, 0}, {6, 1, 127}, {6, 11, 0}}, {{6, 121, 0}}},
    };
    for (const auto& row : rows)
    {
        ChannelControllers skipped;
        skipped.keys = everything();
        skipped.prepare(48000.0);
        send(skipped, row.before);
        skipped.skipAll(48000);
        send(skipped, row.messages);
        ChannelControllers rendered = skipped;

        const int channel = row.messages.back().channel;
        std::vector<double> sine(1000, 0.5), vibrato(1000, 1.0), pitch(1000), left(1000),
            right(1000);
        for (const int frames : {100, 1000, 7})
        {
            skipped.skipAll(frames);
            rendered.render(channel, vibrato.data(), sine.data(), pitch.data(), left.data(),
                            right.data(), frames);
            const auto& a = skipped.channel(channel);
            const auto& b = rendered.channel(channel);
            EXPECT_EQ(b.bendRatio.value, a.bendRatio.value) << row.name << ", " << frames;
            EXPECT_EQ(b.wheelCents.value, a.wheelCents.value) << row.name << ", " << frames;
            EXPECT_EQ(b.left.value, a.left.value) << row.name << ", " << frames;
            EXPECT_EQ(b.right.value, a.right.value) << row.name << ", " << frames;
            EXPECT_EQ(b.left.left, a.left.left) << row.name << ", " << frames;
        }
        EXPECT_TRUE(skipped.channel(channel).left.settled() &&
                    skipped.channel(channel).bendRatio.settled() &&
                    skipped.channel(channel).wheelCents.settled())
            << row.name;
    }
}

// A stretch needs the vibrato's sine only while some channel's wheel adds depth: set, or still on
// its way back to none.
TEST(ChannelControllers, TheWheelDeepensUntilEveryChannelSettlesAtNoDepth)
{
    struct Case
    {
        const char* name;
        std::vector<Message> messages; // every channel moves on 1000 frames between two
        int framesAfter;               // and this many after the last
        bool atRest;
    };
    const std::vector<Case> cases{
        {"nothing moved", {}, 0, true},
        {"a bend and the level", {{1, -1, 0}, {2, 7, 10}, {3, 10, 0}}, 0, true},
        {"the last channel's wheel on its way", {{16, 1, 64}}, 0, false},
        {"a wheel settled at depth", {{5, 1, 1}}, 1000, false},
        {"a wheel on its way back", {{16, 1, 64}, {16, 1, 0}}, 100, false},
        {"a wheel back at none", {{16, 1, 64}, {16, 1, 0}}, 1000, true},
        {"a reset on its way", {{3, 1, 127}, {3, 121, 0}}, 100, false},
        {"a reset settled", {{3, 1, 127}, {3, 121, 0}}, 1000, true},
    };
    const auto moveOn = [](ChannelControllers& controllers, int frames)
    {
        for (int channel = 1; channel <= ChannelControllers::channels; ++channel)
            controllers.skip(channel, frames);
    };
    for (const auto& c : cases)
    {
        ChannelControllers controllers;
        controllers.keys = everything();
        controllers.prepare(48000.0);
        for (std::size_t m = 0; m < c.messages.size(); ++m)
        {
            send(controllers, {c.messages[m]});
            moveOn(controllers, m + 1 < c.messages.size() ? 1000 : c.framesAfter);
        }
        EXPECT_EQ(!c.atRest, controllers.wheelDeepens()) << c.name;
    }

    ChannelControllers unanswered;
    unanswered.keys = everything();
    unanswered.keys.modWheel = false;
    unanswered.prepare(48000.0);
    unanswered.controller(3, 1, 100);
    EXPECT_FALSE(unanswered.wheelDeepens()) << "a wheel the instrument does not answer";
}

// Bends ramping on many channels at once step side by side in lanes: every channel's pitch factors
// must be those it gets rendered alone, whichever channels ramp together and for how long.
TEST(ChannelControllers, BendsRampingTogetherGiveEachChannelItsOwnFactors)
{
    constexpr int longest = 300;
    constexpr int channels = ChannelControllers::channels;
    std::vector<double> vibrato(longest), sine(longest), rows(std::size_t{channels} * longest),
        alone(longest), gainLeft(longest), gainRight(longest);
    for (std::size_t i = 0; i < vibrato.size(); ++i)
    {
        sine[i] = std::sin(0.05 * static_cast<double>(i));
        vibrato[i] = 1.0 + 0.001 * sine[i];
    }
    int numbers[channels];
    for (int k = 0; k < channels; ++k)
        numbers[k] = k + 1;

    ChannelControllers together;
    together.keys = everything();
    together.prepare(48000.0);
    ChannelControllers apart = together;
    unsigned seed = 12345;
    const auto next = [&seed](unsigned range)
    {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (int stretch = 0; stretch < 3000; ++stretch)
    {
        // Any subset of the channels, up to all 16, moves its wheel before the stretch.
        const unsigned moving = next(1u << channels);
        for (int c = 0; c < channels; ++c)
            if ((moving >> c & 1u) != 0 && next(3) == 0)
            {
                const int value = static_cast<int>(next(16384));
                together.pitchWheel(c + 1, value);
                apart.pitchWheel(c + 1, value);
            }
        const int frames = 1 + static_cast<int>(next(longest));
        const double* factors[channels];
        together.renderPitches(numbers, channels, vibrato.data(), sine.data(), rows.data(), longest,
                               factors, frames);
        for (int c = 0; c < channels; ++c)
        {
            together.renderGains(c + 1, gainLeft.data(), gainRight.data(), frames);
            const auto single = apart.render(c + 1, vibrato.data(), sine.data(), alone.data(),
                                             gainLeft.data(), gainRight.data(), frames);
            for (int i = 0; i < frames; ++i)
                if (factors[c][i] != single.pitch[i])
                {
                    FAIL() << "stretch " << stretch << ", channel " << c + 1 << ", frame " << i
                           << ": " << factors[c][i] << " together, " << single.pitch[i] << " alone";
                }
            ASSERT_EQ(apart.channel(c + 1).bendRatio.value, together.channel(c + 1).bendRatio.value)
                << "stretch " << stretch << ", channel " << c + 1;
        }
    }
}
