// A folder of recordings: roots from file names, else from the recordings' own pitch.
#include "ImportFixture.h"

#include <readers/folder/FolderReader.h>

#include <gtest/gtest.h>

namespace nusk::import
{
namespace
{

using importtest::ScratchFolder;

TEST(FolderReader, ReadsRootsFromFileNames)
{
    const struct
    {
        const char* name;
        int root;
    } cases[] = {
        {"C4", 60},       {"Piano_C4", 60},    {"F#2", 42},     {"Db5", 73},   {"db5", 73},
        {"C0", 12},       {"G9", 127},         {"060", 60},     {"A_060", 60}, {"Violin A3 ff", 57},
        {"Bb1-soft", 34}, {"Strings_As2", 46}, {"Kick 01", -1}, {"Snare", -1}, {"B", -1},
        {"Take 200", -1}, {"Hit_C4_127", 60},  {"x 127", 127},  {"Db", -1},    {"H4", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.root, rootFromFileName(c.name)) << c.name;
}

TEST(FolderReader, HearsThePitchOfRecordingsWithoutANoteInTheirName)
{
    ScratchFolder scratch;
    // Off the equal-tempered grid by +13 and -17 cents, at two rates.
    importtest::writeTone(scratch.folder.getChildFile("flute.wav"), importtest::noteHz(67.13),
                          44100, 1.0);
    importtest::writeTone(scratch.folder.getChildFile("horn.wav"), importtest::noteHz(45 - 0.17),
                          48000, 1.0);
    importtest::writeTone(scratch.folder.getChildFile("Bell E5.wav"), importtest::noteHz(80), 48000,
                          0.5);
    std::vector<juce::String> lines;
    const auto library = readRecordingFolder(scratch.folder, [&lines](const juce::String& line)
                                             { lines.push_back(line); });
    ASSERT_EQ(3u, library.regions.size());
    EXPECT_EQ(2u, lines.size());
    const struct
    {
        const char* file;
        int root;
        double cents;
    } expected[] = {{"horn.wav", 45, -17}, {"flute.wav", 67, 13}, {"Bell E5.wav", 76, 0}};
    for (std::size_t i = 0; i < 3; ++i)
    {
        const auto& region = library.regions[i];
        EXPECT_EQ(juce::String(expected[i].file), region.file.getFileName());
        EXPECT_EQ(expected[i].root, region.root) << expected[i].file;
        // The pitch found within 20 cents, and the slot retuned by what it found.
        EXPECT_NEAR(-expected[i].cents / 100.0, region.pitchSemitones, 0.2) << expected[i].file;
    }
    // Each plays the keys nearest its root.
    EXPECT_EQ(0, library.regions[0].loKey);
    EXPECT_EQ(56, library.regions[0].hiKey);
    EXPECT_EQ(57, library.regions[1].loKey);
    EXPECT_EQ(71, library.regions[1].hiKey);
    EXPECT_EQ(127, library.regions[2].hiKey);
}

TEST(FolderReader, RecordingsWithoutPitchBecomePadsInFileNameOrder)
{
    ScratchFolder scratch;
    juce::Random random(7);
    std::vector<float> noise(4800);
    for (auto& value : noise)
        value = random.nextFloat() - 0.5f;
    for (const auto* name : {"b-snare.wav", "a-kick.wav", "c-hat.wav"})
        ASSERT_TRUE(nusk::test::writeWav(scratch.folder.getChildFile(name), 48000, {noise}, 16));
    importtest::writeText(scratch.folder.getChildFile("readme.txt"), "not a recording");

    const auto library = readRecordingFolder(scratch.folder);
    ASSERT_EQ(3u, library.regions.size());
    const char* names[] = {"a-kick.wav", "b-snare.wav", "c-hat.wav"};
    for (int i = 0; i < 3; ++i)
    {
        const auto& region = library.regions[static_cast<std::size_t>(i)];
        EXPECT_EQ(juce::String(names[i]), region.file.getFileName());
        EXPECT_EQ(36 + i, region.root);
        EXPECT_EQ(36 + i, region.loKey);
        EXPECT_EQ(36 + i, region.hiKey);
    }
}

TEST(FolderReader, AFolderWithoutRecordingsIsAnError)
{
    ScratchFolder scratch;
    importtest::writeText(scratch.folder.getChildFile("notes.txt"), "nothing here");
    EXPECT_THROW(readRecordingFolder(scratch.folder), SourceError);
}

} // namespace
} // namespace nusk::import
