// The import tool run as a maker runs it: from a library to an instrument folder and its report,
// and one clear message with no folder for a source it cannot use.
#include "Commands.h"
#include "ImportFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace nusk::importtest
{
namespace
{

// A piano in two velocity layers and two keyswitched articulations, with a release region, an
// include, defines and note names in several spellings.
void writePianoSfz(const juce::File& library)
{
    writeText(library.getChildFile("Programs/piano.sfz"),
              "// two layers, keyswitched\n"
              "<control> default_path=../Samples/ sw_default=c1\n"
              "#define $SOFT 1\n"
              "<global> volume=-14 tune=10 polyphony=8\n"
              "<group> sw_last=C1 lovel=$SOFT hivel=63\n"
              "#include \"layers/soft.sfz\"\n"
              "<group> sw_last=c1 lovel=64 hivel=127\n"
              "<region> sample=Piano C4 loud.wav lokey=c3 hikey=F#4 pitch_keycenter=60\n"
              "<region> sample=piano\\E5 loud.wav lokey=g4 hikey=c6 pitch_keycenter=e5 "
              "transpose=1 ampeg_release=0.5\n"
              "<group> sw_last=d1 <region> sample=staccato.wav key=60\n"
              "<group> trigger=release\n"
              "<region> sample=release.wav lokey=48 hikey=84 pitch_keycenter=60\n");
    writeText(library.getChildFile("Programs/layers/soft.sfz"),
              "<region> sample=Piano C4 soft.wav lokey=48 hikey=66 pitch_keycenter=c4\n"
              "#define $TOP 84\n"
              "<region> sample=piano/E5 soft.wav lokey=67 hikey=$TOP pitch_keycenter=Fb5\n");
    const auto samples = library.getChildFile("Samples");
    writeTone(samples.getChildFile("Piano C4 soft.wav"), noteHz(60));
    writeTone(samples.getChildFile("Piano C4 loud.wav"), noteHz(60), 44100, 0.5, 2, 24);
    writeTone(samples.getChildFile("piano/E5 soft.wav"), noteHz(76));
    writeTone(samples.getChildFile("piano/E5 loud.wav"), noteHz(76), 44100, 0.5, 2, 24);
    writeTone(samples.getChildFile("staccato.wav"), noteHz(60));
    writeTone(samples.getChildFile("release.wav"), noteHz(60));
}

TEST(ImportTool, AnSfzLibraryBecomesTheInstrumentItDescribes)
{
    ScratchFolder scratch;
    const auto library = scratch.folder.getChildFile("Library");
    writePianoSfz(library);
    const auto folder = scratch.folder.getChildFile("piano");
    const auto plot = scratch.folder.getChildFile("keys.png");
    // One recording per slot, as instruments were before slots held many: the form a maker
    // asks for with --one-per-slot.
    const auto run = runImport({library.getChildFile("Programs/piano.sfz").getFullPathName(),
                                folder.getFullPathName(), "--library", library.getFullPathName(),
                                "--json", "--plot", plot.getFullPathName(), "--one-per-slot"});
    ASSERT_EQ(0, run.status) << run.output << run.errors;

    const auto manifest = juce::JSON::parse(folder.getChildFile("instrument.json"));
    // Both layers on both roots: a keyboard keeps two layers by default.
    const auto expectedManifest = juce::JSON::parse(R"({"playback": "keyboard", "language": "en",
        "version": "1.0", "mappedSampleCount": 4, "samples": [
          {"name": "Piano C4 soft", "note": 60, "gain": -14.0, "pitch": 0.1, "velocity": [1, 63],
           "release": 0.001},
          {"name": "Piano C4 loud", "note": 60, "gain": -14.0, "pitch": 0.1,
           "velocity": [64, 127], "release": 0.001},
          {"name": "E5 soft", "note": 76, "gain": -14.0, "pitch": 0.1, "velocity": [1, 63],
           "release": 0.001},
          {"name": "E5 loud", "note": 76, "gain": -14.0, "pitch": 1.1, "velocity": [64, 127],
           "release": 0.5}],
        "controllers": {"pitchBend": true, "volume": true, "expression": true, "pan": true}})");
    EXPECT_EQ(juce::JSON::toString(expectedManifest), juce::JSON::toString(manifest));
    const auto identity = juce::JSON::parse(folder.getChildFile("identity.json"));
    EXPECT_EQ(juce::String("piano"), identity["name"].toString());
    EXPECT_EQ(juce::String("Pian"), identity["pluginCode"].toString());

    const auto& report = run.json;
    EXPECT_TRUE(static_cast<bool>(report["ok"]));
    // Both layers, both releases and the envelope-free regions are all kept: nothing is left.
    const auto left = report["leftBehind"];
    EXPECT_EQ(0, left.getDynamicObject()->getProperties().size()) << juce::JSON::toString(left);
    // What no note sounds at rest is counted apart, under why.
    const auto silent = report["silentAtRest"];
    EXPECT_EQ(1, static_cast<int>(silent["release trigger"])) << juce::JSON::toString(silent);
    EXPECT_EQ(1, static_cast<int>(silent["keyswitch"])) << juce::JSON::toString(silent);
    EXPECT_EQ(2, silent.getDynamicObject()->getProperties().size());
    EXPECT_EQ(1, static_cast<int>(report["ignored"]["opcode polyphony"]));
    EXPECT_FALSE(report["ignored"].hasProperty("opcode ampeg_release"));
    EXPECT_DOUBLE_EQ(0.5, static_cast<double>(report["slots"][3]["noteOff"]["release"]));
    EXPECT_EQ(24, static_cast<int>(report["slots"][1]["bitsPerSample"]));
    EXPECT_EQ(2, static_cast<int>(report["slots"][3]["sourceLayers"]));
    EXPECT_TRUE(report["slots"][3]["source"].toString().endsWith("piano.sfz:9"));
    EXPECT_EQ(juce::String("2 of 2 velocity layers"), report["dynamics"][1]["text"].toString());
    EXPECT_EQ(0, static_cast<int>(report["check"]["problems"]));
    EXPECT_TRUE(juce::ImageFileFormat::loadFrom(plot).isValid());
    // One progress line per recording written.
    EXPECT_EQ(4, juce::StringArray::fromLines(run.errors.trim()).size()) << run.errors;
}

TEST(ImportTool, AHydrogenKitBecomesPadsOnTheNotesItPlaysFrom)
{
    ScratchFolder scratch;
    const auto kit = scratch.folder.getChildFile("Kit");
    writeText(kit.getChildFile("drumkit.xml"), R"(<?xml version="1.0" encoding="UTF-8"?>
<drumkit_info xmlns="http://www.hydrogen-music.org/drumkit">
 <name>Test Kit</name><author>Someone</author><info>A &lt;b&gt;small&lt;/b&gt; kit.</info>
 <license>CC0</license>
 <instrumentList>
  <instrument><id>0</id><name>Kick</name><volume>0.5</volume>
   <instrumentComponent><name>Main</name>
    <layer><filename>kick-soft.wav</filename><min>0</min><max>0.5</max><gain>1</gain><pitch>0</pitch></layer>
    <layer><filename>kick-hard.wav</filename><min>0.5</min><max>1</max><gain>1</gain><pitch>0</pitch></layer>
   </instrumentComponent></instrument>
  <instrument><id>1</id><name>Snare</name><volume>1</volume>
   <instrumentComponent><name>Main</name>
    <layer><filename>snare.wav</filename><min>0</min><max>1</max><gain>1</gain><pitch>0</pitch></layer>
   </instrumentComponent></instrument>
 </instrumentList>
</drumkit_info>
)");
    writeTone(kit.getChildFile("kick-soft.wav"), 60);
    writeTone(kit.getChildFile("kick-hard.wav"), 62);
    writeTone(kit.getChildFile("snare.wav"), 200);
    const auto folder = scratch.folder.getChildFile("kit-instrument");
    const auto run = runImport({kit.getFullPathName(), folder.getFullPathName(), "--json",
                                "--velocity", "110", "--name", "Small Kit", "--code", "Skit"});
    ASSERT_EQ(0, run.status) << run.output << run.errors;
    const auto manifest = juce::JSON::parse(folder.getChildFile("instrument.json"));
    EXPECT_EQ(juce::String("pads"), manifest["playback"].toString());
    // The kick keeps both its layers, named apart by their velocities.
    EXPECT_EQ(juce::String("Kick v1-63"), manifest["samples"][0]["name"].toString());
    EXPECT_EQ(juce::String("Kick v64-127"), manifest["samples"][1]["name"].toString());
    EXPECT_EQ(36, static_cast<int>(manifest["samples"][1]["note"]));
    EXPECT_DOUBLE_EQ(-6.0, static_cast<double>(manifest["samples"][0]["gain"]));
    EXPECT_EQ(37, static_cast<int>(manifest["samples"][2]["note"]));
    EXPECT_TRUE(run.json["slots"][0]["source"].toString().isNotEmpty());
    EXPECT_FALSE(run.json["leftBehind"].hasProperty("velocity layers"));
    EXPECT_EQ(juce::String("Skit"),
              juce::JSON::parse(folder.getChildFile("identity.json"))["pluginCode"].toString());
    EXPECT_TRUE(folder.getChildFile("NOTICE").loadFileAsString().contains("CC0"));
    // The kit's description reaches the window, in every language.
    const auto notices = juce::JSON::parse(folder.getChildFile("translation-notices.json"));
    EXPECT_TRUE(notices["en"].toString().startsWith("A small kit.")) << notices["en"].toString();
}

// A piano whose resonance group sounds only with the pedal down: the report says why it was left.
TEST(ImportTool, ThePrintedReportCountsAPedalGroupUnderItsReason)
{
    ScratchFolder scratch;
    const auto source = scratch.folder.getChildFile("Grand");
    juce::String sfz = "<control> set_cc64=0\n<group> locc64=65 volume=3\n";
    for (const int key : {60, 64, 67})
    {
        writeTone(source.getChildFile("res" + juce::String(key) + ".wav"), noteHz(key));
        writeTone(source.getChildFile("note" + juce::String(key) + ".wav"), noteHz(key));
        sfz << "<region> sample=res" << key << ".wav key=" << key << "\n";
    }
    sfz << "<group>\n";
    for (const int key : {60, 64, 67})
        sfz << "<region> sample=note" << key << ".wav key=" << key << "\n";
    writeText(source.getChildFile("grand.sfz"), sfz);
    const auto folder = scratch.folder.getChildFile("grand");
    const auto run =
        runImport({source.getChildFile("grand.sfz").getFullPathName(), folder.getFullPathName()});
    ASSERT_EQ(0, run.status) << run.output << run.errors;
    EXPECT_TRUE(run.output.contains("Silent at rest (")) << run.output;
    EXPECT_TRUE(run.output.contains("  sounds only with controller 64 at 65 or more: 3\n"))
        << run.output;
    EXPECT_FALSE(run.output.contains("res60")) << run.output;
}

TEST(ImportTool, AFolderOfRecordingsAndItsReport)
{
    ScratchFolder scratch;
    const auto source = scratch.folder.getChildFile("Bells");
    writeTone(source.getChildFile("bell_C5.wav"), noteHz(72));
    writeTone(source.getChildFile("bell_060.wav"), noteHz(60));
    writeTone(source.getChildFile("bell low.wav"), noteHz(48.1));
    const auto folder = scratch.folder.getChildFile("bells");
    const auto run = runImport({source.getFullPathName(), folder.getFullPathName()});
    ASSERT_EQ(0, run.status) << run.output << run.errors;
    const auto manifest = juce::JSON::parse(folder.getChildFile("instrument.json"));
    EXPECT_EQ(juce::String("keyboard"), manifest["playback"].toString());
    const int roots[] = {48, 60, 72};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(roots[i], static_cast<int>(manifest["samples"][i]["note"]));
    EXPECT_TRUE(run.output.contains("Left behind")) << run.output;
    EXPECT_TRUE(run.output.contains("Check: the plug-in will use everything as written"))
        << run.output;
    EXPECT_TRUE(run.errors.contains("analysed bell low.wav")) << run.errors;
}

TEST(ImportTool, ASourceItCannotUseGetsOneMessageAndNoFolder)
{
    const struct
    {
        const char* name;
        std::function<juce::File(const juce::File&)> write; // writes the source, returns it
        const char* message;
        int status;
    } cases[] = {
        {"missing sample",
         [](const juce::File& dir)
         {
             writeText(dir.getChildFile("kit.sfz"),
                       "<region> key=60\n\n<region> sample=gone.wav key=62\n");
             return dir.getChildFile("kit.sfz");
         },
         "kit.sfz:3: sample", 1},
        {"path out of the library",
         [](const juce::File& dir)
         {
             writeText(dir.getChildFile("p/kit.sfz"), "<region> sample=../../x.wav\n");
             return dir.getChildFile("p/kit.sfz");
         },
         "--library", 1},
        {"absolute path",
         [](const juce::File& dir)
         {
             writeText(dir.getChildFile("kit.sfz"), "<region> sample=/etc/passwd\n");
             return dir.getChildFile("kit.sfz");
         },
         "/etc/passwd", 1},
        {"include loop",
         [](const juce::File& dir)
         {
             writeText(dir.getChildFile("a.sfz"), "<region> sample=x.wav\n#include \"b.sfz\"\n");
             writeText(dir.getChildFile("b.sfz"), "\n#include \"a.sfz\"\n");
             return dir.getChildFile("a.sfz");
         },
         "b.sfz:2", 1},
        {"no region",
         [](const juce::File& dir)
         {
             writeText(dir.getChildFile("kit.sfz"), "<control> default_path=x/\n");
             return dir.getChildFile("kit.sfz");
         },
         "no region", 1},
        {"rate the plug-in cannot play",
         [](const juce::File& dir)
         {
             writeTone(dir.getChildFile("low.wav"), 440, 4000);
             writeText(dir.getChildFile("kit.sfz"), "<region> sample=low.wav\n");
             return dir.getChildFile("kit.sfz");
         },
         "4000 Hz", 1},
        {"drumkit that is not XML",
         [](const juce::File& dir)
         {
             writeText(dir.getChildFile("kit/drumkit.xml"), "<drumkit_info><name>x</name");
             return dir.getChildFile("kit");
         },
         "drumkit.xml", 1},
        {"folder without recordings",
         [](const juce::File& dir)
         {
             writeText(dir.getChildFile("empty/readme.txt"), "none");
             return dir.getChildFile("empty");
         },
         "no WAV", 1},
        {"unknown kind of file",
         [](const juce::File& dir)
         {
             writeText(dir.getChildFile("song.mid"), "MThd");
             return dir.getChildFile("song.mid");
         },
         "is not an .sfz", 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const auto source = c.write(scratch.folder.getChildFile("source"));
        const auto target = scratch.folder.getChildFile("out/instrument");
        const auto run = runImport({source.getFullPathName(), target.getFullPathName()});
        EXPECT_EQ(c.status, run.status);
        EXPECT_TRUE(run.errors.contains(c.message)) << run.errors;
        const auto message =
            run.errors.upToFirstOccurrenceOf("\nTry 'import --help'", false, false).trim();
        EXPECT_EQ(1, juce::StringArray::fromLines(message).size()) << run.errors;
        // Nothing at all, hidden staging folders included.
        EXPECT_FALSE(target.exists());
        EXPECT_EQ(0, target.getParentDirectory().getNumberOfChildFiles(
                         juce::File::findFilesAndDirectories, "*"));
    }
}

TEST(ImportTool, AnExistingFolderIsReplacedOnlyWhenAskedTo)
{
    ScratchFolder scratch;
    const auto source = scratch.folder.getChildFile("tones");
    writeTone(source.getChildFile("A4.wav"), 440);
    const auto folder = scratch.folder.getChildFile("out");
    writeText(folder.getChildFile("keep.txt"), "mine");
    auto run = runImport({source.getFullPathName(), folder.getFullPathName()});
    EXPECT_EQ(2, run.status);
    EXPECT_TRUE(run.errors.contains("--force")) << run.errors;
    EXPECT_TRUE(folder.getChildFile("keep.txt").existsAsFile());
    run = runImport({source.getFullPathName(), folder.getFullPathName(), "--force"});
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_FALSE(folder.getChildFile("keep.txt").existsAsFile());
    EXPECT_TRUE(folder.getChildFile("samples/000.wav").existsAsFile());
}

// Saved projects of the demo kit hold each slot's parameters. Whatever the importer now keeps of a
// kit's velocity layers by default, the demo script still makes one one-shot slot per pad.
TEST(ImportTool, TheDemoKitKeepsOneOneShotRecordingPerPad)
{
    const juce::File kit("/usr/share/hydrogen/data/drumkits/GMRockKit");
    if (!kit.getChildFile("drumkit.xml").existsAsFile())
        GTEST_SKIP() << "Hydrogen's GMRockKit is not installed";
    ScratchFolder scratch;
    const auto pads = scratch.folder.getChildFile("pads");
    // The build tree the import tool lives in: build/tools/import/import.
    const auto build =
        juce::File(NUSK_IMPORT_PATH).getParentDirectory().getParentDirectory().getParentDirectory();
    const auto made = nusk::test::runCommand(
        {"bash", NUSK_SOURCE_PATH "/tools/make-demo-instruments.sh", "--pads",
         pads.getFullPathName(), "--build", build.getFullPathName(), "--built"},
        300000);
    ASSERT_EQ(0, made.status) << made.output;
    const auto samples = juce::JSON::parse(pads.getChildFile("instrument.json"))["samples"];
    ASSERT_TRUE(samples.isArray());
    std::set<int> notes;
    for (const auto& sample : *samples.getArray())
    {
        notes.insert(static_cast<int>(sample["note"]));
        for (const auto* key : {"velocity", "roundRobin", "release", "loop", "loopMode"})
            EXPECT_FALSE(sample.hasProperty(key)) << key << " in " << juce::JSON::toString(sample);
    }
    EXPECT_EQ(notes.size(), static_cast<std::size_t>(samples.size()));

    // The importer's own default for a kit keeps every layer, so the script's choice is what
    // holds.
    const auto layered =
        runImport({kit.getFullPathName(), scratch.folder.getChildFile("layered").getFullPathName(),
                   "--velocity", "127", "--json"});
    ASSERT_EQ(0, layered.status) << layered.errors;
    int recordings = 0;
    for (const auto& slot : *layered.json["slots"].getArray())
        recordings += static_cast<int>(slot["recordings"]);
    EXPECT_GT(recordings, samples.size());
}

} // namespace
} // namespace nusk::importtest
