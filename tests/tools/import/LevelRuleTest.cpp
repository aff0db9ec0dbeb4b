// The level rule: one gain for every slot, so that the loudest chord or fill stays a decibel under
// the clip, with the library's balance kept.
#include <write/LevelRule.h>

#include <gtest/gtest.h>

#include <cmath>

namespace nusk::import
{
namespace
{

struct SlotCase
{
    int root;
    double gainDb;
    float peak;
    int velocityLow = 1;
    int velocityHigh = 127;
    int roundRobin = 0;
};

struct LevelCase
{
    const char* what;
    bool keyboard;
    std::vector<SlotCase> slots;
    double cutDb;                // what every slot loses
    std::vector<double> gainsDb; // the slots' gains afterwards
    int clamped = 0;
};

const std::vector<LevelCase> levelCases = {
    {"a hot keyboard: four times its loudest recording, balance kept",
     true,
     {{48, 0, 1.0f}, {60, -6, 1.0f}},
     -13.1,
     {-13.1, -19.1}},
    {"room to spare: the source's gains stay exactly as they were",
     true,
     {{48, -3.14, 0.1f}, {60, 0, 0.05f}},
     0,
     {-3.14, 0}},
    {"a keyboard's root with two recordings sounds both on every key",
     true,
     {{60, 0, 0.3f}, {60, 0, 0.3f}, {72, 0, 0.1f}},
     -8.7,
     {-8.7, -8.7, -8.7}},
    {"pads add their four loudest notes, not the fifth",
     false,
     {{36, 0, 0.9f}, {37, 0, 0.5f}, {38, 0, 0.5f}, {39, 0, 0.5f}, {40, 0, 0.5f}},
     -8.7,
     {-8.7, -8.7, -8.7, -8.7, -8.7}},
    {"pads on one note are struck together",
     false,
     {{36, 0, 0.4f}, {36, 0, 0.4f}, {37, 0, 0.4f}},
     -2.6,
     {-2.6, -2.6, -2.6}},
    {"gains off the control's steps land on them, under the ceiling",
     true,
     {{60, 0.04, 1.0f}, {72, -2.96, 1.0f}},
     -13.1,
     {-13.1, -16.1}},
    // At velocity 127 a root sounds only its layers that reach it, and one turn of each set.
    {"a soft layer does not sound at full force",
     false,
     {{36, 0, 0.9f, 1, 63}, {36, 0, 0.4f, 64, 127}, {37, 0, 0.4f}},
     0,
     {0, 0, 0}},
    {"a set sounds its loudest turn, not all of them",
     false,
     {{36, 0, 0.6f, 1, 127, 1}, {36, 0, 0.5f, 1, 127, 2}, {37, 0, 0.6f}},
     -2.6,
     {-2.6, -2.6, -2.6}},
    {"the range's floor holds the quietest slot",
     true,
     {{48, 0, 1.0f}, {60, -55, 1.0f}},
     -13.1,
     {-13.1, -60},
     1},
};

TEST(LevelRule, OneCutForEverySlotBringsTheLoudestSumUnderTheCeiling)
{
    for (const auto& c : levelCases)
    {
        SCOPED_TRACE(c.what);
        Plan plan;
        plan.keyboard = c.keyboard;
        std::vector<float> peaks;
        for (const auto& s : c.slots)
        {
            PlannedSlot slot;
            slot.root = s.root;
            slot.gainDb = s.gainDb;
            slot.velocityLow = s.velocityLow;
            slot.velocityHigh = s.velocityHigh;
            slot.roundRobin = s.roundRobin;
            plan.slots.push_back(slot);
            peaks.push_back(s.peak);
        }
        const auto levelling = levelForHeadroom(plan, peaks);
        EXPECT_NEAR(c.cutDb, levelling.gainDb, 1e-9);
        EXPECT_EQ(c.clamped, levelling.clamped);
        for (std::size_t i = 0; i < c.slots.size(); ++i)
            EXPECT_NEAR(c.gainsDb[i], plan.slots[i].gainDb, 1e-9) << "slot " << i;
        EXPECT_LE(levelling.afterDb, check::headroom::ceilingDb);
        EXPECT_NEAR(levelling.headroomDb(), -levelling.afterDb, 1e-12);
        if (c.cutDb < 0)
        {
            // Not a step more than the ceiling asks.
            EXPECT_GT(levelling.afterDb, check::headroom::ceilingDb - check::headroom::gainStepDb);
            EXPECT_GT(levelling.beforeDb, check::headroom::ceilingDb);
        }
        else
            EXPECT_EQ(levelling.beforeDb, levelling.afterDb);
    }
}

} // namespace
} // namespace nusk::import
