// The check tool on recordings: what loads with which figures, what is turned away and why, the
// shared memory budget, and the pictures of what loaded.
#include "CheckFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace nusk::tooltest;

namespace
{

std::vector<float> constant(int frames, float value)
{
    return std::vector<float>(static_cast<std::size_t>(frames), value);
}

// 100 ms of silence, then half a second of 440 Hz: a second onset where the tone starts.
std::vector<float> lateTone()
{
    auto values = constant(4800, 0.0f);
    const auto tone = sine(24000, 440.0, 48000.0);
    values.insert(values.end(), tone.begin(), tone.end());
    return values;
}

juce::var manifest(const juce::StringArray& names, const juce::String& playback = "keyboard")
{
    juce::Array<juce::var> samples;
    for (int i = 0; i < names.size(); ++i)
    {
        auto entry = juce::var(new juce::DynamicObject());
        entry.getDynamicObject()->setProperty("name", names[i]);
        entry.getDynamicObject()->setProperty("note", 69);
        samples.add(entry);
    }
    auto root = juce::var(new juce::DynamicObject());
    root.getDynamicObject()->setProperty("playback", playback);
    root.getDynamicObject()->setProperty("language", "es");
    root.getDynamicObject()->setProperty("samples", samples);
    return root;
}

} // namespace

TEST(CheckRecordings, LoadedRecordingsCarryThePlugInsAnalysis)
{
    InstrumentFolder folder;
    folder.writeJson("instrument.json", manifest({"Late A", "Low A"}));
    folder.writeSample(0, 48000.0, {lateTone(), lateTone()});
    folder.writeSample(1, 44100.0, {sine(13230, 220.0, 44100.0)}, 16);

    const auto result = check(folder.resources());
    ASSERT_EQ(0, result.status) << result.findings();
    EXPECT_TRUE(static_cast<bool>(result.report["ok"]));

    const auto late = result.slot(0);
    EXPECT_EQ(juce::String("loaded"), late["status"].toString());
    EXPECT_EQ(2, static_cast<int>(late["channels"]));
    EXPECT_EQ(28800, static_cast<int>(late["frames"]));
    EXPECT_NEAR(0.6, static_cast<double>(late["seconds"]), 1e-9);
    EXPECT_NEAR(0.5, static_cast<double>(late["peak"]), 1e-3);
    const auto onsets = late["onsets"];
    ASSERT_EQ(2, onsets.size());
    EXPECT_EQ(0, static_cast<int>(onsets[0]));
    EXPECT_GE(static_cast<int>(onsets[1]), 4800);
    EXPECT_LE(static_cast<int>(onsets[1]), 4810);
    EXPECT_NEAR(440.0, static_cast<double>(late["medianPitchHz"]), 2.0);
    EXPECT_TRUE(late["medianNoteName"].toString().startsWith("A4 "))
        << late["medianNoteName"].toString();

    const auto low = result.slot(1);
    EXPECT_EQ(1, static_cast<int>(low["channels"]));
    EXPECT_NEAR(220.0, static_cast<double>(low["medianPitchHz"]), 1.5);
    // 8 bytes a frame whether mono or stereo.
    EXPECT_EQ(8 * (28800 + 13230), static_cast<int>(result.report["instrument"]["budgetUsed"]));
    // Held as the files hold them: floats on two sides, 16 bits on one.
    EXPECT_EQ(8 * 28800, static_cast<int>(late["heldBytes"]));
    EXPECT_EQ(2 * 13230, static_cast<int>(low["heldBytes"]));
    EXPECT_EQ(8 * 28800 + 2 * 13230, static_cast<int>(result.report["instrument"]["heldBytes"]));
    // A 220 Hz recording rooted on A4 sounds an octave off: worth a note, not a problem.
    EXPECT_EQ(1, result.count("slot 1", "the analysis hears A3", false)) << result.findings();
}

// Past its "memoryBudget", the checker says which recordings stream and what stays in memory,
// by the plug-in's own rule: the looped slot stays whole.
TEST(CheckRecordings, SaysWhatStreamsPastTheMemoryBudget)
{
    InstrumentFolder folder;
    auto root = manifest({"a", "b", "looped"});
    root.getDynamicObject()->setProperty("memoryBudget", 1);
    auto looped = root["samples"][2];
    looped.getDynamicObject()->setProperty("release", 0.2);
    looped.getDynamicObject()->setProperty("loop", juce::Array<juce::var>{1000, 20000});
    folder.writeJson("instrument.json", root);
    for (int slot = 0; slot < 3; ++slot)
        folder.writeSample(slot, 48000.0,
                           {sine(144000, 220.0, 48000.0), sine(144000, 330.0, 48000.0)}, 16);

    const auto result = check(folder.resources());
    const auto instrument = result.report["instrument"];
    EXPECT_EQ(3 * 144000 * 4, static_cast<int>(instrument["heldBytes"]));
    EXPECT_EQ(2, static_cast<int>(instrument["streamedRecordings"]));
    EXPECT_EQ(2 * 8192 * 4 + 144000 * 4, static_cast<int>(instrument["heldBytesWhenStreaming"]));
}

TEST(CheckRecordings, EveryUnusableFileIsNamedWithItsReason)
{
    struct Case
    {
        const char* what;
        std::function<void(const InstrumentFolder&, int)> write;
        const char* status;
        const char* reason; // rejections only
        const char* message;
    };
    const auto tone = [](double rate, int channels, int frames, int bits = 32)
    {
        return [=](const InstrumentFolder& f, int slot)
        {
            f.writeSample(slot, rate,
                          std::vector<std::vector<float>>(static_cast<std::size_t>(channels),
                                                          sine(frames, 440.0, rate)),
                          bits);
        };
    };
    auto withNonFinite = sine(2000, 440.0, 48000.0);
    withNonFinite[10] = std::numeric_limits<float>::quiet_NaN();
    withNonFinite[11] = std::numeric_limits<float>::infinity();
    withNonFinite[12] = -std::numeric_limits<float>::infinity();

    const Case cases[] = {
        {"missing", [](const InstrumentFolder&, int) {}, "missing", nullptr,
         "samples/000.wav is missing: the slot stays silent"},
        {"not a WAVE file",
         [](const InstrumentFolder& f, int) { f.write("samples/001.wav", "RIFF but not really"); },
         "unreadable", nullptr, "cannot be read"},
        {"FLAC data under a WAVE name",
         [](const InstrumentFolder& f, int) { f.write("samples/002.wav", "fLaC\x22 more"); },
         "unreadable", nullptr, "it starts with \"fLaC\""},
        {"three channels", tone(48000.0, 3, 2000), "rejected", "unsupportedChannels",
         "it has 3 channels"},
        {"7999 Hz", tone(7999.0, 1, 2000), "rejected", "rateTooLow", "7999 Hz is below 8000 Hz"},
        {"192001 Hz", tone(192001.0, 1, 2000), "rejected", "rateTooHigh",
         "192001 Hz is above 192000 Hz"},
        {"one frame over 30 s", tone(44100.0, 1, 1323001, 16), "rejected", "tooLong",
         "1323001 frames at 44100 Hz); at most 30 s (1323000 frames)"},
        {"no frames", tone(48000.0, 1, 0), "rejected", "empty", "it holds no frames"},
        {"NaN and infinities",
         [&](const InstrumentFolder& f, int slot)
         { f.writeSample(slot, 48000.0, {withNonFinite}); },
         "loaded", nullptr, "3 NaN or infinite values: they play as silence"},
        {"silence",
         [](const InstrumentFolder& f, int slot)
         { f.writeSample(slot, 48000.0, {constant(2000, 0.0f)}); },
         "loaded", nullptr, "silent throughout"},
        {"upper-case name",
         [](const InstrumentFolder& f, int)
         { f.writeSample("010.WAV", 48000.0, {sine(2000, 440.0, 48000.0)}); },
         "missing", nullptr, "(there is \"010.WAV\"; names are case-sensitive)"},
        {"exactly 30 s at 8000 Hz", tone(8000.0, 1, 240000, 16), "loaded", nullptr, nullptr},
    };

    InstrumentFolder folder;
    juce::StringArray names;
    for (int slot = 0; slot < static_cast<int>(std::size(cases)); ++slot)
    {
        names.add(cases[slot].what);
        cases[slot].write(folder, slot);
    }
    folder.writeJson("instrument.json", manifest(names));
    folder.writeSample("012.wav", 48000.0, {sine(2000, 440.0, 48000.0)});
    folder.writeSample("kick.wav", 48000.0, {sine(2000, 440.0, 48000.0)});

    const auto result = check(folder.resources());
    EXPECT_EQ(1, result.status);
    for (int slot = 0; slot < static_cast<int>(std::size(cases)); ++slot)
    {
        const auto& c = cases[slot];
        SCOPED_TRACE(c.what);
        const auto where = "slot " + juce::String(slot);
        EXPECT_EQ(juce::String(c.status), result.slot(slot)["status"].toString());
        if (c.reason != nullptr)
        {
            EXPECT_EQ(juce::String(c.reason), result.slot(slot)["reason"].toString());
        }
        if (c.message != nullptr)
        {
            EXPECT_EQ(1, result.count(where, c.message)) << result.findings();
        }
        else
        {
            EXPECT_EQ(0, result.count(where, "")) << result.findings();
        }
    }
    EXPECT_EQ(3, static_cast<int>(result.slot(8)["nonFiniteValues"]));
    // Files no slot reads, including the upper-case one.
    EXPECT_EQ(1, result.count("samples/", "012.wav is never read: the manifest lists 12 slots"));
    EXPECT_EQ(1, result.count("samples/", "kick.wav is never read"));
    EXPECT_EQ(1, result.count("samples/", "010.WAV is never read"));
}

TEST(CheckRecordings, TheBudgetIsSharedInSlotOrder)
{
    // 30 s at 192 kHz costs 46080000 bytes: five fit into 256 MiB, the sixth does not, and a
    // shorter seventh still fits into what is left. 8-bit files keep the fixture small on disk.
    InstrumentFolder folder;
    const auto full = constant(5760000, 0.25f);
    for (int slot = 0; slot < 6; ++slot)
        folder.writeSample(slot, 192000.0, {full}, 8);
    folder.writeSample(6, 192000.0, {constant(1920000, 0.25f)}, 8);
    folder.writeJson("instrument.json", manifest({"a", "b", "c", "d", "e", "f", "g"}));

    const auto result = check(folder.resources());
    EXPECT_EQ(1, result.status);
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ(juce::String("loaded"), result.slot(slot)["status"].toString()) << slot;
    const auto over = result.slot(5);
    EXPECT_EQ(juce::String("overBudget"), over["reason"].toString());
    EXPECT_EQ(230400000, static_cast<juce::int64>(over["budgetUsedBefore"]));
    EXPECT_EQ(1, result.count("slot 5", "it needs 46080000 bytes of memory, but the earlier slots "
                                        "hold 230400000 of the 268435456 bytes all samples share "
                                        "(38035456 bytes left)"))
        << result.findings();
    EXPECT_EQ(juce::String("loaded"), result.slot(6)["status"].toString());
    EXPECT_EQ(230400000 + 15360000,
              static_cast<juce::int64>(result.report["instrument"]["budgetUsed"]));
}

TEST(CheckRecordings, PlotsShowSlicesOnsetsAndPitchOfEachLoadedRecording)
{
    InstrumentFolder folder;
    folder.writeJson("instrument.json", manifest({"Late A", "Nothing"}));
    folder.writeSample(0, 48000.0, {lateTone()});
    ScratchFolder plots;
    const auto plotFolder = plots.folder.getChildFile("plots");

    const auto result = check(folder.resources(), {"--plot", plotFolder.getFullPathName()});
    EXPECT_EQ(1, result.status) << "slot 1 is missing";
    ASSERT_EQ(1, result.report["plots"].size()) << result.output;
    EXPECT_FALSE(plotFolder.getChildFile("001.png").exists());
    const auto image = juce::ImageFileFormat::loadFrom(plotFolder.getChildFile("000.png"));
    ASSERT_TRUE(image.isValid());

    // The legend's colours: onsets, silent slices and the pitch curve.
    const juce::Colour onset{0xffe07800}, silent{0xffd4d6da}, pitch{0xffb0246a};
    juce::Array<int> onsetColumns;
    int silentPixels = 0, pitchPixels = 0;
    const int row = image.getHeight() / 4; // across the left channel
    for (int x = 0; x < image.getWidth(); ++x)
    {
        if (image.getPixelAt(x, row) == onset &&
            (onsetColumns.isEmpty() || onsetColumns.getLast() < x - 3))
            onsetColumns.add(x);
        silentPixels += image.getPixelAt(x, row) == silent ? 1 : 0;
        for (int y = image.getHeight() / 2; y < image.getHeight(); ++y)
            pitchPixels += image.getPixelAt(x, y) == pitch ? 1 : 0;
    }
    ASSERT_EQ(2, onsetColumns.size()) << "one line per onset";
    // The second onset lies 1/6 of the way along the time axis (4800 of 28800 frames), which
    // spans all but the margins, about 93% of the picture.
    const auto plotWidth = image.getWidth() * 0.93;
    EXPECT_NEAR(plotWidth / 6.0, onsetColumns[1] - onsetColumns[0], plotWidth * 0.01);
    // The silent lead-in is shaded up to the second onset and nowhere after it.
    EXPECT_GT(silentPixels, 0);
    EXPECT_LT(silentPixels, onsetColumns[1] - onsetColumns[0]);
    EXPECT_GT(pitchPixels, 500) << "the pitch curve";
}
