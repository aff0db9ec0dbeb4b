// nusk installed as scripts/install.sh installs it (scripts/install-nusk.sh), into a scratch home
// folder: the command and its manual page found by name, a run through the installed copy, and the
// refusal to hide another program named nusk. And no command or package of the system has the name.
#include "NuskRun.h"

#include <TestFiles.h>

#include <gtest/gtest.h>

namespace nusk::nusktest
{
namespace
{

using nusk::test::ScratchFolder;

const juce::String systemPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

struct ScratchHome
{
    ScratchHome()
    {
        home.createDirectory();
        others.createDirectory();
    }

    // `others` stands for the rest of PATH after ~/.local/bin, as Debian's ~/.profile orders it.
    juce::StringArray environment() const
    {
        return {"HOME=" + home.getFullPathName(), "PATH=" + bin().getFullPathName() + ":" +
                                                      others.getFullPathName() + ":" + systemPath};
    }
    // As scripts/install.sh runs it: the build tree named relative to the current folder.
    Run install() const
    {
        const juce::File build{NUSK_BUILD_PATH};
        return run({"sh", "-c", "cd \"$0\" && bash \"$1\" \"$2\"",
                    build.getParentDirectory().getFullPathName(),
                    NUSK_SOURCE_PATH "/scripts/install-nusk.sh", build.getFileName()},
                   environment());
    }
    juce::File bin() const { return home.getChildFile(".local/bin"); }

    ScratchFolder scratch;
    juce::File home = scratch.folder.getChildFile("home");
    juce::File others = scratch.folder.getChildFile("others");
};

TEST(NuskInstall, TheInstalledCommandAndItsManualPageAreFoundByName)
{
    ScratchHome scratch;
    const auto installed = scratch.install();
    ASSERT_EQ(0, installed.status) << installed.output;
    EXPECT_EQ(scratch.bin().getChildFile("nusk").getLinkedTarget(), juce::File{NUSK_CLI_PATH});

    // By name, as a shell finds it, through the installed copy.
    const auto help = run({"sh", "-c", "nusk check --help"}, scratch.environment());
    EXPECT_EQ(0, help.status) << help.output;
    EXPECT_TRUE(help.output.startsWith("usage: nusk check")) << help.output;
    const auto refused = run({"sh", "-c", "nusk render --bits 8 x"}, scratch.environment());
    EXPECT_EQ(2, refused.status) << refused.output;
    EXPECT_TRUE(refused.output.contains("Try 'nusk render --help'")) << refused.output;

    // The build steps run this very command as the checker, also when a shell found it by name.
    const auto folder = scratch.scratch.folder.getChildFile("unchecked");
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(folder.getChildFile("instrument.json").replaceWithText(R"({ "samples": [] })"));
    const auto strict =
        run({"sh", "-c", "cd \"$0\" && nusk build --strict --build-dir \"$1\" unchecked",
             scratch.scratch.folder.getFullPathName(), NUSK_BUILD_PATH},
            scratch.environment());
    EXPECT_EQ(1, strict.status) << strict.output;
    EXPECT_TRUE(strict.output.contains("== Checking " + folder.getFullPathName())) << strict.output;
    EXPECT_TRUE(strict.output.contains("stopped: the checker found problems")) << strict.output;

    // man finds the page through PATH: ~/.local/bin maps to ~/.local/share/man.
    const auto page = run({"man", "-w", "nusk"}, scratch.environment());
    EXPECT_EQ(0, page.status) << page.output;
    EXPECT_EQ(page.output.trim(),
              scratch.home.getChildFile(".local/share/man/man1/nusk.1").getFullPathName());
    const auto text = run({"man", "-P", "cat", "nusk"}, scratch.environment());
    for (const auto* section :
         {"NUSK IMPORT", "NUSK CHECK", "NUSK RENDER", "NUSK BUILD", "NUSK NEW"})
        EXPECT_TRUE(text.output.contains(section)) << section;

    // Installing again over its own link is an upgrade.
    const auto again = scratch.install();
    EXPECT_EQ(0, again.status) << again.output;
}

TEST(NuskInstall, RefusesToHideAnotherProgramNamedNusk)
{
    for (const auto* where : {"others", "home"})
    {
        SCOPED_TRACE(where);
        ScratchHome scratch;
        const auto theirs = juce::String(where) == "others" ? scratch.others.getChildFile("nusk")
                                                            : scratch.bin().getChildFile("nusk");
        ASSERT_TRUE(theirs.getParentDirectory().createDirectory());
        ASSERT_TRUE(theirs.replaceWithText("#!/bin/sh\necho theirs\n", false, false, "\n"));
        ASSERT_TRUE(theirs.setExecutePermission(true));
        const auto refused = scratch.install();
        EXPECT_EQ(1, refused.status) << refused.output;
        EXPECT_TRUE(refused.output.contains(
            juce::String(where) == "others"
                ? "nusk is already a command: " + theirs.getFullPathName() + " is another program"
                : theirs.getFullPathName() + " is already there"))
            << refused.output;
        EXPECT_EQ(theirs.loadFileAsString(), "#!/bin/sh\necho theirs\n");
        EXPECT_FALSE(scratch.home.getChildFile(".local/share/man/man1/nusk.1").exists());
    }
}

// A clone moved or deleted leaves its link behind: installing from another clone replaces it.
TEST(NuskInstall, ReplacesTheLinkOfAnEarlierCloneThatIsGone)
{
    ScratchHome scratch;
    ASSERT_TRUE(scratch.bin().createDirectory());
    const auto link = scratch.bin().getChildFile("nusk");
    const auto gone = scratch.scratch.folder.getChildFile("gone-clone/build/tools/nusk/nusk");
    ASSERT_TRUE(gone.createSymbolicLink(link, true));
    const auto installed = scratch.install();
    ASSERT_EQ(0, installed.status) << installed.output;
    EXPECT_EQ(link.getLinkedTarget(), juce::File{NUSK_CLI_PATH});
}

// What the installer judges for every command it installs, asked of the system itself: no program
// on the system's PATH, and no file of an installed package, has the name.
TEST(NuskInstall, NoCommandOrPackageOfTheSystemIsNamedNusk)
{
    const auto found = run({"sh", "-c", "command -v nusk"}, {"PATH=" + systemPath + ":/usr/games"});
    EXPECT_NE(0, found.status) << found.output;
    const auto owners = run({"dpkg-query", "-S", "/usr/bin/nusk", "/bin/nusk", "/usr/sbin/nusk",
                             "/sbin/nusk", "/usr/games/nusk", "/usr/share/man/man1/nusk.1.gz"});
    EXPECT_NE(0, owners.status) << owners.output;
    EXPECT_TRUE(owners.output.contains("no path found matching pattern")) << owners.output;
    const auto package = run({"dpkg-query", "-W", "-f=${db:Status-Status}", "nusk"});
    EXPECT_TRUE(package.status != 0 || package.output.trim() == "not-installed") << package.output;
}

} // namespace
} // namespace nusk::nusktest
