// The check tool as a user runs it: usage errors, the human report, bundles as well as folders,
// and the demo instruments passing clean.
#include "CheckFixture.h"

#include <gtest/gtest.h>

using namespace nusk::tooltest;

TEST(CheckUsage, BadUsageEndsWithStatusTwo)
{
    ScratchFolder scratch;
    const auto aFile = scratch.folder.getChildFile("file.txt");
    aFile.replaceWithText("x");
    const auto folder = scratch.folder.getFullPathName();
    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        const char* message;
    };
    const Case cases[] = {
        {"no instrument", {}, "no instrument given"},
        {"unknown option", {"--jsn", folder}, "unknown option --jsn"},
        {"plot without a folder", {folder, "--plot"}, "--plot needs a value"},
        {"two instruments", {folder, folder}, "one instrument at a time"},
        {"no such folder", {folder + "/nowhere"}, "is not a folder"},
        {"a file", {aFile.getFullPathName()}, "is not a folder"},
        {"plots into a file",
         {"--plot", aFile.getFullPathName(), demoResources().getFullPathName()},
         "cannot create the plot folder"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto run = runCheck(c.arguments);
        EXPECT_EQ(2, run.status);
        EXPECT_TRUE(run.output.contains(c.message)) << run.output;
    }
    const auto help = runCheck({"--help"});
    EXPECT_EQ(0, help.status);
    EXPECT_TRUE(help.output.contains("usage: check")) << help.output;
}

TEST(CheckUsage, HumanReportListsSlotsAndProblems)
{
    InstrumentFolder folder;
    folder.write("instrument.json",
                 R"({"playback": "Keyboard", "samples": [{"name": "Harp"}, {"name": "Harp"}]})");
    folder.writeSample(1, 48000.0, {sine(4800, 440.0, 48000.0), sine(4800, 440.0, 48000.0)});

    const auto run = runCheck({folder.resources().getFullPathName()});
    EXPECT_EQ(1, run.status);
    for (const auto* line :
         {"Instrument: pads, 2 slots", "\"Harp\"                 missing",
          "\"Harp (2)\"             loaded     48000 Hz stereo, 0.10 s, peak -6.0 dBFS",
          "Problems (3):", "slot 0: samples/000.wav is missing", "slot 1: shown as \"Harp (2)\"",
          "instrument.json: \"playback\" is \"Keyboard\"",
          "3 problems: the plug-in will ignore, change or reject what is listed above."})
        EXPECT_TRUE(run.output.contains(line)) << line << "\n" << run.output;
}

TEST(CheckUsage, ABundleIsCheckedThroughItsResourcesFolder)
{
    ScratchFolder scratch;
    const auto bundle = scratch.folder.getChildFile("Mine.vst3");
    const auto resources = bundle.getChildFile("Contents").getChildFile("Resources");
    ASSERT_TRUE(demoResources().copyDirectoryTo(resources));

    const auto result = check(bundle);
    EXPECT_EQ(0, result.status) << result.findings();
    EXPECT_EQ(resources.getFullPathName(), result.report["resources"].toString());

    // A bundle without Resources is what the plug-in would load empty.
    resources.deleteRecursively();
    const auto empty = check(bundle);
    EXPECT_EQ(1, empty.status);
    EXPECT_EQ(1, empty.count("Resources", "does not exist"));
    EXPECT_EQ(1, empty.count("instrument.json", "missing: the plug-in loads with no samples"));
}

TEST(CheckUsage, DemoInstrumentsPassClean)
{
    struct Case
    {
        const char* what;
        juce::File path;
        bool present;
    };
    const juce::File pads{NUSK_PADS_DEMO_PATH};
    const Case cases[] = {
        {"keyboard demo", demoResources(), true},
        {"built bundle", builtBundle(), bundleHoldsDemo},
        // Made on demand by tools/make-demo-instruments.sh; not part of a clone.
        {"pads demo", pads, pads.getChildFile("instrument.json").existsAsFile()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!c.present)
            continue;
        const auto result = check(c.path);
        EXPECT_EQ(0, result.status) << result.findings();
        const auto slots = *result.report["slots"].getArray();
        EXPECT_GT(slots.size(), 1);
        for (const auto& slot : slots)
            EXPECT_EQ(juce::String("loaded"), slot["status"].toString()) << slot["slot"].toString();
    }
}
