// What each format's library makes the instrument answer of the MIDI controllers, and the
// manifest key the writer makes of it: SFZ's bend range and level controllers, a SoundFont's
// default modulators, and level and pan alone for kits and folders.
#include "ImportFixture.h"

#include <readers/folder/FolderReader.h>
#include <readers/sfz/SfzReader.h>
#include <write/ControllerKeys.h>

#include <gtest/gtest.h>

using namespace nusk::import;

namespace
{

juce::String keyOf(const Library& library)
{
    return juce::JSON::toString(controllersKey(library.controllers), true);
}

} // namespace

TEST(ControllerAnswers, AnSfzBendsAsItWritesAndLevelsFromItsDefaults)
{
    struct Case
    {
        const char* name;
        const char* opcodes; // before the region
        const char* key;     // the manifest's "controllers", as one line of JSON
    };
    const Case cases[] = {
        {"nothing written: 200 cents, players' level and pan", "",
         R"({"pitchBend": true, "volume": true, "expression": true, "pan": true})"},
        {"an octave each way", "<global> bend_up=1200 bend_down=-1200",
         R"({"pitchBend": {"down": 12, "up": 12}, "volume": true, "expression": true, "pan": true})"},
        {"only up, in semitone steps", "<group> bend_up=700 bend_step=100",
         R"({"pitchBend": {"up": 7, "step": 100}, "volume": true, "expression": true, "pan": true})"},
        {"the first range of several", "<group> bend_up=400\n<group> bend_up=300",
         R"({"pitchBend": {"up": 4}, "volume": true, "expression": true, "pan": true})"},
        {"starting values from set_cc", "<control> set_cc7=90 set_cc11=64 set_hdcc10=0.25",
         R"({"pitchBend": true, "volume": {"default": 90}, "expression": {"default": 64},)"
         R"( "pan": {"default": 32}})"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        nusk::test::ScratchFolder scratch;
        nusk::importtest::writeTone(scratch.folder.getChildFile("a.wav"), 440);
        const auto sfz = scratch.folder.getChildFile("kit.sfz");
        nusk::importtest::writeText(sfz,
                                    juce::String(c.opcodes) + "\n<region> sample=a.wav key=69\n");
        const auto library = readSfz(sfz, scratch.folder);
        EXPECT_EQ(juce::JSON::toString(juce::JSON::parse(c.key), true), keyOf(library));
        EXPECT_EQ(0, library.ignored.count("opcode bend_up"));
    }
}

// The report names what the library maps to the level controllers; the engine pans by
// controller 10 itself, so pan_oncc10 is not left behind.
TEST(ControllerAnswers, AnSfzsLevelAndPanOpcodesAreNamedAndPanIsKept)
{
    nusk::test::ScratchFolder scratch;
    nusk::importtest::writeTone(scratch.folder.getChildFile("a.wav"), 440);
    const auto sfz = scratch.folder.getChildFile("kit.sfz");
    nusk::importtest::writeText(sfz, "<global> amplitude_oncc7=100 locc64=0\n"
                                     "<region> sample=a.wav key=69 pan_oncc10=100\n");
    const auto library = readSfz(sfz, scratch.folder);
    ASSERT_EQ(2, library.controllers.sources.size());
    EXPECT_TRUE(library.controllers.sources[1].contains("amplitude_oncc7, pan_oncc10"))
        << library.controllers.sources[1];
    EXPECT_FALSE(library.controllers.sources[1].contains("locc64"));
    ASSERT_EQ(1u, library.regions.size());
    EXPECT_EQ(0, library.regions[0].dropped.count("controllers"));
}

TEST(ControllerAnswers, AFolderAnswersLevelAndPanOnly)
{
    nusk::test::ScratchFolder scratch;
    nusk::importtest::writeTone(scratch.folder.getChildFile("flute C4.wav"),
                                nusk::importtest::noteHz(60));
    const auto library = readRecordingFolder(scratch.folder, {});
    EXPECT_EQ(juce::JSON::toString(
                  juce::JSON::parse(R"({"volume": true, "expression": true, "pan": true})"), true),
              keyOf(library));
}

TEST(ControllerAnswers, NothingAnsweredWritesNoKey)
{
    EXPECT_TRUE(controllersKey({}).isVoid());
}
