#include "readers/hydrogen/HydrogenReader.h"
#include "plan/Plan.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace nusk::import
{
namespace
{

juce::File writeKit(const juce::File& folder, const juce::String& xml)
{
    folder.createDirectory();
    const auto file = folder.getChildFile("drumkit.xml");
    file.replaceWithText(xml);
    return file;
}

struct ExpectedPad
{
    const char* file;
    const char* name;
    int note, loVel, hiVel;
    double gainDb, pitch;
    int seqPosition = 1;
    double loRand = 0, hiRand = 1;
};

struct KitCase
{
    const char* form;
    const char* xml;
    std::vector<ExpectedPad> pads;
};

// Two drums in each form Hydrogen has written: a kick of two velocity layers and a snare of one.
const std::vector<KitCase> kitCases = {
    {"newer, with components and a namespace",
     R"(<?xml version="1.0" encoding="UTF-8"?>
<drumkit_info xmlns="http://www.hydrogen-music.org/drumkit">
 <name>Test Kit</name>
 <componentList>
  <drumkitComponent><id>0</id><name>Main</name><volume>0.5</volume></drumkitComponent>
 </componentList>
 <instrumentList>
  <instrument>
   <id>0</id><name>Kick</name><volume>1</volume><gain>1</gain><pitchOffset>0</pitchOffset>
   <midiOutNote>36</midiOutNote>
   <instrumentComponent>
    <component_id>0</component_id><gain>1</gain>
    <layer><filename>kick-soft.wav</filename><min>0</min><max>0.5</max><gain>1</gain><pitch>0</pitch></layer>
    <layer><filename>kick-hard.wav</filename><min>0.5</min><max>1</max><gain>0.5</gain><pitch>-1.5</pitch></layer>
   </instrumentComponent>
  </instrument>
  <instrument>
   <id>1</id><name>Snare</name><volume>0.5</volume><gain>2</gain><pitchOffset>2</pitchOffset>
   <instrumentComponent>
    <component_id>0</component_id><gain>0.5</gain>
    <layer><filename>sub/snare.wav</filename><min>0</min><max>1</max><gain>1</gain><pitch>0.5</pitch></layer>
   </instrumentComponent>
  </instrument>
 </instrumentList>
</drumkit_info>)",
     {{"kick-soft.wav", "Kick", 36, 1, 63, 20 * std::log10(0.5), 0},
      {"kick-hard.wav", "Kick", 36, 64, 127, 20 * std::log10(0.25), -1.5},
      {"sub/snare.wav", "Snare", 37, 1, 127, 20 * std::log10(0.25), 2.5}}},

    {"middle, layers in the instrument",
     R"(<drumkit_info>
  <name>Test Kit</name>
  <instrumentList>
    <instrument><id>0</id><name>Kick</name><volume>0.5</volume>
      <layer><filename>kick-soft.wav</filename><min>0</min><max>0.5</max><gain>1</gain><pitch>0</pitch></layer>
      <layer><filename>./kick-hard.wav</filename><min>0.5</min><max>1</max><gain>0.5</gain><pitch>-1.5</pitch></layer>
    </instrument>
    <instrument><id>1</id><name>Snare</name><volume>0.25</volume>
      <layer><filename>sub/../sub/snare.wav</filename><min>0</min><max>1</max><gain>1</gain><pitch>0.5</pitch></layer>
    </instrument>
  </instrumentList>
</drumkit_info>)",
     {{"kick-soft.wav", "Kick", 36, 1, 63, 20 * std::log10(0.5), 0},
      {"kick-hard.wav", "Kick", 36, 64, 127, 20 * std::log10(0.25), -1.5},
      {"sub/snare.wav", "Snare", 37, 1, 127, 20 * std::log10(0.25), 0.5}}},

    {"older, one file per instrument",
     R"(<drumkit_info>
  <name>Test Kit</name>
  <instrumentList>
    <instrument><id>0</id><name>Kick</name><filename>kick-hard.wav</filename><volume>0.5</volume></instrument>
    <instrument><id>1</id><name>Snare</name><filename>sub/snare.wav</filename><volume>1</volume></instrument>
  </instrumentList>
</drumkit_info>)",
     {{"kick-hard.wav", "Kick", 36, 1, 127, 20 * std::log10(0.5), 0},
      {"sub/snare.wav", "Snare", 37, 1, 127, 0, 0}}},

    {"overlapping layers: the earlier layer keeps the velocities they share",
     R"(<drumkit_info><instrumentList><instrument><name>Kick</name>
      <layer><filename>a.wav</filename><min>0</min><max>0.6</max></layer>
      <layer><filename>b.wav</filename><min>0.5</min><max>1</max></layer>
      <layer><filename>hidden.wav</filename><min>0.6</min><max>0.7</max></layer>
    </instrument></instrumentList></drumkit_info>)",
     {{"a.wav", "Kick", 36, 1, 76, 0, 0}, {"b.wav", "Kick", 36, 77, 127, 0, 0}}},

    {"round robin and random layers take turns within a velocity range",
     R"(<drumkit_info><instrumentList>
      <instrument><name>Clap</name><sampleSelectionAlgo>ROUND_ROBIN</sampleSelectionAlgo>
        <layer><filename>c1.wav</filename><min>0</min><max>1</max></layer>
        <layer><filename>c2.wav</filename><min>0</min><max>1</max></layer>
      </instrument>
      <instrument><name>Shaker</name><sampleSelectionAlgo>RANDOM</sampleSelectionAlgo>
        <layer><filename>s1.wav</filename><min>0</min><max>1</max></layer>
        <layer><filename>s2.wav</filename><min>0</min><max>1</max></layer>
      </instrument>
    </instrumentList></drumkit_info>)",
     {{"c1.wav", "Clap", 36, 1, 127, 0, 0, 1},
      {"c2.wav", "Clap", 36, 1, 127, 0, 0, 2},
      {"s1.wav", "Shaker", 37, 1, 127, 0, 0, 1, 0, 0.5},
      {"s2.wav", "Shaker", 37, 1, 127, 0, 0, 1, 0.5, 1}}},
};

TEST(HydrogenReader, ReadsEachFormIntoOnePadRegionPerLayer)
{
    for (const auto& kit : kitCases)
    {
        SCOPED_TRACE(kit.form);
        test::ScratchFolder scratch;
        const auto folder = scratch.folder.getChildFile("kit");
        writeKit(folder, kit.xml);
        // Read through the folder, as a maker names it.
        const auto library = readHydrogenKit(folder);

        EXPECT_EQ(library.format, "Hydrogen drumkit");
        // Level and pan, as players connect them; pads do not bend.
        EXPECT_TRUE(library.controllers.volume && library.controllers.expression &&
                    library.controllers.pan);
        EXPECT_FALSE(library.controllers.pitchBend || library.controllers.modWheel);
        ASSERT_EQ(library.regions.size(), kit.pads.size());
        for (std::size_t i = 0; i < kit.pads.size(); ++i)
        {
            const auto& pad = kit.pads[i];
            const auto& region = library.regions[i];
            SCOPED_TRACE(pad.file);
            EXPECT_EQ(region.file, folder.getChildFile(pad.file));
            EXPECT_EQ(region.name, pad.name);
            EXPECT_EQ(region.loKey, pad.note);
            EXPECT_EQ(region.hiKey, pad.note);
            EXPECT_EQ(region.root, pad.note);
            EXPECT_EQ(region.loVel, pad.loVel);
            EXPECT_EQ(region.hiVel, pad.hiVel);
            EXPECT_NEAR(region.gainDb, pad.gainDb, 1e-6);
            EXPECT_NEAR(region.pitchSemitones, pad.pitch, 1e-9);
            EXPECT_EQ(region.seqPosition, pad.seqPosition);
            EXPECT_DOUBLE_EQ(region.loRand, pad.loRand);
            EXPECT_DOUBLE_EQ(region.hiRand, pad.hiRand);
            EXPECT_EQ(region.place.file, folder.getChildFile("drumkit.xml"));
        }
    }
}

// Hydrogen plays the layer whose min to max holds the velocity, whatever order the kit lists them
// in and however loud the others are.
TEST(HydrogenReader, TheLayerPlayedIsTheOneWhoseRangeHoldsTheVelocity)
{
    test::ScratchFolder scratch;
    const auto folder = scratch.folder.getChildFile("kit");
    writeKit(folder, R"(<drumkit_info><name>K</name><instrumentList>
  <instrument><id>0</id><name>Tom</name><volume>1</volume>
   <layer><filename>hard.wav</filename><min>0.7</min><max>1</max><gain>2</gain></layer>
   <layer><filename>soft.wav</filename><min>0</min><max>0.3</max><gain>1.5</gain></layer>
   <layer><filename>mid.wav</filename><min>0.3</min><max>0.7</max><gain>0.5</gain></layer>
  </instrument></instrumentList></drumkit_info>)");
    const auto library = readHydrogenKit(folder);
    for (const auto& [velocity, file] :
         {std::pair{20, "soft.wav"}, std::pair{38, "soft.wav"}, std::pair{39, "mid.wav"},
          std::pair{80, "mid.wav"}, std::pair{88, "mid.wav"}, std::pair{89, "hard.wav"},
          std::pair{127, "hard.wav"}})
    {
        SCOPED_TRACE(velocity);
        const auto plan = planInstrument(library, velocity);
        ASSERT_EQ(plan.slots.size(), 1u);
        EXPECT_EQ(plan.slots[0].region.file.getFileName(), juce::String(file));
        EXPECT_FALSE(plan.keyboard);
    }
}

TEST(HydrogenReader, KeepsTheKitsTextsAndCountsWhatItsPadsCannotPlay)
{
    test::ScratchFolder scratch;
    const auto file = writeKit(scratch.folder, R"(<drumkit_info>
  <name>Garage Kit</name>
  <author>A. Maker</author>
  <license>CC-BY-SA</license>
  <info>&lt;html&gt;&lt;head&gt;&lt;style type="text/css"&gt;p { margin: 0 }&lt;/style&gt;&lt;/head&gt;
&lt;body&gt;&lt;p&gt;Recorded   in a&lt;/p&gt;&lt;p&gt;garage &amp;amp; mixed.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</info>
  <instrumentList>
    <instrument><name>Plain</name><Attack>0</Attack><Decay>0</Decay><Sustain>1</Sustain>
      <Release>1000</Release><filterActive>false</filterActive><pan_L>1</pan_L><pan_R>1</pan_R>
      <muteGroup>-1</muteGroup><isMuted>false</isMuted>
      <layer><filename>plain.wav</filename></layer></instrument>
    <instrument><name>Shaped</name><Attack>100</Attack><Release>4000</Release>
      <filterActive>true</filterActive><pan_L>1</pan_L><pan_R>0.5</pan_R><randomPitchFactor>0.2</randomPitchFactor>
      <muteGroup>2</muteGroup><isHihat>1</isHihat><isMuted>true</isMuted>
      <layer><filename>shaped-1.wav</filename><max>0.5</max></layer>
      <layer><filename>shaped-2.wav</filename><min>0.5</min></layer></instrument>
  </instrumentList>
</drumkit_info>)");
    const auto library = readHydrogenKit(file);

    EXPECT_EQ(library.name, "Garage Kit");
    EXPECT_EQ(library.author, "A. Maker");
    EXPECT_EQ(library.licence, "CC-BY-SA");
    EXPECT_EQ(library.description, "Recorded in a garage & mixed.");

    ASSERT_EQ(library.regions.size(), 3u);
    EXPECT_TRUE(library.regions[0].dropped.empty());
    const std::map<juce::String, int> shaped = {{"envelopes", 2},    {"filters", 1},
                                                {"pan", 1},          {"random pitch", 1},
                                                {"choke groups", 2}, {"muted", 1}};
    EXPECT_EQ(library.regions[1].dropped, shaped);
    EXPECT_EQ(library.regions[2].dropped, shaped);
}

// Hydrogen stops an instrument at note-off only where the kit says so, over its release (frames
// at 44.1 kHz); every other pad rings out as recorded.
TEST(HydrogenReader, AStopNoteInstrumentFollowsItsNoteAndTheOthersAreOneShot)
{
    test::ScratchFolder scratch;
    const auto file = writeKit(scratch.folder, R"(<drumkit_info><instrumentList>
    <instrument><name>Cymbal</name><isStopNote>true</isStopNote><Release>4410</Release>
      <layer><filename>cymbal.wav</filename></layer></instrument>
    <instrument><name>Kick</name><isStopNote>false</isStopNote><Release>4410</Release>
      <layer><filename>kick.wav</filename></layer></instrument>
    <instrument><name>Snare</name><layer><filename>snare.wav</filename></layer></instrument>
  </instrumentList></drumkit_info>)");
    const auto library = readHydrogenKit(file);

    ASSERT_EQ(library.regions.size(), 3u);
    const auto& cymbal = library.regions[0].noteOff;
    EXPECT_TRUE(cymbal.followsNote);
    EXPECT_DOUBLE_EQ(cymbal.release.seconds, 0.1);
    EXPECT_EQ(cymbal.loopMode, nusk::LoopMode::none);
    // Its release is played, not left behind; the kick's is a setting the pad cannot play.
    EXPECT_TRUE(library.regions[0].dropped.empty());
    EXPECT_FALSE(library.regions[1].noteOff.followsNote);
    EXPECT_EQ(library.regions[1].dropped.at("envelopes"), 1);
    EXPECT_FALSE(library.regions[2].noteOff.followsNote);
}

TEST(HydrogenReader, EmptyInstrumentsKeepTheirPlaceInTheNoteOrder)
{
    test::ScratchFolder scratch;
    const auto file = writeKit(scratch.folder, R"(<drumkit_info><instrumentList>
    <instrument><name>Kick</name><midiOutNote>35</midiOutNote><filename>kick.wav</filename></instrument>
    <instrument><name>Unused</name><midiOutNote>36</midiOutNote></instrument>
    <instrument><name>Snare</name><midiOutNote>38</midiOutNote><filename>snare.wav</filename></instrument>
  </instrumentList></drumkit_info>)");
    const auto library = readHydrogenKit(file);

    ASSERT_EQ(library.regions.size(), 2u);
    EXPECT_EQ(library.regions[0].root, 36);
    EXPECT_EQ(library.regions[1].root, 38);
    EXPECT_EQ(library.ignored.at("instrument without a file"), 1);
    // The kit's own output notes are not what Hydrogen plays from; the maker hears of them.
    EXPECT_TRUE(library.notes.joinIntoString(" ").contains("<midiOutNote>"));
}

TEST(HydrogenReader, LeavesOutInstrumentsBeyondTheLastMidiNote)
{
    juce::String xml = "<drumkit_info><instrumentList>";
    for (int i = 0; i < 94; ++i)
        xml << "<instrument><name>I" << i << "</name><filename>" << i
            << ".wav</filename></instrument>";
    xml << "</instrumentList></drumkit_info>";
    test::ScratchFolder scratch;
    const auto library = readHydrogenKit(writeKit(scratch.folder, xml));

    ASSERT_EQ(library.regions.size(), 92u);
    EXPECT_EQ(library.regions.back().root, 127);
    EXPECT_EQ(library.regions.back().name, "I91");
    EXPECT_EQ(library.ignored.at("instrument beyond note 127"), 2);
}

TEST(HydrogenReader, SilentLayersGetAVeryLowLevelAndANote)
{
    test::ScratchFolder scratch;
    const auto library = readHydrogenKit(writeKit(scratch.folder, R"(<drumkit_info><instrumentList>
    <instrument><name>Ghost</name><volume>0</volume><filename>ghost.wav</filename></instrument>
  </instrumentList></drumkit_info>)"));
    ASSERT_EQ(library.regions.size(), 1u);
    EXPECT_EQ(library.regions[0].gainDb, -60);
    EXPECT_TRUE(library.notes.joinIntoString(" ").contains("ghost.wav"));
}

const char* oneLayer(const char* filename)
{
    static std::string xml;
    xml = std::string("<drumkit_info>\n<instrumentList>\n<instrument>\n<name>Kick</name>\n"
                      "<layer>\n<filename>") +
          filename + "</filename>\n</layer>\n</instrument>\n</instrumentList>\n</drumkit_info>";
    return xml.c_str();
}

TEST(HydrogenReader, RefusesKitsItCannotUseNamingTheFile)
{
    struct ErrorCase
    {
        const char* what;
        std::function<juce::String(const juce::File& folder)> write; // the kit's text
        const char* says;
        int line;
        std::uintmax_t growTo = 0; // the file's size when a test needs it large (sparse)
    };
    const std::vector<ErrorCase> cases = {
        {"a path climbing out", [](auto&) { return oneLayer("sub/../../outside.wav"); },
         "\"sub/../../outside.wav\" lies outside", 6},
        {"an absolute path", [](auto&) { return oneLayer("/etc/passwd"); }, "absolute", 6},
        {"a link leading out",
         [](const juce::File& folder)
         {
             // A folder beside the kit, in the test's own scratch folder.
             const auto outside = folder.getSiblingFile("outside");
             outside.createDirectory();
             outside.getChildFile("x.wav").replaceWithText("not a kit's file");
             folder.createDirectory();
             std::filesystem::create_directory_symlink(
                 outside.getFullPathName().toStdString(),
                 folder.getChildFile("away").getFullPathName().toStdString());
             return juce::String(oneLayer("away/x.wav"));
         },
         "leads outside", 6},
        {"a layer without a file", [](auto&) { return oneLayer(""); }, "names no file", 6},
        {"not XML", [](auto&) { return juce::String("kick.wav, snare.wav"); }, "text before", 1},
        {"another XML document", [](auto&) { return juce::String("<song><name>x</name></song>"); },
         "not a Hydrogen drumkit", 0},
        {"no instruments",
         [](auto&) { return juce::String("<drumkit_info><name>Empty</name></drumkit_info>"); },
         "holds no instruments", 0},
        {"only instruments without files",
         [](auto&)
         {
             return juce::String("<drumkit_info><instrumentList><instrument><name>A</name>"
                                 "</instrument></instrumentList></drumkit_info>");
         },
         "no instrument with a file", 0},
        {"declared entities",
         [](auto&) {
             return juce::String(
                 "<!DOCTYPE d [<!ENTITY a \"aaaa\">]><drumkit_info>&a;</drumkit_info>");
         },
         "entities", 1},
        {"deep nesting", [](auto&) { return juce::String::repeatedString("<a>", 200) + "</a>"; },
         "deeper than 64", 1},
        {"a huge file", [](auto&) { return juce::String(oneLayer("kick.wav")); }, "16 MB", 0,
         17 << 20},
    };
    for (const auto& error : cases)
    {
        SCOPED_TRACE(error.what);
        test::ScratchFolder scratch;
        const auto folder = scratch.folder.getChildFile("kit");
        const auto xml = error.write(folder);
        const auto file = writeKit(folder, xml);
        if (error.growTo > 0)
            std::filesystem::resize_file(file.getFullPathName().toStdString(), error.growTo);
        try
        {
            readHydrogenKit(file);
            ADD_FAILURE() << "no error";
        }
        catch (const SourceError& e)
        {
            EXPECT_EQ(e.place.file, file);
            EXPECT_EQ(e.place.line, error.line);
            EXPECT_TRUE(e.message.contains(error.says)) << e.message;
            EXPECT_TRUE(juce::String(e.what()).contains(file.getFullPathName())) << e.what();
        }
    }
}

TEST(HydrogenReader, ReadsEveryInstalledKit)
{
    const juce::File drumkits("/usr/share/hydrogen/data/drumkits");
    if (!drumkits.getChildFile("GMRockKit/drumkit.xml").existsAsFile())
        GTEST_SKIP() << "no Hydrogen kits installed";
    int kits = 0, regions = 0, found = 0;
    for (const auto& entry :
         juce::RangedDirectoryIterator(drumkits, false, "*", juce::File::findDirectories))
    {
        const auto file = entry.getFile().getChildFile("drumkit.xml");
        if (!file.existsAsFile())
            continue;
        SCOPED_TRACE(file.getFullPathName());
        ++kits;
        const auto library = readHydrogenKit(file);
        EXPECT_TRUE(library.name.isNotEmpty());
        ASSERT_FALSE(library.regions.empty());
        for (const auto& region : library.regions)
        {
            ++regions;
            found += region.file.existsAsFile() ? 1 : 0;
            EXPECT_GE(region.root, 36);
            EXPECT_LE(region.root, 127);
            EXPECT_LE(region.loVel, region.hiVel);
            EXPECT_GT(region.place.line, 0);
        }
    }
    EXPECT_GT(kits, 0);
    // The files are found where Hydrogen finds them; a few kits name placeholders they never
    // shipped, which the writer reports.
    EXPECT_GT(found, regions * 9 / 10) << found << " of " << regions;
}

} // namespace
} // namespace nusk::import
