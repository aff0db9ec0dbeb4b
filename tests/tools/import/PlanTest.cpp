// The planner: which of a library's regions become slots, and what it says it left behind.
#include <plan/Plan.h>

#include "ImportFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace nusk::import
{
namespace
{

using nusk::importtest::region;

Library libraryOf(std::vector<Region> regions)
{
    Library library;
    library.source = juce::File("/library/kit.sfz");
    library.regions = std::move(regions);
    return library;
}

std::vector<juce::String> slotFiles(const Plan& plan)
{
    std::vector<juce::String> files;
    for (const auto& slot : plan.slots)
        files.push_back(slot.region.file.getFileName());
    return files;
}

TEST(Plan, KeepsTheVelocityLayerNearestTheMakersVelocityOnEveryKey)
{
    // Soft and loud layers on two roots; the loud layer of the upper root is split in two.
    const auto library = libraryOf(
        {region("c-soft.wav", 0, 62, 60, 1, 63), region("c-loud.wav", 0, 62, 60, 64, 127),
         region("e-soft.wav", 63, 127, 64, 1, 63), region("e-loud.wav", 63, 127, 64, 64, 100),
         region("e-hard.wav", 63, 127, 64, 101, 127)});
    const struct
    {
        int velocity;
        std::vector<juce::String> files;
        int layersLeft;
    } cases[] = {
        {40, {"c-soft.wav", "e-soft.wav"}, 3},
        {80, {"c-loud.wav", "e-loud.wav"}, 3},
        {127, {"c-loud.wav", "e-hard.wav"}, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("velocity " + juce::String(c.velocity));
        const auto plan = planInstrument(library, c.velocity);
        EXPECT_TRUE(plan.keyboard);
        EXPECT_EQ(c.files, slotFiles(plan));
        EXPECT_EQ(c.layersLeft, plan.leftBehind.at("velocity layers"));
        EXPECT_EQ(2, plan.sourceLayersAtKey[60]);
        EXPECT_EQ(3, plan.sourceLayersAtKey[70]);
        EXPECT_EQ(3, plan.slots[1].sourceLayers);
    }
}

TEST(Plan, DropsReleaseRoundRobinsRandomLayersAndOtherArticulations)
{
    auto release = region("release.wav", 0, 60, 60);
    release.trigger = Trigger::release;
    auto second = region("rr2.wav", 0, 60, 60);
    second.seqPosition = 2;
    second.seqLength = 2;
    auto first = region("rr1.wav", 0, 60, 60);
    first.seqLength = 2;
    first.hiRand = 0.5;
    auto random = region("rr1-b.wav", 0, 60, 60);
    random.seqLength = 2;
    random.loRand = 0.5;
    auto legato = region("staccato.wav", 61, 127, 62);
    legato.keyswitch = 24;
    auto sustain = region("sustain.wav", 61, 127, 62);
    sustain.keyswitch = 25;
    auto library = libraryOf({release, second, first, random, legato, sustain});
    library.defaultKeyswitch = 25;

    const auto plan = planInstrument(library, 80);
    // The first turn is the lowest seq_position, whatever the order the regions were written in.
    EXPECT_EQ((std::vector<juce::String>{"rr1.wav", "sustain.wav"}), slotFiles(plan));
    EXPECT_EQ(1, plan.silentAtRest.at("release trigger"));
    // Later turns sound, on their own turn: they are left behind, not silent.
    EXPECT_EQ(1, plan.leftBehind.at("round robins"));
    EXPECT_EQ(1, plan.leftBehind.at("random layers"));
    EXPECT_EQ(1, plan.silentAtRest.at("keyswitch"));
}

TEST(Plan, SingleKeysOfTheirOwnMakePadsThatPlayAtTheirKey)
{
    auto snare = region("snare.wav", 38, 38, 60);
    snare.gainDb = -3;
    const auto plan = planInstrument(libraryOf({region("kick.wav", 36, 36, 36), snare}), 80);
    EXPECT_FALSE(plan.keyboard);
    ASSERT_EQ(2u, plan.slots.size());
    EXPECT_EQ(38, plan.slots[1].root);
    // The source plays the snare on its key 22 semitones under its root.
    EXPECT_DOUBLE_EQ(-22.0, plan.slots[1].pitch);
    EXPECT_DOUBLE_EQ(-3.0, plan.slots[1].gainDb);
    EXPECT_EQ(-1, slotForKey(plan, 37));
    EXPECT_EQ(1, slotForKey(plan, 38));
}

TEST(Plan, MoreThanThirtyTwoRootsAreSpreadOverTheKeyRange)
{
    std::vector<Region> regions;
    for (int key = 20; key < 100; ++key)
        regions.push_back(region("note" + juce::String(key) + ".wav", key, key, key));
    regions.push_back(region("wide.wav", 100, 127, 110));
    const auto plan = planInstrument(libraryOf(regions), 80);
    ASSERT_EQ(32u, plan.slots.size());
    EXPECT_EQ(20, plan.slots.front().root);
    EXPECT_EQ(110, plan.slots.back().root);
    for (std::size_t i = 1; i < plan.slots.size(); ++i)
    {
        const auto step = plan.slots[i].root - plan.slots[i - 1].root;
        EXPECT_TRUE(step >= 2 && step <= 13) << "slot " << i << " steps " << step;
    }
    EXPECT_EQ(81 - 32, plan.leftBehind.at(
                           "roots past the 32 slots (the kept ones spread over the key range)"));
}

TEST(Plan, OneRecordingPerRootAndUniqueNames)
{
    auto low = region("piano.wav", 0, 40, 36);
    low.file = juce::File("/library/low/piano.wav");
    const auto onRoot = region("other.wav", 41, 64, 60);
    const auto below = region("piano-a.wav", 50, 70, 60); // sounds only on 65 to 70
    auto high = region("piano.wav", 71, 127, 72);
    high.file = juce::File("/library/high/piano.wav");
    const auto plan = planInstrument(libraryOf({low, onRoot, below, high}), 80);
    // Of two recordings on C4, the one the source plays on C4 itself stays.
    EXPECT_EQ((std::vector<juce::String>{"piano.wav", "other.wav", "piano.wav"}), slotFiles(plan));
    EXPECT_EQ(1, plan.leftBehind.at("recordings on a root already taken"));
    EXPECT_EQ(juce::String("piano C2"), plan.slots[0].name);
    EXPECT_EQ(juce::String("other"), plan.slots[1].name);
    EXPECT_EQ(juce::String("piano C5"), plan.slots[2].name);
}

TEST(Plan, ValuesOutsideTheSlotsRangeAreClampedAndSaid)
{
    auto loud = region("loud.wav", 0, 127, 60);
    loud.gainDb = 12;
    loud.pitchSemitones = -30;
    const auto plan = planInstrument(libraryOf({loud}), 80);
    EXPECT_DOUBLE_EQ(6.0, plan.slots[0].gainDb);
    EXPECT_DOUBLE_EQ(-24.0, plan.slots[0].pitch);
    EXPECT_EQ(2, plan.leftBehind.at("levels and tunings outside the slot's range"));
}

TEST(Plan, NothingPlayableIsAnError)
{
    auto release = region("release.wav", 0, 127, 60);
    release.trigger = Trigger::release;
    EXPECT_THROW(planInstrument(libraryOf({release}), 80), SourceError);
    EXPECT_THROW(planInstrument(libraryOf({}), 80), SourceError);
}

TEST(Plan, KeyboardOrPadsByWhatTheLibraryIs)
{
    const auto singleKeys = [](int first, int count, int step, double keytrack = 100)
    {
        std::vector<Region> regions;
        for (int i = 0; i < count; ++i)
        {
            const int key = first + i * step;
            regions.push_back(region("k" + juce::String(key) + ".wav", key, key, key));
            regions.back().pitchKeytrack = keytrack;
        }
        return regions;
    };
    const struct
    {
        const char* what;
        std::vector<Region> regions;
        bool keyboard;
    } cases[] = {
        {"a piano recorded on each of 61 keys", singleKeys(36, 61, 1), true},
        {"a piano recorded in whole tones over 40 keys", singleKeys(30, 40, 2), true},
        {"a small kit on single keys", singleKeys(36, 10, 2), false},
        {"a big drum map, keys a third apart", singleKeys(20, 36, 3), false},
        {"61 recordings that do not follow the keys", singleKeys(36, 61, 1, 0), false},
        {"one key range", {region("wide.wav", 0, 127, 60)}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto plan = planInstrument(libraryOf(c.regions), 80);
        EXPECT_EQ(c.keyboard, plan.keyboard);
        if (!c.keyboard)
            continue;
        // Every key the library plays sounds the nearest kept root.
        for (const auto& r : c.regions)
            for (int key = r.loKey; key <= r.hiKey; ++key)
            {
                const auto slot = slotForKey(plan, key);
                ASSERT_GE(slot, 0) << key;
                for (const auto& other : plan.slots)
                    EXPECT_LE(std::abs(plan.slots[static_cast<std::size_t>(slot)].root - key),
                              std::abs(other.root - key));
            }
    }
}

// Whatever order a library lists its regions in, the same slots come out: ties are broken by what
// the regions are, never by where they stand.
TEST(Plan, ShufflingTheRegionsNeverChangesThePlannedSlots)
{
    std::mt19937 random(20261218);
    const auto pick = [&random](int lo, int hi)
    { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const auto describe = [](const Plan& plan)
    {
        juce::StringArray lines;
        lines.add(plan.keyboard ? "keyboard" : "pads");
        for (const auto& slot : plan.slots)
            lines.add(slot.region.file.getFileName() + " " + juce::String(slot.root) + " " +
                      juce::String(slot.gainDb, 6) + " " + juce::String(slot.pitch, 6) + " " +
                      slot.name + " " + juce::String(slot.velocityLow) + "-" +
                      juce::String(slot.velocityHigh) + " " + juce::String(slot.roundRobin));
        for (const auto& [kind, count] : plan.leftBehind)
            lines.add(kind + ": " + juce::String(count));
        for (const auto& [why, count] : plan.silentAtRest)
            lines.add(why + ": " + juce::String(count));
        return lines.joinIntoString("\n").toStdString();
    };
    for (int library = 0; library < 200; ++library)
    {
        std::vector<Region> regions;
        const int count = pick(1, 12);
        for (int i = 0; i < count; ++i)
        {
            const int lo = pick(30, 90);
            auto r = region("r" + juce::String(pick(0, 5)) + ".wav", lo,
                            lo + pick(0, 12) * pick(0, 1), lo + pick(-3, 3), pick(1, 100), 127);
            r.gainDb = pick(-2, 0) * 3.0; // ties on purpose
            r.seqPosition = pick(1, 4) == 4 ? 2 : 1;
            r.seqLength = pick(0, 1) == 0 ? 2 : 1;
            r.keyswitch = pick(0, 3) == 0 ? pick(20, 21) : -1;
            if (pick(0, 3) == 0)
                r.conditions.push_back({StateValue::controller, 64, double(pick(0, 1)) * 64, 127});
            if (pick(0, 4) == 0)
                r.crossfades.push_back({Crossfade::Over::velocity, 0, false, 60, 100, true});
            if (pick(0, 5) == 0)
                r.trigger = Trigger::release;
            regions.push_back(r);
        }
        auto shuffled = regions;
        for (int turn = 0; turn < 5; ++turn)
        {
            std::shuffle(shuffled.begin(), shuffled.end(), random);
            SCOPED_TRACE("library " + juce::String(library) + ", shuffle " + juce::String(turn));
            // One layer at the maker's velocity, and every layer and turn that fits.
            for (const auto& options : {PlanOptions{80, 1, 1}, PlanOptions{80, 0, 0}})
                try
                {
                    const auto expected = describe(planInstrument(libraryOf(regions), options));
                    EXPECT_EQ(expected, describe(planInstrument(libraryOf(shuffled), options)));
                }
                catch (const SourceError&)
                {
                    EXPECT_THROW(planInstrument(libraryOf(shuffled), options), SourceError);
                }
        }
    }
}

} // namespace
} // namespace nusk::import

namespace nusk::import
{
namespace
{

TEST(Plan, ARecordingRootedOutsideItsKeysSitsOnTheNearestOfThemRetuned)
{
    // Low notes made from higher recordings, as General-MIDI fonts do to save memory.
    const auto plan =
        planInstrument(libraryOf({region("low.wav", 0, 35, 40), region("mid.wav", 36, 59, 48),
                                  region("reused.wav", 60, 80, 48)}),
                       80);
    ASSERT_EQ(3u, plan.slots.size());
    const struct
    {
        int root;
        double pitch;
    } expected[] = {{35, -5}, {48, 0}, {60, 12}};
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(expected[i].root, plan.slots[i].root) << i;
        EXPECT_DOUBLE_EQ(expected[i].pitch, plan.slots[i].pitch) << i;
    }
}

} // namespace
} // namespace nusk::import
