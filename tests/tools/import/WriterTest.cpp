// The writer: every recording within the loader's rules, the folder complete or not there at all.
#include "ImportFixture.h"

#include <Check.h>
#include <write/Writer.h>

#include <gtest/gtest.h>

namespace nusk::import
{
namespace
{

using importtest::ScratchFolder;
using nusk::test::readWav;

PlannedSlot fileSlot(const juce::File& file, int root)
{
    PlannedSlot slot;
    slot.region.file = file;
    slot.region.place = {file, 0};
    slot.root = root;
    slot.name = file.getFileNameWithoutExtension();
    return slot;
}

WriteOptions options()
{
    WriteOptions written;
    written.name = "Test Strings";
    written.pluginCode = "Tstr";
    return written;
}

TEST(Writer, WritesACompleteFolderThatTheCheckerPasses)
{
    ScratchFolder scratch;
    const auto low = scratch.folder.getChildFile("source/low.wav");
    const auto high = scratch.folder.getChildFile("source/high.flac.wav");
    importtest::writeTone(low, importtest::noteHz(48), 44100, 0.5, 2, 16);
    importtest::writeTone(high, importtest::noteHz(72), 96000, 0.5, 1, 32);
    Library library;
    library.format = "SFZ";
    library.source = scratch.folder.getChildFile("source/strings.sfz");
    Plan plan;
    plan.slots = {fileSlot(low, 48), fileSlot(high, 72)};
    // Quiet enough that no chord of them needs the level rule's cut.
    plan.slots[0].gainDb = -12.04;
    plan.slots[1].gainDb = -12;
    plan.slots[1].pitch = 0.333;

    const auto target = scratch.folder.getChildFile("Strings");
    const auto written = writeInstrument(library, plan, target, options());
    ASSERT_EQ(2u, written.slots.size());
    const auto first = readWav(target.getChildFile("samples/000.wav"));
    EXPECT_EQ(44100, first.sampleRate);
    EXPECT_EQ(2, first.audio.getNumChannels());
    EXPECT_EQ(16, first.bits);
    // A float source keeps more than 16 bits.
    EXPECT_EQ(24, readWav(target.getChildFile("samples/001.wav")).bits);

    const auto manifest = juce::JSON::parse(target.getChildFile("instrument.json"));
    EXPECT_EQ(juce::String("keyboard"), manifest["playback"].toString());
    EXPECT_EQ(2, static_cast<int>(manifest["mappedSampleCount"]));
    EXPECT_DOUBLE_EQ(-12.0, static_cast<double>(manifest["samples"][0]["gain"]));
    EXPECT_DOUBLE_EQ(0.33, static_cast<double>(manifest["samples"][1]["pitch"]));
    EXPECT_EQ(72, static_cast<int>(manifest["samples"][1]["note"]));
    const auto identity = juce::JSON::parse(target.getChildFile("identity.json"));
    EXPECT_EQ(juce::String("Test Strings"), identity["name"].toString());
    EXPECT_EQ(juce::String("Tstr"), identity["pluginCode"].toString());
    // Every language names the instrument.
    const auto copy = juce::JSON::parse(target.getChildFile("copy.json"));
    for (const auto* route : {"es", "en", "ar"})
        EXPECT_TRUE(copy[route]["generated"].toString().startsWith("Test Strings")) << route;

    const auto report = check::checkInstrument(target);
    EXPECT_EQ(0, report.problemCount());
    for (const auto& finding : report.findings)
        EXPECT_FALSE(finding.problem) << finding.where << ": " << finding.message;
    // Nothing but the folder is left beside it.
    EXPECT_EQ(1, scratch.folder.getNumberOfChildFiles(juce::File::findDirectories, "*") - 1);
}

TEST(Writer, MendsWhatTheLoaderWouldRejectAndSaysSo)
{
    ScratchFolder scratch;
    const auto longFile = scratch.folder.getChildFile("long.wav");
    const auto surround = scratch.folder.getChildFile("surround.wav");
    importtest::writeTone(longFile, 220, 8000, 31.0, 1, 24);
    importtest::writeTone(surround, 330, 48000, 0.25, 4, 16);
    // Kits pad their lists with silent placeholders; this one is AIFF data under a WAV name.
    const auto placeholder = scratch.folder.getChildFile("empty.wav");
    {
        juce::AiffAudioFormat aiff;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            aiff.createWriterFor(placeholder.createOutputStream().release(), 44100, 1, 16, {}, 0));
        ASSERT_NE(nullptr, writer);
        juce::AudioBuffer<float> silence(1, 100);
        silence.clear();
        writer->writeFromAudioSampleBuffer(silence, 0, 100);
    }
    Library library;
    library.format = "folder";
    library.source = scratch.folder;
    Plan plan;
    plan.slots = {fileSlot(longFile, 57), fileSlot(placeholder, 60), fileSlot(surround, 64)};
    plan.slots[0].region.offset = 100;

    const auto target = scratch.folder.getChildFile("Mended");
    const auto written = writeInstrument(library, plan, target, options());
    const auto cut = readWav(target.getChildFile("samples/000.wav"));
    EXPECT_EQ(30 * 8000, cut.audio.getNumSamples());
    EXPECT_EQ(24, cut.bits);
    EXPECT_TRUE(written.slots[0].cut);
    // The cut ends in a fade: the last frame is silent, the frames before it are not cut off.
    EXPECT_EQ(0.0f, cut.audio.getSample(0, cut.audio.getNumSamples() - 1));
    EXPECT_GT(std::abs(cut.audio.getMagnitude(0, cut.audio.getNumSamples() - 400, 200)), 0.0f);
    EXPECT_EQ(2, readWav(target.getChildFile("samples/001.wav")).audio.getNumChannels());
    EXPECT_EQ(1, written.leftBehind.at("recordings cut short (with a fade)"));
    EXPECT_EQ(1, written.leftBehind.at("channels past the second"));
    EXPECT_EQ(1, written.leftBehind.at("silent recordings (placeholders)"));
    ASSERT_EQ(2u, written.plan.slots.size());
    EXPECT_EQ(64, written.plan.slots[1].root);
    EXPECT_EQ(2, juce::JSON::parse(target.getChildFile("instrument.json"))["samples"].size());
    EXPECT_EQ(0, check::checkInstrument(target).problemCount());
}

TEST(Writer, AFailureLeavesNoFolderAndAnOlderOneUntouched)
{
    ScratchFolder scratch;
    const auto good = scratch.folder.getChildFile("good.wav");
    importtest::writeTone(good, 440, 48000, 0.2);
    const auto missing = scratch.folder.getChildFile("gone.wav");
    const auto notAudio = scratch.folder.getChildFile("text.wav");
    importtest::writeText(notAudio, "not a recording");
    Library library;
    library.source = scratch.folder;

    const auto target = scratch.folder.getChildFile("Instrument");
    for (const auto& broken : {missing, notAudio})
    {
        SCOPED_TRACE(broken.getFileName().toStdString());
        Plan plan;
        plan.slots = {fileSlot(good, 69), fileSlot(broken, 70)};
        plan.slots[1].region.place = {scratch.folder.getChildFile("kit.sfz"), 12};
        try
        {
            writeInstrument(library, plan, target, options());
            ADD_FAILURE() << "no error";
        }
        catch (const SourceError& error)
        {
            EXPECT_EQ(12, error.place.line);
            EXPECT_TRUE(error.message.contains(broken.getFileName())) << error.message;
        }
        EXPECT_FALSE(target.exists());
    }

    // An older folder stays as it was when its replacement fails, and goes when it succeeds.
    importtest::writeText(target.getChildFile("instrument.json"), "{}");
    auto replacing = options();
    replacing.replace = true;
    Plan broken;
    broken.slots = {fileSlot(missing, 60)};
    EXPECT_THROW(writeInstrument(library, broken, target, replacing), SourceError);
    EXPECT_EQ(juce::String("{}"), target.getChildFile("instrument.json").loadFileAsString().trim());
    EXPECT_THROW(writeInstrument(library, broken, target, options()), std::runtime_error);
    Plan fine;
    fine.slots = {fileSlot(good, 69)};
    writeInstrument(library, fine, target, replacing);
    EXPECT_TRUE(target.getChildFile("samples/000.wav").existsAsFile());
    // good.wav, text.wav and the instrument: nothing hidden is left behind.
    EXPECT_EQ(3, scratch.folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"));
}

// direction=reverse: the recording is written back to front, its offset and end still counted in
// the file's own frames.
TEST(Writer, AReversedRegionIsWrittenBackToFront)
{
    ScratchFolder scratch;
    const auto source = scratch.folder.getChildFile("source/swell.wav");
    importtest::writeTone(source, 440, 48000, 0.5);
    const auto original = readWav(source);
    Library library;
    library.format = "SFZ";
    library.source = scratch.folder.getChildFile("source/swell.sfz");
    Plan plan;
    plan.slots = {fileSlot(source, 60)};
    plan.slots[0].region.reversed = true;
    plan.slots[0].region.offset = 1000;
    plan.slots[0].region.end = 9999;

    const auto target = scratch.folder.getChildFile("Swell");
    writeInstrument(library, plan, target, options());
    const auto written = readWav(target.getChildFile("samples/000.wav"));
    ASSERT_EQ(9000, written.audio.getNumSamples());
    for (int i : {0, 1, 4500, 8999})
        EXPECT_NEAR(written.audio.getSample(0, i), original.audio.getSample(0, 9999 - i), 1e-4)
            << i;
}

TEST(Writer, ThePluginCodeComesFromTheNameAndIsNotTaken)
{
    const struct
    {
        const char* name;
        juce::StringArray taken;
        const char* code;
    } cases[] = {
        {"Salty Grand Piano", {}, "Sgpa"},
        {"kit", {}, "Kitx"},
        {"Vorrel Kit", {"Vnsk", "Vkit"}, "Vkor"},
        {"Vorrel Kit", {"Vkor"}, "Vko0"},
        {"Élan 2", {}, "L2an"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(juce::String(c.code), derivePluginCode(juce::String::fromUTF8(c.name), c.taken))
            << c.name;
}

} // namespace
} // namespace nusk::import
