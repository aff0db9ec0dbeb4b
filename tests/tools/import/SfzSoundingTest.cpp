// What an SFZ library sounds like at rest, read and planned as a maker imports it: on each key the
// region a player sounds at the default controllers, at its level and tuning, whatever the order
// of the file.
#include "ImportFixture.h"

#include <plan/Plan.h>
#include <readers/sfz/SfzReader.h>

#include <gtest/gtest.h>

namespace nusk::import
{
namespace
{

using importtest::ScratchFolder;
using importtest::writeText;
using importtest::writeTone;

class SfzSounding : public ::testing::Test
{
protected:
    ScratchFolder scratch;

    void SetUp() override
    {
        writeTone(file("good.wav"), 262);
        writeTone(file("bad.wav"), 330);
    }

    juce::File file(const juce::String& path) const { return scratch.folder.getChildFile(path); }

    Plan plan(const juce::String& text, int velocity = defaultVelocity)
    {
        writeText(file("kit.sfz"), text);
        library = readSfz(file("kit.sfz"), scratch.folder);
        return planInstrument(library, velocity);
    }

    Library library;
};

std::string slotFiles(const Plan& plan)
{
    juce::StringArray files;
    for (const auto& slot : plan.slots)
        files.add(slot.region.file.getFileName());
    return files.joinIntoString(" ").toStdString();
}

std::string kinds(const LeftBehind& left)
{
    juce::StringArray all;
    for (const auto& [kind, count] : left)
        all.add(kind + ": " + juce::String(count));
    return all.joinIntoString("; ").toStdString();
}

// Every row puts a louder region beside the one a player hears at rest, on the same key, with a
// condition that is false at rest: the louder one must never be chosen, in either order.
TEST_F(SfzSounding, ARegionWhoseConditionsAreFalseAtRestIsNeverChosen)
{
    const struct
    {
        const char* control; // what <control> sets
        const char* good;    // more opcodes of the region that sounds
        const char* bad;     // the condition of the one that must not
        const char* reason;  // what the report counts it under
    } cases[] = {
        {"", "", "locc64=65", "sounds only with controller 64 at 65 or more"},
        {"set_cc64=127", "", "hicc64=63", "sounds only with controller 64 at 63 or less"},
        {"set_cc11=100", "locc11=100", "hicc11=99", "sounds only with controller 11 at 99 or less"},
        {"", "", "lohdcc1=0.5", "sounds only with controller 1 at 63.5 or more"},
        {"set_hdcc1=0.25", "", "locc1=40 hicc1=60", "sounds only with controller 1 at 40 to 60"},
        {"", "", "on_locc64=64 on_hicc64=127", "triggered by controller 64, not by notes"},
        {"", "", "on_lohdcc100=0 on_hihdcc100=1", "triggered by controller 100, not by notes"},
        {"", "", "lobend=1", "pitch bend"},
        {"", "", "hibend=-1", "pitch bend"},
        {"", "", "lochanaft=1", "channel aftertouch"},
        {"", "", "lopolyaft=10", "polyphonic aftertouch"},
        {"", "", "loprog=1", "program change"},
        {"", "", "lochan=2 hichan=16", "MIDI channel"},
        {"", "", "lobpm=121", "tempo"},
        {"", "", "hibpm=119", "tempo"},
        {"", "", "sw_down=c1", "keyswitch held down"},
        {"", "sw_up=c1", "sw_previous=59", "previous note"},
        {"sw_default=20", "sw_last=20", "sw_last=21", "keyswitch"},
        {"sw_default=20", "sw_lolast=10 sw_hilast=20", "sw_lolast=30 sw_hilast=40", "keyswitch"},
        {"", "", "end=-1", "end=-1 (the region plays nothing)"},
        {"", "", "offset=100 end=100", "end at or before the offset"},
        {"", "", "offset=100 end=50", "end at or before the offset"},
        {"", "", "amplitude=0", "level 0 at the controllers' defaults"},
        {"", "", "amplitude=0 amplitude_oncc20=100", "level 0 at the controllers' defaults"},
        {"", "", "volume=-144", "level 0 at the controllers' defaults"},
        {"", "", "xfin_locc1=64 xfin_hicc1=127", "crossfaded out at the defaults"},
        {"", "", "xfout_lovel=40 xfout_hivel=70", "crossfaded out at the defaults"},
        {"", "", "xfin_lokey=70 xfin_hikey=80", "crossfaded out at the defaults"},
        {"set_cc7=127", "", "xfout_locc7=0 xfout_hicc7=64", "crossfaded out at the defaults"},
        {"", "", "trigger=release", "release trigger"},
        {"", "", "trigger=release_key", "release trigger"},
        {"", "", "trigger=legato", "legato (plays only over a held note)"},
        {"", "trigger=first", "trigger=release", "release trigger"},
        {"", "", "seq_length=2 seq_position=2", "round robins"},
        {"", "", "lorand=0.5", "random layers"},
        {"", "", "lotimer=1", "conditions the importer cannot judge (lotimer)"},
        {"", "", "sample=gone.wav", "regions without a usable recording (sample not found)"},
        {"", "", "offset=999999",
         "regions without a usable recording (offset past the recording's end)"},
    };
    for (const auto& c : cases)
    {
        const auto good = juce::String("<region> sample=good.wav key=60 ") + c.good + "\n";
        const auto bad = juce::String("<region> sample=bad.wav key=60 volume=6 ") + c.bad + "\n";
        for (const bool badFirst : {false, true})
        {
            SCOPED_TRACE(juce::String(c.bad) + (badFirst ? ", written first" : ""));
            const auto result = plan("<control> " + juce::String(c.control) + "\n" +
                                     (badFirst ? bad + good : good + bad));
            EXPECT_EQ(slotFiles(result), "good.wav");
            EXPECT_EQ(result.silentAtRest.count(c.reason) + result.leftBehind.count(c.reason), 1u)
                << kinds(result.silentAtRest) << "; " << kinds(result.leftBehind);
        }
    }
}

TEST_F(SfzSounding, ThePedalGroupOfAPianoIsCountedUnderItsReason)
{
    juce::String text = "<control> default_path=./\n";
    text << "<group> locc64=65 volume=3\n";
    for (int key = 60; key < 64; ++key)
        text << "<region> sample=bad.wav key=" << key << "\n";
    text << "<group>\n";
    for (int key = 60; key < 64; ++key)
        text << "<region> sample=good.wav key=" << key << "\n";
    const auto result = plan(text);
    EXPECT_EQ(result.silentAtRest.at("sounds only with controller 64 at 65 or more"), 4);
    for (const auto& slot : result.slots)
        EXPECT_EQ(slot.region.file.getFileName(), "good.wav");
}

// Stacked sounds (a quiet noise layer, a room microphone) on the same key and velocities: the
// loudest at the defaults is the main sound, whichever is written first, and the report names the
// one left.
TEST_F(SfzSounding, AmongStackedRegionsTheLoudestAtTheDefaultsIsKept)
{
    const struct
    {
        const char* control;
        const char* good;
        const char* other;
    } cases[] = {
        {"", "volume=-3", "volume=-20"},
        {"", "", "amplitude=20"},
        // A room microphone the library's mixer default turns down: amplitude modulation
        // multiplies, 10 % times 90 % at the controller's full value.
        {"set_cc30=127", "", "amplitude=10 amplitude_oncc30=90 volume=6"},
        // The close microphone is the one the library's own mixer default raises.
        {"set_cc31=127", "volume_oncc31=6", "volume=3"},
        {"", "xfout_lovel=100 xfout_hivel=127", "xfout_lovel=0 xfout_hivel=100"},
    };
    for (const auto& c : cases)
        for (const bool otherFirst : {false, true})
        {
            SCOPED_TRACE(juce::String(c.other) + (otherFirst ? ", written first" : ""));
            const auto good = juce::String("<region> sample=good.wav key=60 ") + c.good + "\n";
            const auto other = juce::String("<region> sample=bad.wav key=60 ") + c.other + "\n";
            const auto result = plan("<control> " + juce::String(c.control) + "\n" +
                                     (otherFirst ? other + good : good + other));
            EXPECT_EQ(slotFiles(result), "good.wav");
            EXPECT_EQ(
                result.leftBehind.count("layered recordings (quieter, stacked on the kept ones)"),
                1u)
                << kinds(result.leftBehind);
            EXPECT_TRUE(result.notes.joinIntoString("\n").contains("/bad.wav under "))
                << result.notes.joinIntoString("\n");
        }
}

TEST_F(SfzSounding, LevelsAndTuningCountAtTheControllersDefaults)
{
    const auto half = 20 * std::log10(0.5);
    const struct
    {
        const char* control;
        const char* opcodes;
        double gainDb;
        double pitch;
    } cases[] = {
        {"set_cc7=127", "volume_oncc7=-12", -12, 0},
        {"set_cc7=127", "gain_cc7=-12", -12, 0},
        {"set_cc7=127", "gain_oncc7=-12 volume=2", -10, 0},
        // Players start volume at 100 when the file sets nothing.
        {"", "volume_oncc7=-12", -12 * 100.0 / 127.0, 0},
        // Amplitude modulation multiplies: 50 % of 50 %, not 50 % plus 50 %.
        {"set_cc20=127", "amplitude=50 amplitude_oncc20=50", 2 * half, 0},
        {"set_hdcc20=1", "amplitude=50 amplitude_cc20=50", 2 * half, 0},
        {"set_cc20=127", "amplitude_oncc20=50", half, 0},
        {"", "amplitude_oncc7=100", 20 * std::log10(100.0 / 127.0), 0},
        {"", "amplitude_oncc20=100", 0, 0}, // silent at rest: no slot (see below)
        // Curves: the bipolar curve 1 at the controller's centre gives nothing, at its top all;
        // a <curve> header's points, straight lines between them.
        {"set_cc41=63.5", "tune_cc41=1200 tune_curvecc41=1", 0, 0},
        {"set_cc41=127", "tune_cc41=1200 tune_curvecc41=1", 0, 12},
        {"set_cc41=0", "tune_cc41=1200 tune_curvecc41=1", 0, -12},
        {"set_hdcc41=0.5", "tune_cc41=1200 tune_curvecc41=1", 0, 0},
        {"set_cc41=32", "tune_cc41=1200 tune_curvecc41=7", 0, 6},
        {"set_cc42=64", "amplitude_oncc42=100 amplitude_curvecc42=7", half, 0},
        {"", "amplitude=50", half, 0},
        {"", "amplitude=50 group_amplitude=50", 2 * half, 0},
        {"set_cc1=127", "tune_oncc1=100", 0, 1},
        {"set_cc1=127", "pitch_oncc1=-50", 0, -0.5},
        {"", "pitch=50", 0, 0.5},
        {"", "transpose=12 tune=-50", 0, 11.5},
        // Velocity 80 lies half way through the fade out: equal power by default, else linear.
        {"", "xfout_lovel=64 xfout_hivel=96", 10 * std::log10(0.5), 0},
        {"", "xfout_lovel=64 xfout_hivel=96 xf_velcurve=gain", half, 0},
        {"set_hdcc1=0.5", "xfin_locc1=0 xfin_hicc1=127", 10 * std::log10(0.5), 0},
        {"set_hdcc1=0.5", "xfin_locc1=0 xfin_hicc1=127 xf_cccurve=gain", half, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.opcodes);
        // Curve 7 rises to 1 at 32 and stays there: v064 is 0.5 only for the level row.
        const auto curve = juce::String(c.control).contains("cc42")
                               ? "<curve> curve_index=7 v000=0 v064=0.5 v127=1\n"
                               : "<curve> curve_index=7 v000=0 v032=0.5 v127=1\n";
        const auto text = "<control> " + juce::String(c.control) +
                          "\n<region> sample=good.wav key=60 " + c.opcodes + "\n" + curve;
        if (juce::String(c.opcodes) == "amplitude_oncc20=100")
        {
            EXPECT_THROW(plan(text), nusk::import::SourceError);
            continue;
        }
        const auto result = plan(text);
        ASSERT_EQ(result.slots.size(), 1u);
        EXPECT_NEAR(result.slots[0].gainDb, c.gainDb, 1e-6);
        EXPECT_NEAR(result.slots[0].pitch, c.pitch, 1e-6);
    }
}

TEST_F(SfzSounding, PitchKeycenterSampleTakesTheRecordingsOwnRootAndSaysWhereThereIsNone)
{
    importtest::writeSmplTone(file("d4.wav"), 62, false);
    auto result = plan("<region> sample=d4.wav lokey=0 hikey=127 pitch_keycenter=sample\n");
    ASSERT_EQ(result.slots.size(), 1u);
    EXPECT_EQ(result.slots[0].root, 62);
    EXPECT_DOUBLE_EQ(result.slots[0].pitch, 0);
    EXPECT_TRUE(library.notes.joinIntoString("\n").contains("states its root as 62"))
        << library.notes.joinIntoString("\n");

    result = plan("<region> sample=good.wav lokey=0 hikey=127 pitch_keycenter=sample\n");
    ASSERT_EQ(result.slots.size(), 1u);
    EXPECT_EQ(result.slots[0].root, 60);
    EXPECT_TRUE(library.notes.joinIntoString("\n").contains("states no root"))
        << library.notes.joinIntoString("\n");
}

TEST_F(SfzSounding, ControlSetsWhatItNamesAndLeavesTheHeadersAboveStanding)
{
    writeTone(file("a/x.wav"), 262);
    writeTone(file("b/x.wav"), 262);
    const auto result = plan("<control> default_path=a/\n"
                             "<global> volume=-6\n"
                             "<group> tune=50\n"
                             "<control> default_path=b/ set_cc1=127\n"
                             "<region> sample=x.wav key=60 volume_oncc1=-3\n");
    ASSERT_EQ(result.slots.size(), 1u);
    EXPECT_EQ(result.slots[0].region.file, file("b/x.wav"));
    EXPECT_NEAR(result.slots[0].gainDb, -9, 1e-9);
    EXPECT_NEAR(result.slots[0].pitch, 0.5, 1e-9);
}

TEST_F(SfzSounding, ASamplePathInAnotherLetterCaseFindsTheFileWithANote)
{
    writeTone(file("Samples/Piano C4.wav"), 262);
    const auto result = plan("<region> sample=samples/PIANO c4.WAV key=60\n");
    ASSERT_EQ(result.slots.size(), 1u);
    EXPECT_EQ(result.slots[0].region.file, file("Samples/Piano C4.wav"));
    EXPECT_TRUE(library.notes.joinIntoString("\n").contains("another letter case"))
        << library.notes.joinIntoString("\n");
}

TEST_F(SfzSounding, NothingThatSoundsFromANoteIsAnErrorNamingWhy)
{
    for (const char* text :
         {"<region> sample=good.wav locc64=65\n", "<region> sample=gone.wav key=60\n"})
    {
        SCOPED_TRACE(text);
        EXPECT_THROW(plan(text), SourceError);
    }
}

} // namespace
} // namespace nusk::import
