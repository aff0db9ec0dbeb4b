// A maker's whole round through the nusk command, on a library of two recordings the test writes:
// import, check, render the folder, build it with a .deb; then the library imported again into a
// new folder after the first is gone, and into a third beside the second, each built again. The
// instrument is named "Strings", the name a maker picks and binutils' command has: in a build tree
// where the test suite ran it is refused by nothing but a clash of its command. Runs on the build
// tree itself, alone (RESOURCE_LOCK nusk_build_tree), and leaves its list of instruments as it was.
#include "NuskRun.h"

#include <TestFiles.h>

#include <gtest/gtest.h>

namespace nusk::nusktest
{
namespace
{

using nusk::test::ScratchFolder;

const juce::File buildTree{NUSK_BUILD_PATH};

juce::String listedInstruments()
{
    for (const auto& line :
         juce::StringArray::fromLines(buildTree.getChildFile("CMakeCache.txt").loadFileAsString()))
        if (line.startsWith("NUSK_MORE_INSTRUMENTS:"))
            return line.fromFirstOccurrenceOf("=", false, false);
    return {};
}

// The folders of the tree's instruments, as nusk-instruments.tsv lists them.
juce::StringArray builtFolders()
{
    juce::StringArray folders;
    for (const auto& line : juce::StringArray::fromLines(
             buildTree.getChildFile("nusk-instruments.tsv").loadFileAsString()))
        if (line.isNotEmpty())
            folders.add(line.upToFirstOccurrenceOf("\t", false, false));
    return folders;
}

// Puts the tree's list back when the test ends, whatever it did to it.
struct KeptInstrumentList
{
    ~KeptInstrumentList()
    {
        run({NUSK_CMAKE_PATH, "-DNUSK_MORE_INSTRUMENTS=" + before, buildTree.getFullPathName()});
    }
    juce::String before = listedInstruments();
};

Run build(const juce::File& folder, const juce::StringArray& options = {})
{
    auto arguments = joined({"build", "--build-dir", buildTree.getFullPathName()}, options);
    arguments.add(folder.getFullPathName());
    return nusk(arguments, {}, 1200000);
}

TEST(NuskRoundTrip, FromTwoRecordingsToADebAndImportedAgainIntoNewFolders)
{
    const KeptInstrumentList kept;
    ScratchFolder scratch;
    const auto library = scratch.folder.getChildFile("library");
    writeTwoToneLibrary(library);

    const auto first = scratch.folder.getChildFile("first/strings");
    ASSERT_TRUE(first.getParentDirectory().createDirectory());
    const auto imported = nusk({"import", library.getFullPathName(), first.getFullPathName(),
                                "--name", "Strings", "--code", "Nrts"});
    ASSERT_EQ(0, imported.status) << imported.output;
    EXPECT_TRUE(first.getChildFile("samples/001.wav").existsAsFile()) << imported.output;

    const auto checked = nusk({"check", first.getFullPathName()});
    EXPECT_EQ(0, checked.status) << checked.output;
    EXPECT_TRUE(checked.output.contains("\"Strings\"")) << checked.output;

    const auto wav = scratch.folder.getChildFile("strings.wav");
    const auto rendered = nusk({"render", first.getFullPathName(), "--out", wav.getFullPathName()});
    ASSERT_EQ(0, rendered.status) << rendered.output;
    EXPECT_GT(nusk::test::readWav(wav).audio.getMagnitude(0, 48000), 0.01f);

    const auto packages = scratch.folder.getChildFile("packages");
    const auto packaged = build(first, {"--package", packages.getFullPathName()});
    ASSERT_EQ(0, packaged.status) << packaged.output;
    const auto debs = packages.findChildFiles(juce::File::findFiles, false, "vorrel-strings_*.deb");
    ASSERT_EQ(1, debs.size()) << packaged.output;
    const auto contents = run({"dpkg-deb", "-c", debs.getFirst().getFullPathName()});
    EXPECT_TRUE(contents.output.contains("./usr/lib/vst3/Strings.vst3/")) << contents.output;
    EXPECT_TRUE(contents.output.contains("./usr/bin/vorrel-strings")) << contents.output;

    // The first folder goes; the same library imported again under the same folder name elsewhere
    // replaces it in the tree, which no longer holds the first.
    ASSERT_TRUE(first.getParentDirectory().deleteRecursively());
    const auto second = scratch.folder.getChildFile("second/strings");
    ASSERT_TRUE(second.getParentDirectory().createDirectory());
    ASSERT_EQ(0, nusk({"import", library.getFullPathName(), second.getFullPathName(), "--name",
                       "Strings", "--code", "Nrts"})
                     .status);
    const auto rebuilt = build(second);
    ASSERT_EQ(0, rebuilt.status) << rebuilt.output;
    EXPECT_TRUE(rebuilt.output.contains("Replacing \"Strings\" of " + first.getFullPathName() +
                                        " (the folder is gone)"))
        << rebuilt.output;
    EXPECT_TRUE(builtFolders().contains(second.getFullPathName()));
    EXPECT_FALSE(builtFolders().contains(first.getFullPathName()));

    // Imported once more beside it, under another folder name: the same instrument (its name and
    // code), so the new folder takes the old one's place instead of being refused.
    const auto third = scratch.folder.getChildFile("third/strings-again");
    ASSERT_TRUE(third.getParentDirectory().createDirectory());
    ASSERT_EQ(0, nusk({"import", library.getFullPathName(), third.getFullPathName(), "--name",
                       "Strings", "--code", "Nrts"})
                     .status);
    const auto replaced = build(third);
    ASSERT_EQ(0, replaced.status) << replaced.output;
    const auto notices = juce::StringArray::fromLines(replaced.output);
    EXPECT_EQ(1,
              std::count_if(notices.begin(), notices.end(),
                            [](const juce::String& line) { return line.startsWith("Replacing "); }))
        << replaced.output;
    EXPECT_TRUE(replaced.output.contains("Replacing \"Strings\" of " + second.getFullPathName() +
                                         " in " + buildTree.getFullPathName() + " with " +
                                         third.getFullPathName() +
                                         ", an import of the same instrument"))
        << replaced.output;
    EXPECT_TRUE(builtFolders().contains(third.getFullPathName()));
    EXPECT_FALSE(builtFolders().contains(second.getFullPathName()));
}

} // namespace
} // namespace nusk::nusktest
