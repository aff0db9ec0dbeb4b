// `nusk build` on folders it must refuse, for what they hold or for names that would
// clash with what the system has: it stops with one message before it builds, installs or packages
// anything, and leaves the home folder and the build tree's list of instruments alone.
#include "PackagingRun.h"

#include <TestFiles.h>

#include <gtest/gtest.h>

#include <unistd.h>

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

// Each name case is refused before the checker runs, and names the option to pick another name.
// Every case runs with a scratch home folder and a scratch folder first on PATH.
TEST(BuildInstrument, RefusesABrokenFolderOrAClashingNameBeforeBuildingAnything)
{
    const juce::String manifest =
        R"({ "playback": "keyboard", "version": "1.0", "samples": [ { "name": "A" } ] })";
    const auto named = [](const juce::String& name, const juce::String& more = {})
    { return R"({ "name": ")" + name + R"(", "pluginCode": "Rfsd")" + more + " }"; };
    const juce::String renameHint = R"(pick another name for it: "packageName" in )";
    const struct
    {
        const char* what;
        juce::String identity, manifest;
        juce::StringArray options;
        juce::String message;
        bool isNameClash = false;
        juce::String onPath = {}, inHome = {};
    } cases[] = {
        {"no manifest", named("Refused"), {}, {}, "holds no instrument.json"},
        {"an unusable identity",
         R"({ "name": "Refused", "pluginCode": "Refused" })",
         manifest,
         {},
         R"("pluginCode" must be four ASCII letters or digits: "Refused")"},
        {"the name of an instrument the build has",
         named(NUSK_FIXTURE_NAME),
         manifest,
         {},
         "already builds an instrument named \"" NUSK_FIXTURE_NAME "\""},
        {"the code of an instrument the build has",
         R"({ "name": "Refused", "pluginCode": "Npkf" })",
         manifest,
         {},
         "already uses the plug-in code 'Npkf'"},
        {"the package name of an instrument the build has",
         named("Other Strings", R"(, "packageName": ")" + fixturePackage + "\""),
         manifest,
         {},
         "would both install the command and package " + fixturePackage},
        // The manifest names a recording that is not there: a problem the checker reports.
        {"a problem, with --strict",
         named("Refused"),
         manifest,
         {"--strict"},
         "the checker found problems"},
        {"a system command",
         named("Strings", R"(, "packageName": "strings")"),
         manifest,
         {},
         "strings is already a command: /usr/bin/strings is another program",
         true},
        {"a program later on PATH",
         named("Tower Bells"),
         manifest,
         {},
         "vorrel-tower-bells is already a command: ",
         true,
         "vorrel-tower-bells"},
        {"a program of the user's in ~/.local/bin",
         named("Tower Bells"),
         manifest,
         {},
         R"(/.local/bin/vorrel-tower-bells is already there and is not "Tower Bells")",
         true,
         {},
         ".local/bin/vorrel-tower-bells"},
        {"an installed package",
         named("Base", R"(, "packageName": "base-files")"),
         manifest,
         {},
         "the package base-files is already installed (",
         true},
        {"a file another package installs",
         named("Release", R"(, "packageName": "os-release")"),
         manifest,
         {},
         "/usr/lib/os-release belongs to the installed package base-files",
         true},
        {"a name against Debian's rules",
         named("Strings", R"(, "packageName": "Strings_2")"),
         manifest,
         {},
         R"("packageName" must be a Debian package name)"},
        {"a name without an ASCII letter",
         named("Струны"),
         manifest,
         {},
         "has no ASCII letter or digit to make a package and command name of",
         true},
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
        const auto bin = scratch.folder.getChildFile("bin");
        const auto packages = scratch.folder.getChildFile("packages");
        ASSERT_TRUE(home.createDirectory());
        ASSERT_TRUE(bin.createDirectory());
        for (const auto& program :
             {c.onPath.isEmpty() ? juce::File{} : bin.getChildFile(c.onPath),
              c.inHome.isEmpty() ? juce::File{} : home.getChildFile(c.inHome)})
        {
            if (program != juce::File{})
            {
                ASSERT_TRUE(program.getParentDirectory().createDirectory());
                ASSERT_TRUE(program.replaceWithText("#!/bin/sh\necho mine\n", false, false, "\n"));
                ASSERT_TRUE(program.setExecutePermission(true));
            }
        }
        const auto homeBefore = listTree(home);

        auto options = c.options;
        options.addArray({"--install", "--package", packages.getFullPathName()});
        const auto refused =
            buildInstrument(options, folder,
                            {"HOME=" + home.getFullPathName(),
                             "PATH=" + bin.getFullPathName() + ":/usr/local/bin:/usr/bin:/bin"});
        EXPECT_EQ(refused.status, 1) << refused.output;
        EXPECT_TRUE(refused.output.contains("nusk build: ")) << refused.output;
        EXPECT_TRUE(refused.output.contains(c.message)) << refused.output;
        EXPECT_FALSE(refused.output.contains("== Building")) << refused.output;
        if (c.isNameClash)
        {
            EXPECT_TRUE(refused.output.contains(renameHint + folder.getFullPathName()))
                << refused.output;
            EXPECT_FALSE(refused.output.contains("== Checking")) << refused.output;
        }
        EXPECT_FALSE(packages.exists());
        EXPECT_EQ(listTree(home), homeBefore);
        if (c.inHome.isNotEmpty())
        {
            EXPECT_EQ(home.getChildFile(c.inHome).loadFileAsString(), "#!/bin/sh\necho mine\n");
        }
    }
    EXPECT_EQ(cachedInstruments(), instrumentsBefore);
    EXPECT_EQ(juce::File{NUSK_BUILD_PATH}.getChildFile("nusk-instruments.tsv").loadFileAsString(),
              listBefore);
}

// With the fixture's .deb in a dpkg database (a scratch one, through DPKG_ADMINDIR), packaging the
// fixture again is an upgrade, while another instrument asking for the same package name is
// refused.
TEST(BuildInstrument, PackagesAgainOverItsOwnInstalledPackageButNotOverAnotherInstruments)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "dpkg installs into a scratch root only as root";
    }
    ScratchFolder scratch;
    const auto root = scratch.folder.getChildFile("root");
    const auto database = root.getChildFile("var/lib/dpkg");
    ASSERT_TRUE(database.getChildFile("info").createDirectory());
    ASSERT_TRUE(database.getChildFile("updates").createDirectory());
    ASSERT_TRUE(database.getChildFile("status").create());
    const auto installed = run({"dpkg", "--root=" + root.getFullPathName(), "--force-depends",
                                "--no-triggers", "-i", fixtureDeb().getFullPathName()});
    ASSERT_EQ(installed.status, 0) << installed.output;
    const juce::StringArray environment{"DPKG_ADMINDIR=" + database.getFullPathName(),
                                        "HOME=" + scratch.folder.getFullPathName()};

    const auto other = scratch.folder.getChildFile("other");
    ASSERT_TRUE(other.createDirectory());
    ASSERT_TRUE(other.getChildFile("instrument.json").replaceWithText(R"({ "samples": [] })"));
    ASSERT_TRUE(other.getChildFile("identity.json")
                    .replaceWithText(R"({ "name": "Other Strings", "pluginCode": "Rfsd", )"
                                     R"("packageName": ")" +
                                     fixturePackage + "\" }"));
    const auto refused =
        buildInstrument({"--package", scratch.folder.getChildFile("refused").getFullPathName()},
                        other, environment);
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_TRUE(refused.output.contains("the package " + fixturePackage +
                                        " is already installed (2.1+beta, installed) and is not "
                                        "\"Other Strings\""))
        << refused.output;

    const auto packages = scratch.folder.getChildFile("packages");
    const auto again = buildInstrument({"--package", packages.getFullPathName()},
                                       juce::File{NUSK_FIXTURE_PATH}, environment);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(onlyFile(packages, fixturePackage + "_*.deb").existsAsFile()) << again.output;
}

// The old command is `nusk build` under another name: its arguments reach the same parser. It
// builds the nusk command in the clone's own build tree first, so it runs only from that tree.
TEST(BuildInstrument, TheOldCommandIsNuskBuild)
{
    if (juce::File{NUSK_BUILD_PATH} != juce::File{NUSK_SOURCE_PATH}.getChildFile("build"))
    {
        GTEST_SKIP() << "scripts/build-instrument.sh builds and runs the nusk of "
                     << NUSK_SOURCE_PATH << "/build, not of this build tree";
    }
    for (const auto& arguments :
         {juce::StringArray{"--package"}, juce::StringArray{"--frobnicate", "x"},
          juce::StringArray{"a", "b"}, juce::StringArray{"--maintainer", "nobody", "x"}})
    {
        juce::StringArray command{"bash", NUSK_SOURCE_PATH "/scripts/build-instrument.sh"};
        command.addArray(arguments);
        const auto refused = run(command);
        EXPECT_EQ(refused.status, 2) << arguments.joinIntoString(" ") << "\n" << refused.output;
        EXPECT_TRUE(refused.output.contains("Try 'nusk build --help'")) << refused.output;
    }
    const auto help = run({"bash", NUSK_SOURCE_PATH "/scripts/build-instrument.sh", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.output.startsWith("usage: nusk build [options] FOLDER")) << help.output;
}

} // namespace
} // namespace nusk::packagingtest
