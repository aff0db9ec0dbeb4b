// The check tool on the whole-library extension: what each recording's entry gets wrong (a file
// missing or outside samples/, keys out of order or past 127, the limit), the keys and velocities
// no recording covers, the slot's count in the report and the coverage plot.
#include "CheckFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

using namespace nusk::tooltest;

namespace
{

juce::var recording(const juce::String& file, int root, juce::var keys, juce::var velocity = {})
{
    auto entry = juce::var(new juce::DynamicObject());
    entry.getDynamicObject()->setProperty("file", file);
    entry.getDynamicObject()->setProperty("root", root);
    if (!keys.isVoid())
        entry.getDynamicObject()->setProperty("keys", keys);
    if (!velocity.isVoid())
        entry.getDynamicObject()->setProperty("velocity", velocity);
    return entry;
}

juce::var range(int low, int high)
{
    return juce::Array<juce::var>{low, high};
}

juce::var manifestOf(const juce::Array<juce::var>& recordings)
{
    auto slot = juce::var(new juce::DynamicObject());
    slot.getDynamicObject()->setProperty("name", "Grand");
    slot.getDynamicObject()->setProperty("note", 60);
    slot.getDynamicObject()->setProperty("recordings", recordings);
    auto root = juce::var(new juce::DynamicObject());
    root.getDynamicObject()->setProperty("playback", "keyboard");
    root.getDynamicObject()->setProperty("language", "es");
    root.getDynamicObject()->setProperty("samples", juce::Array<juce::var>{slot});
    return root;
}

} // namespace

TEST(CheckLibrary, EachUnusableRecordingIsAProblemAndEachUncoveredKeyAndVelocityANote)
{
    const InstrumentFolder folder;
    folder.writeSample("grand/a.wav", 48000.0, {sine(4800, 261.6, 48000.0)});
    folder.writeJson(
        "instrument.json",
        manifestOf({recording("samples/grand/a.wav", 60, range(0, 127), range(1, 100)),
                    recording("samples/grand/a.wav", 60, range(0, 63), range(101, 127)),
                    recording("samples/grand/missing.wav", 60, range(0, 127)),
                    recording("samples/grand/a.wav", 60, range(70, 65)),
                    recording("samples/grand/a.wav", 60, range(120, 128)),
                    recording("samples/../../a.wav", 60, range(0, 127))}));
    const auto checked =
        check(folder.resources(),
              {"--plot",
               folder.resources().getParentDirectory().getChildFile("plots").getFullPathName()});
    SCOPED_TRACE(checked.findings());
    EXPECT_EQ(1, checked.status);
    EXPECT_EQ(1, checked.count("slot 0", "missing.wav) is missing"));
    EXPECT_EQ(1, checked.count("slot 0", "[70, 65] is out of order"));
    EXPECT_EQ(1, checked.count("slot 0", "[120, 128] lies outside the keys 0..127"));
    EXPECT_EQ(1, checked.count("slot 0", "must name a file under samples/"));
    // The loud layer stops at key 63: above it, velocities 101..127 sound nothing.
    EXPECT_EQ(1, checked.count("slot 0", "no recording sounds on keys 64-127 at velocities 101-127",
                               false));
    EXPECT_EQ(0, checked.count("slot 0", "samples/000.wav")) << "a library slot has no file";
    EXPECT_EQ(6, static_cast<int>(checked.slot(0)["recordings"]));
    EXPECT_EQ(2, static_cast<int>(checked.slot(0)["loadedRecordings"]));
    // Each loaded recording holds its mono float file once: 4 bytes a frame.
    EXPECT_EQ(2 * 4800 * 4, static_cast<int>(checked.report["instrument"]["heldBytes"]));

    const auto plot = juce::ImageFileFormat::loadFrom(
        folder.resources().getParentDirectory().getChildFile("plots").getChildFile("coverage.png"));
    ASSERT_TRUE(plot.isValid());
    EXPECT_GT(plot.getWidth(), 128 * 4);
}

TEST(CheckLibrary, RecordingsPastTheLimitAreAProblemAndAWholeCoverageHasNoNote)
{
    const InstrumentFolder folder;
    folder.writeSample("a.wav", 48000.0, {sine(480, 261.6, 48000.0)});
    juce::Array<juce::var> recordings;
    for (int i = 0; i < 4100; ++i)
        recordings.add(
            recording("samples/a.wav", 60, i == 0 ? juce::var(range(0, 127)) : juce::var()));
    folder.writeJson("instrument.json", manifestOf(recordings));
    const auto checked = check(folder.resources());
    SCOPED_TRACE(checked.findings());
    EXPECT_EQ(1, checked.count("instrument.json", "4 recordings are past the limit of 4096"));
    EXPECT_EQ(0, checked.count("slot 0", "no recording sounds", false));
    EXPECT_EQ(4096, static_cast<int>(checked.slot(0)["loadedRecordings"]));
    EXPECT_EQ(0, checked.count("samples/", "a.wav")) << "a recording's file is read";
}
