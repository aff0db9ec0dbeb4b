// The whole library: every region a player sounds at rest becomes a slot's recording, on the keys
// and velocities the source maps it to, at its turn, level, tuning and velocity curve.
#include "ImportFixture.h"

#include <plan/WholeLibrary.h>
#include <readers/sfz/SfzReader.h>

#include <gtest/gtest.h>

#include <cmath>

namespace nusk::import
{
namespace
{

using importtest::ScratchFolder;
using importtest::writeText;
using importtest::writeTone;

class WholeLibrary : public ::testing::Test
{
protected:
    ScratchFolder scratch;

    juce::File file(const juce::String& path) const { return scratch.folder.getChildFile(path); }

    Plan plan(const juce::String& text, PlanOptions options = {})
    {
        writeText(file("lib.sfz"), text);
        for (const auto& name : {"a.wav", "b.wav", "c.wav", "d.wav", "rel.wav"})
            if (!file(name).existsAsFile())
                writeTone(file(name), 262, 48000, 0.1);
        library = readSfz(file("lib.sfz"), scratch.folder);
        return planWholeLibrary(library, options);
    }

    Library library;
};

// Every recording of a plan, with the slot it is in.
std::vector<std::pair<int, const PlannedRecording*>> recordingsOf(const Plan& plan)
{
    std::vector<std::pair<int, const PlannedRecording*>> all;
    for (std::size_t slot = 0; slot < plan.slots.size(); ++slot)
        for (const auto& r : plan.slots[slot].recordings)
            all.emplace_back(static_cast<int>(slot), &r);
    return all;
}

// One text per recording: "file keys lo-hi vel lo-hi rr n", sorted, for a table's comparison.
juce::String describe(const Plan& plan)
{
    juce::StringArray lines;
    for (const auto& [slot, r] : recordingsOf(plan))
        lines.add(r->region.file.getFileName() + " keys " + juce::String(r->loKey) + "-" +
                  juce::String(r->hiKey) + " vel " + juce::String(r->velocityLow) + "-" +
                  juce::String(r->velocityHigh) + " rr " + juce::String(r->roundRobin) +
                  (r->region.trigger == Trigger::release  ? " release"
                   : r->region.trigger == Trigger::legato ? " legato"
                   : r->region.trigger == Trigger::first  ? " first"
                                                          : ""));
    lines.sort(false);
    return lines.joinIntoString("\n");
}

TEST_F(WholeLibrary, KeepsEveryRegionThatSoundsAtRestWithItsKeysVelocitiesAndTurn)
{
    const auto result = plan("<group> seq_length=2\n"
                             "<region> sample=a.wav lokey=58 hikey=61 pitch_keycenter=60 "
                             "hivel=63 seq_position=1\n"
                             "<region> sample=b.wav lokey=58 hikey=61 pitch_keycenter=60 "
                             "hivel=63 seq_position=2\n"
                             "<group>\n"
                             "<region> sample=c.wav lokey=58 hikey=61 pitch_keycenter=60 lovel=64\n"
                             // Overlapping ranges both sound, as in the source.
                             "<region> sample=d.wav lokey=60 hikey=64 pitch_keycenter=62 "
                             "volume=-6\n"
                             // A pedal-down group is not what sounds at rest.
                             "<region> sample=a.wav key=70 locc64=64\n"
                             // Played over a held note, and only without one: kept with
                             // their trigger, for the engine to judge.
                             "<region> sample=b.wav key=66 trigger=legato\n"
                             "<region> sample=c.wav key=66 trigger=first\n"
                             "<group> trigger=release rt_decay=3\n"
                             "<region> sample=rel.wav lokey=58 hikey=64 pitch_keycenter=60\n");
    EXPECT_EQ(describe(result), "a.wav keys 58-61 vel 1-63 rr 1\n"
                                "b.wav keys 58-61 vel 1-63 rr 2\n"
                                "b.wav keys 66-66 vel 1-127 rr 0 legato\n"
                                "c.wav keys 58-61 vel 64-127 rr 0\n"
                                "c.wav keys 66-66 vel 1-127 rr 0 first\n"
                                "d.wav keys 60-64 vel 1-127 rr 0\n"
                                "rel.wav keys 58-64 vel 1-127 rr 0 release");
    // A slot per root while the roots fit, and the release triggers in a slot of their own.
    ASSERT_EQ(result.slots.size(), 4u);
    EXPECT_EQ(result.slots[0].recordings.size(), 3u);
    EXPECT_EQ(result.slots[0].root, 60);
    EXPECT_EQ(result.slots[1].recordings.size(), 1u);
    EXPECT_EQ(result.slots[2].recordings.size(), 2u);
    EXPECT_EQ(result.slots[3].name, "lib releases");
    const auto& release = result.slots[3].recordings.front();
    EXPECT_DOUBLE_EQ(release.region.releaseDecayDb, 3);
    EXPECT_FALSE(release.noteOff.followsNote); // plays out, as the format's releases do
    EXPECT_NEAR(result.slots[1].recordings.front().gainDb, -6, 1e-9);
    EXPECT_EQ(result.slots[1].recordings.front().region.velocityCurve.kind,
              VelocityCurve::Kind::squared);
    EXPECT_TRUE(result.leftBehind.empty());
    EXPECT_EQ(result.silentAtRest.count("sounds only with controller 64 at 64 or more"), 1u);
    // Files are named by what they are and stay apart.
    EXPECT_EQ(result.slots[0].recordings[0].file, "samples/000/C4-v1-63-rr1.wav");
    EXPECT_EQ(result.slots[3].recordings[0].file, "samples/003/C4-release.wav");
}

TEST_F(WholeLibrary, TheMakersCapsThinLayersEvenlyAndKeepEveryVelocitySounding)
{
    juce::String text = "<group> seq_length=3\n";
    for (int layer = 0; layer < 4; ++layer)
        for (int turn = 1; turn <= 3; ++turn)
            text << "<region> sample=a.wav key=60 lovel=" << layer * 32 + 1
                 << " hivel=" << (layer + 1) * 32 - (layer == 3 ? 1 : 0) << " seq_position=" << turn
                 << "\n";
    EXPECT_EQ(recordingsOf(plan(text)).size(), 12u);
    PlanOptions capped;
    capped.layers = 2;
    capped.roundRobins = 2;
    const auto result = plan(text, capped);
    // The softest and loudest layers stay, meeting half way across the layers between.
    EXPECT_EQ(describe(result), "a.wav keys 60-60 vel 1-64 rr 1\n"
                                "a.wav keys 60-60 vel 1-64 rr 2\n"
                                "a.wav keys 60-60 vel 65-127 rr 1\n"
                                "a.wav keys 60-60 vel 65-127 rr 2");
    EXPECT_EQ(result.leftBehind.at("round robins past --round-robins"), 4);
    EXPECT_EQ(result.leftBehind.at("velocity layers past --layers"), 4);
}

TEST_F(WholeLibrary, RootsBeyondTheSlotsAreGroupedByOctaveAndPadsBeyondThemShareSlots)
{
    juce::String keys, pads;
    for (int key = 21; key <= 108; ++key)
        keys << "<region> sample=a.wav key=" << key << "\n";
    const auto keyboard = plan(keys);
    EXPECT_EQ(recordingsOf(keyboard).size(), 88u);
    ASSERT_EQ(keyboard.slots.size(), 9u); // A0-B0 up to C8
    EXPECT_EQ(keyboard.slots[1].name, "lib C1-B1");
    EXPECT_EQ(keyboard.slots[1].recordings.size(), 12u);

    for (int key = 0; key < 40; ++key)
        pads << "<region> sample=a.wav key=" << key * 3 << " pitch_keytrack=0\n";
    const auto kit = plan(pads);
    EXPECT_FALSE(kit.keyboard);
    EXPECT_EQ(recordingsOf(kit).size(), 40u);
    EXPECT_LE(kit.slots.size(), static_cast<std::size_t>(nusk::maxSlots));
    EXPECT_EQ(kit.slots[0].recordings.size(), 2u);

    // A noise that does not follow the keys sounds as it is on each of them.
    const auto noise = plan("<region> sample=a.wav lokey=60 hikey=62 pitch_keytrack=0\n");
    EXPECT_EQ(describe(noise), "a.wav keys 60-60 vel 1-127 rr 0\n"
                               "a.wav keys 61-61 vel 1-127 rr 0\n"
                               "a.wav keys 62-62 vel 1-127 rr 0");
    for (const auto& [slot, r] : recordingsOf(noise))
        EXPECT_EQ(r->root, r->loKey);
}

// The format's velocity curves against their formulas at several velocities.
TEST_F(WholeLibrary, VelocityCurvesFollowTheFormatsFormulas)
{
    const auto squared = [](int v) { return (v / 127.0) * (v / 127.0); };
    const struct
    {
        const char* opcodes;
        std::function<double(int)> gain;
    } cases[] = {
        {"", squared},
        {"amp_veltrack=0", [](int) { return 1.0; }},
        // A controller that moves the track, at its default 0, leaves it where it is written.
        {"amp_veltrack=0 amp_veltrack_oncc99=100", [](int) { return 1.0; }},
        {"amp_veltrack=50", [&](int v) { return 0.5 + 0.5 * squared(v); }},
        {"amp_veltrack=-100", [&](int v) { return 1.0 - squared(v); }},
        // Full level from 63: a straight line from 0 up to it.
        {"amp_velcurve_63=1", [](int v) { return std::min(1.0, v / 63.0); }},
        {"amp_velcurve_1=0.5 amp_velcurve_127=1",
         [](int v) { return 0.5 + 0.5 * (v - 1) / 126.0; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.opcodes);
        const auto result = plan("<region> sample=a.wav key=60 " + juce::String(c.opcodes) + "\n");
        ASSERT_EQ(recordingsOf(result).size(), 1u);
        const auto& curve = recordingsOf(result).front().second->region.velocityCurve;
        for (const int v : {1, 20, 40, 63, 64, 100, 127})
            EXPECT_NEAR(curve.gainAt(v), c.gain(v), 1e-9) << "velocity " << v;
    }
    EXPECT_NEAR(20 * std::log10(VelocityCurve{VelocityCurve::Kind::squared, 100, {}}.gainAt(64)),
                -11.91, 0.01);
}

// A body-percussion kit tuned through a bipolar curve at its centre plays at pitch; its soft
// layer has a curve of its own while the loud one keeps the default.
TEST_F(WholeLibrary, AKitTunedThroughABipolarCurveAtItsCentrePlaysAtPitch)
{
    const auto result = plan("<control> set_cc41=63.5\n"
                             "<global> tune_cc41=1200 tune_curvecc41=1 pitch_keytrack=0\n"
                             "<region> sample=a.wav key=36 hivel=63 amp_velcurve_63=1\n"
                             "<region> sample=b.wav key=36 lovel=64\n");
    ASSERT_EQ(recordingsOf(result).size(), 2u);
    for (const auto& [slot, r] : recordingsOf(result))
    {
        EXPECT_NEAR(r->tuneCents, 0, 1e-9);
        EXPECT_EQ(r->root, 36);
    }
    EXPECT_EQ(result.slots.size(), 1u); // one pad
    EXPECT_EQ(result.slots[0].recordings[0].region.velocityCurve.kind,
              VelocityCurve::Kind::tracked);
    EXPECT_EQ(result.slots[0].recordings[1].region.velocityCurve.kind,
              VelocityCurve::Kind::squared);
}

// Past the 4,096 recordings an instrument holds, layers thin evenly and every key and velocity
// still sounds.
TEST_F(WholeLibrary, ALibraryPastTheRecordingLimitThinsEvenly)
{
    juce::String text;
    for (int key = 0; key < 128; ++key)
        for (int velocity = 1; velocity <= 127; velocity += 2)
            text << "<region> sample=a.wav key=" << key << " lovel=" << velocity
                 << " hivel=" << std::min(127, velocity + 1) << "\n";
    const auto result = plan(text);
    const auto all = recordingsOf(result);
    EXPECT_EQ(all.size(), static_cast<std::size_t>(nusk::maxRecordings));
    EXPECT_EQ(result.leftBehind.at("velocity layers past the 4,096 recordings"), 128 * 64 - 4096);
    for (const int key : {0, 64, 127})
        for (int velocity = 1; velocity <= 127; ++velocity)
        {
            int sounding = 0;
            for (const auto& [slot, r] : all)
                sounding += r->loKey <= key && key <= r->hiKey && r->velocityLow <= velocity &&
                                    velocity <= r->velocityHigh
                                ? 1
                                : 0;
            EXPECT_EQ(sounding, 1) << "key " << key << " velocity " << velocity;
        }
}

// Left behind is only what the engine cannot play, each under its kind.
TEST_F(WholeLibrary, LeavesBehindOnlyWhatTheEngineCannotPlay)
{
    const auto result = plan("<region> sample=a.wav key=60 lfo01_freq=5 lfo01_volume=3 "
                             "cutoff=800 fil_veltrack=1200 xfin_lovel=1 xfin_hivel=64\n"
                             "<region> sample=b.wav key=62 cutoff=800 resonance=3\n");
    EXPECT_EQ(recordingsOf(result).size(), 2u);
    EXPECT_EQ(result.leftBehind,
              (LeftBehind{{"LFOs", 2},
                          {"filters that move while a note sounds", 1},
                          {"velocity crossfades (each recording at one level)", 1}}));
}

TEST_F(WholeLibrary, AReleaseShapedThroughACurveTakesTheCurvesValue)
{
    const auto result = plan("<control> set_cc72=64\n"
                             "<curve> curve_index=9 v000=0 v064=0.1 v127=1\n"
                             "<region> sample=a.wav key=60 ampeg_release=0.5 "
                             "ampeg_releasecc72=2 ampeg_release_curvecc72=9\n");
    ASSERT_EQ(recordingsOf(result).size(), 1u);
    EXPECT_NEAR(recordingsOf(result).front().second->noteOff.release, 0.5 + 2 * 0.1, 1e-9);
}

// What the old form keeps whole, with nothing the new one would add, stays in the old form.
TEST(WholeLibraryForm, ALibraryThatFitsOneRecordingPerSlotAtALinearCurveKeepsTodaysForm)
{
    ScratchFolder scratch;
    Library library;
    library.format = "Hydrogen drumkit";
    library.source = scratch.folder;
    for (int pad = 0; pad < 3; ++pad)
    {
        const auto recording = scratch.folder.getChildFile("pad" + juce::String(pad) + ".wav");
        writeTone(recording, 200 + 100 * pad, 48000, 0.1);
        auto region = importtest::region(recording.getFullPathName(), 36 + pad, 36 + pad, 36 + pad);
        region.file = recording;
        region.pitchKeytrack = 0;
        library.regions.push_back(region);
    }
    const auto whole = planWholeLibrary(library, {});
    EXPECT_FALSE(holdsRecordings(whole));
    ASSERT_EQ(whole.slots.size(), 3u);
    EXPECT_EQ(whole.slots[1].root, 37);

    // A velocity curve is what the old form cannot say.
    for (auto& region : library.regions)
        region.velocityCurve.kind = VelocityCurve::Kind::squared;
    EXPECT_TRUE(holdsRecordings(planWholeLibrary(library, {})));
}

} // namespace
} // namespace nusk::import
