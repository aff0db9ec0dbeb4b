// scripts/build-instrument.sh on folders it must refuse: it stops with one message before it
// builds, installs or packages anything, and leaves the build tree's list of instruments alone.
#include "PackagingRun.h"

#include <TestFiles.h>

#include <gtest/gtest.h>

namespace nusk::packagingtest
{
namespace
{

using nusk::test::ScratchFolder;

juce::String cachedInstruments()
{
    for (const auto& line : juce::StringArray::fromLines(
             juce::File{NUSK_BUILD_PATH}.getChildFile("CMakeCache.txt").loadFileAsString()))
        if (line.startsWith("NUSK_MORE_INSTRUMENTS:"))
            return line;
    return {};
}

TEST(BuildInstrument, RefusesABrokenFolderBeforeBuildingAnything)
{
    const juce::String manifest =
        R"({ "playback": "keyboard", "version": "1.0", "samples": [ { "name": "A" } ] })";
    const struct
    {
        const char* what;
        juce::String identity, manifest;
        juce::StringArray options;
        juce::String message;
    } cases[] = {
        {"no manifest",
         R"({ "name": "Refused", "pluginCode": "Rfsd" })",
         {},
         {},
         "holds no instrument.json"},
        {"an unusable identity",
         R"({ "name": "Refused", "pluginCode": "Refused" })",
         manifest,
         {},
         R"("pluginCode" must be four ASCII letters or digits: "Refused")"},
        {"the name of an instrument the build has",
         R"({ "name": ")" NUSK_FIXTURE_NAME R"(", "pluginCode": "Rfsd" })",
         manifest,
         {},
         "already builds an instrument named \"" NUSK_FIXTURE_NAME "\""},
        {"the code of an instrument the build has",
         R"({ "name": "Refused", "pluginCode": "Npkf" })",
         manifest,
         {},
         "already uses the plug-in code 'Npkf'"},
        // The manifest names a recording that is not there: a problem the checker reports.
        {"a problem, with --strict",
         R"({ "name": "Refused", "pluginCode": "Rfsd" })",
         manifest,
         {"--strict"},
         "the checker found problems"},
    };

    const auto instrumentsBefore = cachedInstruments();
    const auto listBefore =
        juce::File{NUSK_BUILD_PATH}.getChildFile("nusk-instruments.tsv").loadFileAsString();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        const auto folder = scratch.folder.getChildFile("refused");
        ASSERT_TRUE(folder.createDirectory());
        ASSERT_TRUE(folder.getChildFile("identity.json").replaceWithText(c.identity));
        if (c.manifest.isNotEmpty())
        {
            ASSERT_TRUE(folder.getChildFile("instrument.json").replaceWithText(c.manifest));
        }
        const auto home = scratch.folder.getChildFile("home");
        const auto packages = scratch.folder.getChildFile("packages");
        ASSERT_TRUE(home.createDirectory());

        auto options = c.options;
        options.addArray({"--install", "--package", packages.getFullPathName()});
        const auto refused = buildInstrument(options, folder, {"HOME=" + home.getFullPathName()});
        EXPECT_EQ(refused.status, 1) << refused.output;
        EXPECT_TRUE(refused.output.contains("build-instrument: ")) << refused.output;
        EXPECT_TRUE(refused.output.contains(c.message)) << refused.output;
        EXPECT_FALSE(refused.output.contains("== Building")) << refused.output;
        EXPECT_FALSE(packages.exists());
        EXPECT_TRUE(listTree(home).isEmpty());
    }
    EXPECT_EQ(cachedInstruments(), instrumentsBefore);
    EXPECT_EQ(juce::File{NUSK_BUILD_PATH}.getChildFile("nusk-instruments.tsv").loadFileAsString(),
              listBefore);
}

TEST(BuildInstrument, BadUsageSaysHow)
{
    for (const auto& arguments :
         {juce::StringArray{"--package"}, juce::StringArray{"--frobnicate", "x"},
          juce::StringArray{"a", "b"}, juce::StringArray{"--maintainer", "nobody", "x"}})
    {
        juce::StringArray command{"bash", NUSK_SOURCE_PATH "/scripts/build-instrument.sh"};
        command.addArray(arguments);
        const auto refused = run(command);
        EXPECT_EQ(refused.status, 2) << arguments.joinIntoString(" ") << "\n" << refused.output;
        EXPECT_TRUE(refused.output.contains("usage: scripts/build-instrument.sh"))
            << refused.output;
    }
}

} // namespace
} // namespace nusk::packagingtest
