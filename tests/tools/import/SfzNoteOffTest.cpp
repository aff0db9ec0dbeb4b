// What an imported SFZ region does at note-off, as the written manifest says it: its release,
// its loop from the SFZ or from the recording's own smpl chunk, and why a loop is not kept.
#include "ImportFixture.h"

#include <plan/Plan.h>
#include <readers/sfz/SfzReader.h>
#include <write/Writer.h>

#include <gtest/gtest.h>

namespace nusk::import
{
namespace
{

using importtest::ScratchFolder;

class SfzNoteOff : public ::testing::Test
{
protected:
    ScratchFolder scratch;

    void SetUp() override
    {
        importtest::writeTone(file("plain.wav"), 262);           // 24000 frames, no loop of its own
        importtest::writeSmplTone(file("looped.wav"), -1, true); // 9600 frames
    }

    juce::File file(const juce::String& path) const { return scratch.folder.getChildFile(path); }

    // Imports the text and returns the first slot's manifest entry.
    juce::var import(const juce::String& text)
    {
        importtest::writeText(file("inst.sfz"), text);
        library = readSfz(file("inst.sfz"), scratch.folder);
        plan = planInstrument(library, defaultVelocity);
        WriteOptions options;
        options.name = "Loops";
        options.pluginCode = "Loop";
        options.replace = true;
        written = writeInstrument(library, plan, file("out"), options);
        return juce::JSON::parse(file("out/instrument.json"))["samples"][0];
    }

    Library library;
    Plan plan;
    Written written;
};

TEST_F(SfzNoteOff, EachRegionGetsItsReleaseAndLoopOrSaysWhyNot)
{
    const struct
    {
        const char* sfz;
        double release; // below 0: one-shot, no key written
        const char* mode;
        int loopStart, loopEnd;
        const char* leftOut;
    } rows[] = {
        // The recording's own loop, continuous by default; its end frame is played.
        {"<region> key=60 sample=looped.wav", 0.001, "continuous", 1000, 5001, ""},
        {"<region> key=60 sample=looped.wav loop_mode=one_shot ampeg_release=2", -1, "", 0, 0, ""},
        {"<region> key=60 sample=looped.wav loop_mode=no_loop ampeg_release=0.4", 0.4, "", 0, 0,
         ""},
        {"<region> key=60 sample=looped.wav loop_mode=loop_sustain", 0.001, "sustain", 1000, 5001,
         ""},
        // The SFZ's frames override the file's, loop_end inclusive.
        {"<region> key=60 sample=looped.wav loop_start=200 loop_end=3999", 0.001, "continuous", 200,
         4000, ""},
        {"<region> key=60 sample=plain.wav loopmode=loop_continuous loopstart=10 loopend=900",
         0.001, "continuous", 10, 901, ""},
        // Without a mode a recording without a loop of its own does not loop.
        {"<region> key=60 sample=plain.wav loop_start=10 loop_end=900", 0.001, "", 0, 0, ""},
        {"<region> key=60 sample=plain.wav loop_mode=loop_sustain", 0.001, "sustain", 0, 24000, ""},
        // The written recording starts at the offset, and ends at `end`.
        {"<region> key=60 sample=looped.wav offset=500", 0.001, "continuous", 500, 4501, ""},
        {"<region> key=60 sample=looped.wav offset=2000", 0.001, "", 0, 0,
         "loops starting before the region's offset"},
        {"<region> key=60 sample=looped.wav loop_start=4000 loop_end=2000", 0.001, "", 0, 0,
         "loops that end before they start"},
        {"<region> key=60 sample=looped.wav end=3000", 0.001, "", 0, 0,
         "loops past the written recording's end"},
        {"<region> key=60 sample=plain.wav loop_mode=loop_continuous loop_start=10 "
         "loop_end=99999",
         0.001, "", 0, 0, "loops past the written recording's end"},
        // Controller-driven release at the library's defaults: set_cc, else 0.
        {"<control> set_cc74=127\n<region> key=60 sample=plain.wav ampeg_release=0.2 "
         "ampeg_release_oncc74=1.5",
         1.7, "", 0, 0, ""},
        {"<region> key=60 sample=plain.wav ampeg_release=0.2 ampeg_releasecc74=1.5", 0.2, "", 0, 0,
         ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.sfz);
        const auto entry = import(row.sfz);
        ASSERT_TRUE(entry.isObject());
        if (row.release < 0)
            EXPECT_FALSE(entry.hasProperty("release"));
        else
            EXPECT_NEAR(static_cast<double>(entry["release"]), row.release, 1e-9);
        EXPECT_EQ(entry["loopMode"].toString(), juce::String(row.mode));
        if (*row.mode != 0)
        {
            ASSERT_EQ(entry["loop"].size(), 2);
            EXPECT_EQ(static_cast<int>(entry["loop"][0]), row.loopStart);
            EXPECT_EQ(static_cast<int>(entry["loop"][1]), row.loopEnd);
        }
        else
            EXPECT_FALSE(entry.hasProperty("loop"));
        const juce::String leftOut = row.leftOut;
        EXPECT_EQ(written.leftBehind.count(leftOut), leftOut.isEmpty() ? 0u : 1u);
        EXPECT_EQ(written.slots[0].noteOff.loopLeftOut, leftOut);
    }
}

TEST_F(SfzNoteOff, ReleaseTriggeredRegionsAreNotKeptAndAreCountedApart)
{
    const auto entry = import("<region> key=60 sample=plain.wav\n"
                              "<region> key=60 sample=looped.wav trigger=release volume=6\n");
    EXPECT_EQ(plan.slots.size(), 1u);
    EXPECT_EQ(plan.slots[0].region.file, file("plain.wav"));
    EXPECT_EQ(plan.silentAtRest.at("release trigger"), 1);
    EXPECT_EQ(entry["release"], juce::var(0.001));
}

} // namespace
} // namespace nusk::import
