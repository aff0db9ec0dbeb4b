// The check tool on instrument.json: every value the plug-in reads differently from how it was
// written is reported, with what the plug-in makes of it; values it reads as written are not.
#include "CheckFixture.h"

#include <gtest/gtest.h>

using namespace nusk::tooltest;

namespace
{

const juce::String threeSamples =
    R"("samples": [{"name": "A", "note": 60}, {"name": "B", "note": 62}, {"name": "C", "note": 64}])";

Checked checkManifest(const juce::String& manifest)
{
    InstrumentFolder folder;
    folder.write("instrument.json", manifest);
    return check(folder.resources());
}

} // namespace

TEST(CheckManifest, TopLevelKeysThatFallBackAreReported)
{
    struct Case
    {
        const char* what;
        juce::String keys;   // beside three samples
        const char* message; // a problem at instrument.json, or nullptr for none
        const char* field;   // in the report's "instrument" object
        juce::var expected;
    };
    const Case cases[] = {
        {"slot index", R"("selectedSample": 1)", nullptr, "startChoice", "B"},
        {"key map asked for", R"("selectedSample": -1)", nullptr, "startChoice", "Key map"},
        {"index as a decimal", R"("selectedSample": 1.0)", "\"selectedSample\" 1", "startChoice",
         "Key map"},
        {"index as a string", R"("selectedSample": "1")", "\"selectedSample\" \"1\"", "startChoice",
         "Key map"},
        {"index past the slots", R"("selectedSample": 3)", "from 0 to 2", "startChoice", "Key map"},
        {"mapped count", R"("mappedSampleCount": 2)", nullptr, "mappedSlots", 2},
        {"mapped count as a string", R"("mappedSampleCount": "2")", "the key map uses all 3 slots",
         "mappedSlots", 3},
        {"mapped count as a decimal", R"("mappedSampleCount": 2.0)", "the key map uses all 3 slots",
         "mappedSlots", 3},
        {"mapped count 0", R"("mappedSampleCount": 0)", "from 1 to 3", "mappedSlots", 3},
        {"mapped count past the slots", R"("mappedSampleCount": 4)", "from 1 to 3", "mappedSlots",
         3},
        {"keyboard", R"("playback": "keyboard")", nullptr, "playback", "keyboard"},
        {"pads by name", R"("playback": "pads")", nullptr, "playback", "pads"},
        {"capital K", R"("playback": "Keyboard")", "only exactly \"keyboard\"", "playback", "pads"},
        {"playback not a string", R"("playback": true)", "not a string", "playback", "pads"},
        {"misspelt key", R"("mappedSamplesCount": 2)",
         "\"mappedSamplesCount\" is not a key the plug-in reads", "mappedSlots", 3},
        {"version as a number", R"("version": 2)", "\"version\" is a whole number", "slots", 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto result = checkManifest("{" + threeSamples + ", " + c.keys + "}");
        if (c.message != nullptr)
            EXPECT_EQ(1, result.count("instrument.json", c.message)) << result.findings();
        else
            EXPECT_EQ(0, result.count("instrument.json", "")) << result.findings();
        EXPECT_EQ(c.expected, result.report["instrument"][c.field]);
    }
}

TEST(CheckManifest, BrokenManifestsLeaveNoSamples)
{
    struct Case
    {
        const char* what;
        juce::String manifest;
        const char* message;
    };
    juce::StringArray many;
    for (int i = 0; i < 34; ++i)
        many.add(R"({"name": "s)" + juce::String(i) + "\"}");
    const Case cases[] = {
        {"not JSON", "{\"samples\": [", "not valid JSON"},
        {"an array at the root", "[1, 2]", "the root is an array, not an object"},
        {"samples not an array", R"({"samples": {"name": "A"}})",
         "\"samples\" is an object, not an array"},
        {"no samples", R"({"playback": "keyboard"})", "no \"samples\""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto result = checkManifest(c.manifest);
        EXPECT_EQ(1, result.status);
        EXPECT_EQ(1, result.count("instrument.json", c.message)) << result.findings();
        EXPECT_EQ(0, static_cast<int>(result.report["instrument"]["slots"]));
    }

    const auto tooMany = checkManifest("{\"samples\": [" + many.joinIntoString(", ") + "]}");
    EXPECT_EQ(1, tooMany.count("instrument.json",
                               "only the first 32 become slots, entries 32 to 33 are ignored"))
        << tooMany.findings();
    EXPECT_EQ(32, tooMany.report["slots"].size());
    EXPECT_EQ(34, static_cast<int>(tooMany.report["instrument"]["entries"]));
}

TEST(CheckManifest, SlotValuesAreReportedAsTheControlsStart)
{
    struct Case
    {
        const char* what;
        juce::String entry;
        const char* message; // a problem at slot 0, or nullptr for none
        const char* field;   // in the slot's report
        juce::var expected;
    };
    const Case cases[] = {
        {"plain values", R"({"name": "A", "gain": -6, "pitch": 0.5, "note": 60})", nullptr, "note",
         60},
        {"gain too high", R"({"name": "A", "gain": 10})", "\"gain\" 10 lies outside -60 to 6",
         "gain", 6.0},
        {"pitch too low", R"({"name": "A", "pitch": -30})",
         "lies outside -24 to 24: the slot "
         "starts at -24 st",
         "pitch", -24.0},
        {"note too high", R"({"name": "A", "note": 200})", "the slot starts at 127 (G9)", "note",
         127},
        {"fractional note", R"({"name": "A", "note": 60.5})", "is not on the control's steps of 1",
         "note", 60},
        {"note by name", R"({"name": "A", "note": "C4"})", "\"note\" \"C4\" is a string", "note",
         0},
        {"default note", R"({"name": "A"})", nullptr, "note", 36},
        {"entry not an object", R"("A")", "the entry is a string, not an object", "note", 36},
        {"no name", R"({"note": 60})", "no \"name\"", "choice", ""},
        {"name as a number", R"({"name": 5})", "not a string: shown as \"5\"", "choice", "5"},
        {"the key map's own name", R"({"name": "Key map"})",
         "shown as \"Key map (2)\": an earlier choice has the same name", "choice", "Key map (2)"},
        {"misspelt key", R"({"name": "A", "volume": -6})",
         "\"volume\" is not a key the plug-in reads", "gain", 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto result = checkManifest("{\"samples\": [" + c.entry + "]}");
        if (c.message != nullptr)
            EXPECT_EQ(1, result.count("slot 0", c.message)) << result.findings();
        else
            EXPECT_EQ(0, result.count("slot 0", "", true) - result.count("slot 0", "missing"))
                << result.findings();
        EXPECT_EQ(c.expected, result.slot(0)[c.field]);
    }

    // A gain between the control's 0.1 dB steps starts on one of its neighbours.
    const auto between = checkManifest(R"({"samples": [{"name": "A", "gain": -3.25}]})");
    EXPECT_EQ(1, between.count("slot 0", "is not on the control's steps of 0.1"));
    EXPECT_NEAR(-3.25, static_cast<double>(between.slot(0)["gain"]), 0.0501);

    // The second of two equal names is numbered, as the Sample control shows it.
    const auto twins = checkManifest(R"({"samples": [{"name": "Harp"}, {"name": "Harp"}]})");
    EXPECT_EQ(0, twins.count("slot 0", "shown as"));
    EXPECT_EQ(1, twins.count("slot 1", "shown as \"Harp (2)\""));
}
