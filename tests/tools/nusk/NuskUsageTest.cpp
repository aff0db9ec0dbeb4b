// The nusk command as a maker types it: every subcommand's help, and bad arguments refused with one
// line that names the fault and a pointer to --help. The old commands are the same parser.
#include "NuskRun.h"

#include <TestFiles.h>

#include <gtest/gtest.h>

namespace nusk::nusktest
{
namespace
{

using nusk::test::ScratchFolder;

TEST(NuskUsage, EverySubcommandAndOldCommandPrintsItsUsage)
{
    const struct
    {
        juce::StringArray command;
        const char* starts;
        const char* holds;
    } cases[] = {
        {{NUSK_CLI_PATH, "--help"}, "usage: nusk SUBCOMMAND", "new FOLDER"},
        {{NUSK_CLI_PATH, "-h"}, "usage: nusk SUBCOMMAND", "--version"},
        {{NUSK_CLI_PATH, "import", "--help"},
         "usage: nusk import [options] SOURCE FOLDER",
         "--round-robins N"},
        {{NUSK_CLI_PATH, "check", "--help"},
         "usage: nusk check [--json] [--plot DIR]",
         "--plot DIR"},
        {{NUSK_CLI_PATH, "render", "--help"},
         "usage: nusk render [options] FOLDER|BUNDLE",
         "--snapshot FILE.png"},
        {{NUSK_CLI_PATH, "build", "--help"}, "usage: nusk build [options] FOLDER", "--maintainer"},
        {{NUSK_CLI_PATH, "new", "-h"}, "usage: nusk new FOLDER", "README.md"},
        // Help wins over whatever else is on the line, as it always did.
        {{NUSK_CLI_PATH, "import", "x", "--help"}, "usage: nusk import", "--force"},
        {{NUSK_IMPORT_PATH, "--help"}, "usage: import [options] SOURCE FOLDER", "--preset"},
        {{NUSK_CHECK_PATH, "--help"}, "usage: check [--json]", "--json"},
        {{NUSK_RENDER_PATH, "--help"}, "usage: render [options] [MIDI-FILE]", "--bundle PATH"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.command.joinIntoString(" "));
        const auto help = run(c.command);
        EXPECT_EQ(0, help.status) << help.output;
        EXPECT_TRUE(help.output.startsWith(c.starts)) << help.output;
        EXPECT_TRUE(help.output.contains(c.holds)) << help.output;
    }
    const auto version = nusk({"--version"});
    EXPECT_EQ(0, version.status);
    EXPECT_TRUE(version.output.startsWith("nusk " NUSK_VERSION)) << version.output;
}

TEST(NuskUsage, BadArgumentsGetOneLineAndAPointerToHelp)
{
    ScratchFolder scratch;
    const auto aFile = scratch.folder.getChildFile("file.txt");
    ASSERT_TRUE(aFile.replaceWithText("x"));
    const auto file = aFile.getFullPathName();
    const auto folder = scratch.folder.getFullPathName();
    const struct
    {
        juce::StringArray arguments;
        const char* program; // as the message and the pointer name it
        const char* message;
    } cases[] = {
        {{}, "nusk", "a subcommand is needed: import, check, render, build or new"},
        {{"frobnicate"}, "nusk", "unknown subcommand or argument frobnicate"},
        {{"--jsn"}, "nusk", "unknown subcommand or argument --jsn"},
        {{"import", folder}, "nusk import", "a SOURCE and a FOLDER are needed"},
        {{"import", "--velocity", "200", folder, "out"},
         "nusk import",
         "--velocity must be a number from 1 to 127"},
        {{"import", "--name"}, "nusk import", "--name needs a value"},
        {{"import", folder, "out", "--preset", "0:0"},
         "nusk import",
         "--preset, --roots and --rate are for SoundFonts"},
        {{"import", file, "out"}, "nusk import", "is not an .sfz, .sf2, .sf3, drumkit.xml"},
        {{"check"}, "nusk check", "no instrument given"},
        {{"check", "--jsn", folder}, "nusk check", "unknown option --jsn"},
        {{"check", folder, folder}, "nusk check", "one instrument at a time"},
        {{"check", file}, "nusk check", "is not a folder"},
        {{"render"}, "nusk render", "no instrument given"},
        {{"render", folder, "--bits", "8"}, "nusk render", "--bits wants 16, 24 or 32, not '8'"},
        {{"render", folder, "--rate", "fast"}, "nusk render", "--rate wants a number"},
        {{"render", folder, "--set", "gain"}, "nusk render", "--set wants ID=VALUE"},
        {{"render", folder, "a.mid", "b.mid"}, "nusk render", "more than one MIDI file given"},
        // Only the old render command names its bundle with an option.
        {{"render", "--bundle", folder}, "nusk render", "unknown option --bundle"},
        {{"build"}, "nusk build", "no instrument folder given"},
        {{"build", "--package"}, "nusk build", "--package needs a value"},
        {{"build", "--maintainer", "nobody", folder},
         "nusk build",
         "--maintainer wants \"Name <address>\", not \"nobody\""},
        {{"build", folder, folder}, "nusk build", "one instrument at a time"},
        {{"new"}, "nusk new", "no folder given"},
        {{"new", file}, "nusk new", "is a file, not a folder"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments.joinIntoString(" "));
        const auto refused = nusk::test::runCommand(joined({NUSK_CLI_PATH}, c.arguments), 60000,
                                                    juce::ChildProcess::wantStdErr);
        EXPECT_EQ(2, refused.status) << refused.output;
        const auto lines = juce::StringArray::fromLines(refused.output.trimEnd());
        ASSERT_EQ(2, lines.size()) << refused.output;
        EXPECT_EQ(juce::String(c.program) + ": ",
                  lines[0].substring(0, juce::String(c.program).length() + 2));
        EXPECT_TRUE(lines[0].contains(c.message)) << refused.output;
        EXPECT_EQ("Try '" + juce::String(c.program) + " --help' for more information.", lines[1]);
    }
}

TEST(NuskNew, WritesAFolderThatChecksCleanAndPlaysAndRefusesOneInUse)
{
    ScratchFolder scratch;
    const auto folder = scratch.folder.getChildFile("tower_bells");
    const auto made = nusk({"new", folder.getFullPathName()});
    ASSERT_EQ(0, made.status) << made.output;
    EXPECT_TRUE(made.output.contains("\"Tower Bells\"")) << made.output;

    const auto readme = folder.getChildFile("README.md").loadFileAsString();
    for (const auto* name : {"identity.json", "instrument.json", "samples/000.wav", "copy.json",
                             "language-options.json", "translation-notices.json", "icon.png",
                             "studio.png", "cover.png"})
    {
        EXPECT_TRUE(folder.getChildFile(name).existsAsFile()) << name;
        const auto mentioned = juce::String(name).upToFirstOccurrenceOf("/", true, false);
        EXPECT_TRUE(readme.contains("`" + mentioned)) << name << " is not in the README";
    }
    const auto identity = juce::JSON::parse(folder.getChildFile("identity.json"));
    EXPECT_EQ(identity["name"].toString(), "Tower Bells");
    EXPECT_EQ(identity["pluginCode"].toString().length(), 4);

    // Loadable as it is: nothing for the checker to report, and a note that sounds.
    const auto checked = nusk({"check", folder.getFullPathName()});
    EXPECT_EQ(0, checked.status) << checked.output;
    EXPECT_TRUE(checked.output.contains("No problems")) << checked.output;
    const auto wav = scratch.folder.getChildFile("bells.wav");
    const auto rendered = nusk(
        {"render", folder.getFullPathName(), "--out", wav.getFullPathName(), "--max-tail", "1"});
    ASSERT_EQ(0, rendered.status) << rendered.output;
    const auto played = nusk::test::readWav(wav);
    EXPECT_GT(played.audio.getMagnitude(0, played.audio.getNumSamples()), 0.01f);

    // A folder that holds anything is a maker's work: left exactly as it is.
    const auto before = folder.getChildFile("instrument.json").loadFileAsString();
    ASSERT_TRUE(folder.getChildFile("instrument.json").replaceWithText("mine"));
    const auto again = nusk({"new", folder.getFullPathName()});
    EXPECT_EQ(2, again.status) << again.output;
    EXPECT_TRUE(again.output.contains("already holds files")) << again.output;
    EXPECT_EQ(folder.getChildFile("instrument.json").loadFileAsString(), "mine");
    EXPECT_NE(before, "mine");
}

} // namespace
} // namespace nusk::nusktest
