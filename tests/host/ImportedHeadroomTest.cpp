// Imported instruments in the built plug-in at their default settings: the loudest recordings of a
// hot library played as a full chord or a loud fill at velocity 127 never reach full scale, and one
// note at velocity 100 still sounds at the level the importer promises.
#include "PluginHost.h"
#include "TestBundle.h"
#include "TestFiles.h"
#include "Tones.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nusk::test;

namespace
{

// A struck note at full scale: a cosine that starts on its crest, 0 dBFS, and dies away.
std::vector<float> struck(double hz, double sampleRate, double seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * sampleRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        const auto t = static_cast<double>(i) / sampleRate;
        samples[i] = static_cast<float>(std::cos(juce::MathConstants<double>::twoPi * hz * t) *
                                        std::exp(-1.5 * t));
    }
    return samples;
}

// The import tool's report, run as a maker runs it with --json; void when it fails.
juce::var import(const juce::StringArray& arguments)
{
    juce::ChildProcess tool;
    juce::StringArray command{NUSK_IMPORT_PATH, "--json"};
    command.addArray(arguments);
    if (!tool.start(command, juce::ChildProcess::wantStdOut))
        return {};
    const auto output = tool.readAllProcessOutput();
    if (tool.getExitCode() != 0)
    {
        ADD_FAILURE() << "import failed:\n" << output;
        return {};
    }
    return juce::JSON::parse(output);
}

float peakDb(const juce::AudioBuffer<float>& out)
{
    return juce::Decibels::gainToDecibels(out.getMagnitude(0, out.getNumSamples()), -200.0f);
}

std::vector<TimedMidi> struckTogether(const std::vector<int>& notes, float velocity)
{
    std::vector<TimedMidi> events;
    for (const auto note : notes)
        events.push_back({0, juce::MidiMessage::noteOn(1, note, velocity)});
    return events;
}

// The documented level of one note at velocity 100 on the loudest recording, when the importer cut
// the gains: a decibel under the clip, less a quarter for the chord and 127/100 for the velocity.
constexpr float singleNoteLowestDb = -16.0f;
constexpr float singleNoteHighestDb = -15.0f;

// Imports `arguments`, loads the folder in a copy of the built bundle and plays it: `together` at
// velocity 127 in one go, then each of `roots` alone at velocity 100.
void expectHeadroom(const juce::StringArray& arguments, const juce::File& folder,
                    const std::vector<int>& together, const std::vector<int>& roots)
{
    auto command = arguments;
    command.add(folder.getFullPathName());
    const auto report = import(command);
    ASSERT_TRUE(report.isObject());
    // The checker's own measure finds nothing to warn about in what the importer wrote.
    for (const auto& finding : *report["check"]["findings"].getArray())
        EXPECT_FALSE(finding["message"].toString().contains("clips the sum"))
            << finding["message"].toString();
    const auto level = report["level"];
    EXPECT_LT(static_cast<double>(level["gainDb"]), -6.0) << "a hot library needs a cut";
    EXPECT_GE(static_cast<double>(level["headroomDb"]), 1.0);

    TestBundle bundle;
    ASSERT_TRUE(bundle.resources().deleteRecursively());
    ASSERT_TRUE(folder.copyDirectoryTo(bundle.resources()));
    auto loaded = load(bundle);
    ASSERT_NE(nullptr, loaded.instance);

    const auto loudest = render(*loaded.instance, 48000, struckTogether(together, 1.0f));
    EXPECT_LT(loudest.getMagnitude(0, loudest.getNumSamples()), 1.0f)
        << together.size() << " notes at velocity 127 reach full scale";
    EXPECT_LE(peakDb(loudest), -1.0f);

    float single = -200.0f;
    for (const auto root : roots)
        single = std::max(
            single, peakDb(render(*loaded.instance, 24000, struckTogether({root}, 100 / 127.0f))));
    // One recording per slot plays velocity linearly; a library's own curve (the whole library's
    // default) is quieter at 100, as the report's single-note level says.
    const auto curved =
        juce::JSON::parse(folder.getChildFile("instrument.json"))["samples"][0].hasProperty(
            "recordings");
    if (curved)
        EXPECT_NEAR(single, static_cast<double>(level["singleNoteDb"]), 1.0);
    else
    {
        EXPECT_GE(single, singleNoteLowestDb);
        EXPECT_LE(single, singleNoteHighestDb);
    }
}

} // namespace

TEST(ImportedHeadroom, HotSfzPlaysAFourNoteChordClearOfTheClip)
{
    ScratchFolder scratch;
    const auto library = scratch.folder.getChildFile("library");
    juce::String sfz;
    for (const auto root : {48, 60, 72})
    {
        const auto file = "n" + juce::String(root) + ".wav";
        ASSERT_TRUE(
            writeWav(library.getChildFile(file), 48000, {struck(noteHz(root), 48000, 1.5)}, 24));
        sfz << "<region> sample=" << file << " pitch_keycenter=" << root << "\n";
    }
    ASSERT_TRUE(library.getChildFile("hot.sfz").replaceWithText(sfz));
    // The chord lands three keys on one recording, transposed, and one on the next.
    expectHeadroom({library.getChildFile("hot.sfz").getFullPathName()},
                   scratch.folder.getChildFile("hot"), {60, 64, 67, 72}, {48, 60, 72});
}

TEST(ImportedHeadroom, SoundFontStringsPlayAFourNoteChordClearOfTheClip)
{
    const juce::File font("/usr/share/sounds/sf2/TimGM6mb.sf2");
    if (!font.existsAsFile())
        GTEST_SKIP() << "TimGM6mb.sf2 not installed";
    ScratchFolder scratch;
    // The importer levels a SoundFont's loudest note to -3 dBFS; sustained strings then pile up.
    expectHeadroom({font.getFullPathName(), "--preset", "0:48", "--roots", "48,55,60,67"},
                   scratch.folder.getChildFile("strings"), {55, 60, 64, 67}, {48, 55, 60, 67});
}

TEST(ImportedHeadroom, HotKitPlaysItsFourLoudestPadsAtOnceClearOfTheClip)
{
    ScratchFolder scratch;
    const auto kit = scratch.folder.getChildFile("kit");
    // Four drums at full scale and a quiet shaker; the old one-file-per-instrument form.
    const struct
    {
        const char* name;
        double hz;
        double volume;
    } drums[] = {{"Kick", 60, 1},
                 {"Snare", 200, 1},
                 {"Crash", 3000, 1},
                 {"Tom", 120, 1},
                 {"Shaker", 5000, 0.25}};
    juce::String xml = "<drumkit_info><name>Hot Kit</name><instrumentList>\n";
    for (const auto& drum : drums)
    {
        const auto file = juce::String(drum.name) + ".wav";
        ASSERT_TRUE(writeWav(kit.getChildFile(file), 44100, {struck(drum.hz, 44100, 1.0)}, 16));
        xml << "<instrument><name>" << drum.name << "</name><filename>" << file
            << "</filename><volume>" << drum.volume << "</volume></instrument>\n";
    }
    xml << "</instrumentList></drumkit_info>\n";
    ASSERT_TRUE(kit.getChildFile("drumkit.xml").replaceWithText(xml));
    // Pads from note 36 in the kit's order.
    expectHeadroom({kit.getFullPathName()}, scratch.folder.getChildFile("imported"),
                   {36, 37, 38, 39}, {36, 37, 38, 39, 40});
}
