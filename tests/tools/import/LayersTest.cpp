// Velocity layers and round robins kept by the planner: how the 32 slots are shared between key
// coverage and dynamics, how dropped layers merge, and that every velocity of a kept root sounds.
#include <plan/Layers.h>
#include <plan/Plan.h>
#include <readers/sfz/SfzReader.h>

#include "ImportFixture.h"

#include <gtest/gtest.h>

namespace nusk::import
{
namespace
{

Region layer(const juce::String& file, int loKey, int hiKey, int root, int loVel, int hiVel,
             int turn = 1, int turns = 1)
{
    auto r = nusk::importtest::region(file, loKey, hiKey, root, loVel, hiVel);
    r.seqPosition = turn;
    r.seqLength = turns;
    return r;
}

// `roots` keys three semitones apart from A0, each in `layers` equal velocity layers.
Library piano(int roots, int layers)
{
    Library library;
    library.source = juce::File("/library/piano.sfz");
    for (int i = 0; i < roots; ++i)
        for (int l = 0; l < layers; ++l)
        {
            const int root = 21 + 3 * i;
            library.regions.push_back(
                layer("p" + juce::String(root) + "v" + juce::String(l) + ".wav", root - 1, root + 1,
                      root, 1 + l * 127 / layers, (l + 1) * 127 / layers));
        }
    return library;
}

// `pads` drums from note 36, each in `layers` velocity layers of `turns` round robins.
Library kit(int pads, int layers, int turns)
{
    Library library;
    library.source = juce::File("/library/kit.sfz");
    for (int pad = 0; pad < pads; ++pad)
        for (int l = 0; l < layers; ++l)
            for (int t = 1; t <= turns; ++t)
            {
                auto r = layer("d" + juce::String(pad) + "v" + juce::String(l) + "t" +
                                   juce::String(t) + ".wav",
                               36 + pad, 36 + pad, 36 + pad, 1 + l * 127 / layers,
                               (l + 1) * 127 / layers, t, turns);
                r.pitchKeytrack = 0;
                library.regions.push_back(r);
            }
    return library;
}

// Every velocity of every root plays exactly one range, and each set's turns are 1 to n.
void expectEveryVelocitySoundsOnce(const Plan& plan)
{
    std::map<int, std::vector<const PlannedSlot*>> roots;
    for (const auto& slot : plan.slots)
        roots[slot.root].push_back(&slot);
    for (const auto& [root, slots] : roots)
    {
        for (int velocity = 1; velocity <= 127; ++velocity)
        {
            std::set<std::pair<int, int>> ranges;
            std::vector<int> turns;
            for (const auto* slot : slots)
                if (slot->velocityLow <= velocity && velocity <= slot->velocityHigh)
                {
                    ranges.insert({slot->velocityLow, slot->velocityHigh});
                    turns.push_back(slot->roundRobin);
                }
            ASSERT_EQ(1u, ranges.size()) << "root " << root << ", velocity " << velocity;
            std::sort(turns.begin(), turns.end());
            for (std::size_t i = 0; i < turns.size(); ++i)
                ASSERT_EQ(turns.size() == 1 ? 0 : static_cast<int>(i) + 1, turns[i])
                    << "root " << root << ", velocity " << velocity;
        }
    }
}

std::string rangesOf(const Plan& plan, int root)
{
    juce::StringArray ranges;
    for (const auto& slot : plan.slots)
        if (slot.root == root)
            ranges.add(juce::String(slot.velocityLow) + "-" + juce::String(slot.velocityHigh) +
                       (slot.roundRobin > 0 ? "/" + juce::String(slot.roundRobin) : ""));
    return ranges.joinIntoString(" ").toStdString();
}

int count(const LeftBehind& left, const char* kind)
{
    const auto found = left.find(kind);
    return found == left.end() ? 0 : found->second;
}

TEST(Layers, TheSlotsAreSharedBetweenKeysAndDynamicsByTheKindOfInstrument)
{
    const auto pastSlots = "roots past the 32 slots (the kept ones spread over the key range)";
    const struct
    {
        const char* what;
        Library library;
        PlanOptions options;
        int slots, roots;
        int firstRoot;
        const char* firstRanges; // its slots' ranges and turns, in slot order
        int layersLeft, turnsLeft, rootsLeft;
    } cases[] = {
        // 240 recordings: two layers on every other root, each over half the velocities; a
        // dropped root's main recording is counted with the roots, its other layers as layers.
        {"a piano by default", piano(30, 8), {}, 32, 16, 21, "1-63 64-127", 194, 0, 14},
        {"a piano asked for four layers",
         piano(30, 8),
         {80, 4, 0},
         32,
         8,
         21,
         "1-31 32-63 64-95 96-127",
         186,
         0,
         22},
        {"a piano asked for one layer", piano(30, 8), {80, 1, 0}, 30, 30, 21, "1-127", 210, 0, 0},
        // Few roots: more layers, as many as fit with every root kept.
        {"a piano of eight roots", piano(8, 8), {}, 32, 8, 21, "1-31 32-63 64-95 96-127", 32, 0, 0},
        // Every pad, then a layer and a turn about until the slots are used; a recording left
        // behind counts as a round robin when it is a later turn, whatever its layer.
        {"a kit by default",
         kit(6, 3, 4),
         {},
         32,
         6,
         36,
         "1-42/1 1-42/2 43-84/1 43-84/2 85-127/1 85-127/2",
         2,
         38,
         0},
        {"a kit without turns", kit(6, 3, 4), {80, 0, 1}, 18, 6, 36, "1-42 43-84 85-127", 0, 54, 0},
        {"a kit of one layer, two turns",
         kit(6, 3, 4),
         {80, 1, 2},
         12,
         6,
         36,
         "1-127/1 1-127/2",
         12,
         48,
         0},
        {"a kit of 40 pads", kit(40, 2, 1), {}, 32, 32, 36, "1-127", 40, 0, 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto plan = planInstrument(c.library, c.options);
        expectEveryVelocitySoundsOnce(plan);
        std::set<int> roots;
        for (const auto& slot : plan.slots)
            roots.insert(slot.root);
        EXPECT_EQ(c.slots, static_cast<int>(plan.slots.size()));
        EXPECT_EQ(c.roots, static_cast<int>(roots.size()));
        EXPECT_EQ(c.firstRanges, rangesOf(plan, c.firstRoot));
        EXPECT_EQ(c.layersLeft, count(plan.leftBehind, "velocity layers"));
        EXPECT_EQ(c.turnsLeft, count(plan.leftBehind, "round robins"));
        EXPECT_EQ(c.rootsLeft, count(plan.leftBehind, pastSlots));
    }
}

TEST(Layers, GapsAndOverlapsOfTheSourceStillSoundEveryVelocityOnce)
{
    const struct
    {
        const char* what;
        std::vector<Region> regions;
        const char* ranges;
    } cases[] = {
        // Nothing plays 41-59: the neighbours share it at its middle.
        {"a gap",
         {layer("a.wav", 36, 36, 36, 1, 40), layer("b.wav", 36, 36, 36, 60, 127)},
         "1-50 51-127"},
        // Where both sound, the louder is the layer.
        {"an overlap",
         {layer("a.wav", 36, 36, 36, 1, 80), layer("b.wav", 36, 36, 36, 60, 127)},
         "1-59 60-127"},
        // A layer that starts above 1 and one that ends below 127 reach the ends.
        {"short ends",
         {layer("a.wav", 36, 36, 36, 20, 64), layer("b.wav", 36, 36, 36, 65, 100)},
         "1-64 65-127"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Library library;
        library.source = juce::File("/library/kit.sfz");
        library.regions = c.regions;
        library.regions[1].gainDb = 3; // the louder
        const auto plan = planInstrument(library, PlanOptions{});
        expectEveryVelocitySoundsOnce(plan);
        EXPECT_EQ(c.ranges, rangesOf(plan, 36));
    }
}

TEST(Layers, SfzRoundRobinsTakeTurnsAsTheirPlayersDo)
{
    importtest::ScratchFolder scratch;
    // Two sequence positions, each split in two random halves: the turns alternate positions.
    juce::String text = "<group> key=38 seq_length=2\n";
    for (const auto* name : {"a", "b", "c", "d"})
        importtest::writeTone(scratch.folder.getChildFile(juce::String(name) + ".wav"), 200);
    text << "<region> seq_position=1 hirand=0.5 sample=a.wav\n"
         << "<region> seq_position=1 lorand=0.5 sample=b.wav\n"
         << "<region> seq_position=2 hirand=0.5 sample=c.wav\n"
         << "<region> seq_position=2 lorand=0.5 sample=d.wav\n"
         // Past the sequence's length: a player never reaches it.
         << "<region> seq_position=3 sample=a.wav volume=6\n";
    importtest::writeText(scratch.folder.getChildFile("rr.sfz"), text);
    const auto library = readSfz(scratch.folder.getChildFile("rr.sfz"), scratch.folder);
    const auto plan = planInstrument(library, PlanOptions{});
    juce::StringArray turns;
    for (const auto& slot : plan.slots)
        turns.add(slot.region.file.getFileName() + "/" + juce::String(slot.roundRobin));
    EXPECT_EQ(juce::String("a.wav/1 c.wav/2 b.wav/3 d.wav/4"), turns.joinIntoString(" "));
    EXPECT_EQ(1, plan.silentAtRest.at("seq_position past seq_length (never reached)"));

    // Two turns kept: the first of each position.
    const auto two = planInstrument(library, PlanOptions{80, 0, 2});
    ASSERT_EQ(2u, two.slots.size());
    EXPECT_EQ(juce::String("c.wav"), two.slots[1].region.file.getFileName());
    EXPECT_EQ(1, two.leftBehind.at("round robins"));
    EXPECT_EQ(1, two.leftBehind.at("random layers"));
}

TEST(Layers, ARootThatLosesASlotHandsItsVelocitiesAndTurnsToTheOthers)
{
    const auto slot = [](int low, int high, int turn)
    {
        PlannedSlot s;
        s.root = 36;
        s.velocityLow = low;
        s.velocityHigh = high;
        s.roundRobin = turn;
        return s;
    };
    // The middle layer and the second turn of the soft set went silent.
    std::vector<PlannedSlot> slots{slot(1, 40, 1), slot(1, 40, 3), slot(91, 127, 0)};
    closeGaps(slots);
    Plan plan;
    plan.slots = slots;
    expectEveryVelocitySoundsOnce(plan);
    EXPECT_EQ("1-90/1 1-90/2 91-127", rangesOf(plan, 36));

    std::vector<PlannedSlot> alone{slot(41, 90, 2)};
    closeGaps(alone);
    EXPECT_EQ(1, alone[0].velocityLow);
    EXPECT_EQ(127, alone[0].velocityHigh);
    EXPECT_EQ(0, alone[0].roundRobin);
}

} // namespace
} // namespace nusk::import
