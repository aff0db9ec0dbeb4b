// The SFZ reader on tiny texts: what a maker's library means, turned into plain regions, and every
// text it refuses refused with its place.
#include "readers/sfz/SfzReader.h"
#include "library/Sounding.h"

#include "ImportFixture.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

using namespace nusk::import;

namespace
{

class SfzReaderTest : public ::testing::Test
{
protected:
    nusk::test::ScratchFolder scratch;

    // Writes the bytes as they are: no line end conversion, no byte order mark.
    juce::File write(const juce::String& path, const std::string& text)
    {
        const auto target = scratch.folder.getChildFile(path);
        target.getParentDirectory().createDirectory();
        EXPECT_TRUE(target.replaceWithData(text.data(), text.size()));
        return target;
    }

    Library read(const juce::String& path = "kit.sfz", const juce::String& root = {})
    {
        const auto sfz = scratch.folder.getChildFile(path);
        return readSfz(sfz, root.isEmpty() ? sfz.getParentDirectory()
                                           : scratch.folder.getChildFile(root));
    }

    std::optional<SourceError> errorOf(const juce::String& path = "kit.sfz",
                                       const juce::String& root = {})
    {
        try
        {
            read(path, root);
        }
        catch (const SourceError& error)
        {
            return error;
        }
        return std::nullopt;
    }

    juce::File file(const juce::String& path) const { return scratch.folder.getChildFile(path); }
};

// "kit.sfz:3" for a place in the scratch folder.
std::string where(const Place& place, const juce::File& base)
{
    return place.text(base).toStdString();
}

} // namespace

TEST_F(SfzReaderTest, LevelsPassTheirOpcodesDownAndANewHeaderClosesTheLevelsBelowIt)
{
    write("kit.sfz", "<control> default_path=samples/\n"
                     "<global> volume=-6 lovel=10\n"
                     "<master> transpose=1\n"
                     "<group> hivel=90 key=40\n"
                     "<region> sample=a.wav\n"
                     "<region> sample=b.wav volume=-3 key=41\n"
                     "<group> tune=50\n"
                     "<region> sample=c.wav\n"
                     "<global> hivel=100\n"
                     "<region> sample=d.wav\n");
    const auto library = read();
    ASSERT_EQ(library.regions.size(), 4u);
    const auto& [a, b, c, d] =
        std::tie(library.regions[0], library.regions[1], library.regions[2], library.regions[3]);

    EXPECT_EQ(a.file, file("samples/a.wav"));
    EXPECT_EQ(where(a.place, scratch.folder), "kit.sfz:5");
    EXPECT_DOUBLE_EQ(a.gainDb, -6);
    EXPECT_DOUBLE_EQ(a.pitchSemitones, 1);
    EXPECT_EQ(a.loVel, 10);
    EXPECT_EQ(a.hiVel, 90);
    EXPECT_EQ(a.loKey, 40);
    EXPECT_EQ(a.hiKey, 40);
    EXPECT_EQ(a.root, 40);

    // The region's own values replace the inherited ones, they do not add to them.
    EXPECT_DOUBLE_EQ(b.gainDb, -3);
    EXPECT_EQ(b.root, 41);

    // A second group keeps the global and master levels but none of the first group.
    EXPECT_EQ(where(c.place, scratch.folder), "kit.sfz:8");
    EXPECT_EQ(c.hiVel, 127);
    EXPECT_EQ(c.loKey, 0);
    EXPECT_EQ(c.hiKey, 127);
    EXPECT_EQ(c.root, 60);
    EXPECT_DOUBLE_EQ(c.pitchSemitones, 1.5);
    EXPECT_EQ(c.loVel, 10);

    // A new global closes master and group; the control still holds.
    EXPECT_EQ(d.file, file("samples/d.wav"));
    EXPECT_DOUBLE_EQ(d.gainDb, 0);
    EXPECT_DOUBLE_EQ(d.pitchSemitones, 0);
    EXPECT_EQ(d.loVel, 1);
    EXPECT_EQ(d.hiVel, 100);
    EXPECT_EQ(d.root, 60);

    EXPECT_EQ(library.format, "SFZ");
    EXPECT_EQ(library.name, "kit");
    EXPECT_EQ(library.source, file("kit.sfz"));
    EXPECT_TRUE(library.ignored.empty());
}

TEST_F(SfzReaderTest, DefinesApplyFromWhereTheyStandAndTakeTheLongestName)
{
    write("kit.sfz", "#define $K 1\n"
                     "#define $KEY 60\n"
                     "<region> sample=$KEY.wav key=$KEY\n"
                     "<region> #define $KEY 64 sample=b.wav key=$KEY volume=-$K\n"
                     "<region> sample=c.wav lokey=$KEY hikey=$K$K\n");
    const auto library = read();
    ASSERT_EQ(library.regions.size(), 3u);
    EXPECT_EQ(library.regions[0].file, file("60.wav"));
    EXPECT_EQ(library.regions[0].root, 60);
    EXPECT_EQ(library.regions[1].root, 64);
    EXPECT_DOUBLE_EQ(library.regions[1].gainDb, -1);
    EXPECT_EQ(library.regions[2].loKey, 64);
    EXPECT_EQ(library.regions[2].hiKey, 11);
}

TEST_F(SfzReaderTest, IncludesReadInPlaceBesideTheTopFileOrElseBesideTheIncludingFile)
{
    write("kit.sfz", "#define $ROOT 48\n"
                     "<group> lovel=20\n"
                     "<region> #include \"parts/keys.sfz\" hivel=30\n"
                     "#include \"parts/more.sfz\"\n");
    // The region opened in kit.sfz takes the opcodes the include brings.
    write("parts/keys.sfz", "sample=low.wav key=$ROOT\n");
    // "shared.sfz" is not beside more.sfz: it is found beside kit.sfz; "deeper.sfz" is only beside
    // more.sfz, where libraries made for players that read includes so keep theirs; "both.sfz"
    // stands in both folders, and the one beside the top file is the one the format means.
    write("parts/more.sfz",
          "#include \"deeper.sfz\"\n#include \"shared.sfz\"\n#include \"both.sfz\"\n");
    write("both.sfz", "<region> sample=top.wav\n");
    write("parts/both.sfz", "<region> sample=beside.wav\n");
    write("parts/deeper.sfz", "#define $ROOT 50\n\n<region> sample=deep.wav key=$ROOT\n");
    write("shared.sfz", "<region> sample=shared.wav pitch_keycenter=$ROOT\n");

    const auto library = read();
    ASSERT_EQ(library.regions.size(), 4u);
    EXPECT_EQ(library.regions[3].file, file("top.wav"));
    const auto& low = library.regions[0];
    EXPECT_EQ(where(low.place, scratch.folder), "kit.sfz:3");
    EXPECT_EQ(low.file, file("low.wav")); // samples are named from the top file's folder
    EXPECT_EQ(low.root, 48);
    EXPECT_EQ(low.loVel, 20);
    EXPECT_EQ(low.hiVel, 30);

    EXPECT_EQ(where(library.regions[1].place, scratch.folder), "parts/deeper.sfz:3");
    EXPECT_EQ(library.regions[1].file, file("deep.wav"));
    EXPECT_EQ(library.regions[1].loVel, 20);
    // The define made in the include holds after it.
    EXPECT_EQ(where(library.regions[2].place, scratch.folder), "shared.sfz:1");
    EXPECT_EQ(library.regions[2].root, 50);
}

TEST_F(SfzReaderTest, IncludeLoopsMissingFilesAndDeepNestingAreRefusedAtTheIncludeLine)
{
    write("loop.sfz", "<region> sample=a.wav\n#include \"b.sfz\"\n");
    write("b.sfz", "\n\n#include \"loop.sfz\"\n");
    auto error = errorOf("loop.sfz");
    ASSERT_TRUE(error);
    EXPECT_EQ(where(error->place, scratch.folder), "b.sfz:3");
    EXPECT_NE(error->message.indexOf("loop"), -1) << error->what();

    write("missing.sfz", "<region> sample=a.wav\n  #include \"nowhere.sfz\"\n");
    error = errorOf("missing.sfz");
    ASSERT_TRUE(error);
    EXPECT_EQ(where(error->place, scratch.folder), "missing.sfz:2");
    EXPECT_NE(error->message.indexOf("nowhere.sfz"), -1) << error->what();

    // A chain of includes, each file including the next: 15 levels read, 16 refused.
    for (int level = 0; level < 20; ++level)
        write("chain/" + juce::String(level) + ".sfz",
              "<region> sample=a.wav\n#include \"" + std::to_string(level + 1) + ".sfz\"\n");
    write("chain/15.sfz", "<region> sample=a.wav\n");
    EXPECT_EQ(read("chain/0.sfz").regions.size(), 16u);
    write("chain/15.sfz", "<region> sample=a.wav\n#include \"16.sfz\"\n");
    error = errorOf("chain/0.sfz");
    ASSERT_TRUE(error);
    EXPECT_EQ(where(error->place, scratch.folder), "chain/15.sfz:2");
    EXPECT_NE(error->message.indexOf("deeper"), -1) << error->what();
}

TEST_F(SfzReaderTest, NoteNamesInEverySpelling)
{
    const struct
    {
        const char* written;
        int note;
    } cases[] = {
        {"60", 60},  {"0", 0},    {"127", 127}, {"c4", 60},  {"C4", 60},  {"c#4", 61}, {"C#4", 61},
        {"db4", 61}, {"Db4", 61}, {"DB4", 61},  {"c-1", 0},  {"C#-1", 1}, {"a0", 21},  {"g9", 127},
        {"b3", 59},  {"bb3", 58}, {"B#3", 60},  {"cb4", 59}, {"e♭2", 39}, {"f♯3", 54},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.written);
        write("kit.sfz", std::string("<region> sample=a.wav key=") + c.written +
                             "\n<region> sample=a.wav lokey=" + c.written + " hikey=" + c.written +
                             " pitch_keycenter=" + c.written + "\n");
        const auto library = read();
        ASSERT_EQ(library.regions.size(), 2u);
        for (const auto& region : library.regions)
        {
            EXPECT_EQ(region.loKey, c.note);
            EXPECT_EQ(region.hiKey, c.note);
            EXPECT_EQ(region.root, c.note);
        }
    }
}

TEST_F(SfzReaderTest, ControlOffsetsMoveEveryNoteAfterThem)
{
    write("kit.sfz", "<control> note_offset=2 octave_offset=-1 sw_default=c3\n"
                     "<region> sample=a.wav lokey=c4 hikey=62 pitch_keycenter=61 sw_last=c#3\n");
    const auto library = read();
    ASSERT_EQ(library.regions.size(), 1u);
    EXPECT_EQ(library.regions[0].loKey, 50);
    EXPECT_EQ(library.regions[0].hiKey, 52);
    EXPECT_EQ(library.regions[0].root, 51);
    EXPECT_EQ(library.regions[0].keyswitch, 39);
    EXPECT_EQ(library.defaultKeyswitch, 38);
}

TEST_F(SfzReaderTest, SamplePathsHoldSpacesAndEitherSlashUpToTheNextOpcode)
{
    write("lib/kit.sfz", "<control> default_path=Grand Piano\\\n"
                         "<region> sample=Soft\\C 4 (take 2).wav lokey=60 hikey=61\n"
                         "<region> sample=Loud/C#4.wav   // the loudest layer\n"
                         "<region> sample=Snare #1.wav #define $X 3\n"
                         "<region> sample=a b.wav<region>sample=x=y.wav key=$X\n"
                         "<control>\n"
                         "<region>\tsample=./sub/../Top.wav\t\n"
                         "<region> sample=~/home.wav\n");
    const auto library = read("lib/kit.sfz");
    ASSERT_EQ(library.regions.size(), 7u);
    EXPECT_EQ(library.regions[0].file, file("lib/Grand Piano/Soft/C 4 (take 2).wav"));
    EXPECT_EQ(library.regions[0].loKey, 60);
    EXPECT_EQ(library.regions[0].hiKey, 61);
    EXPECT_EQ(library.regions[1].file, file("lib/Grand Piano/Loud/C#4.wav"));
    EXPECT_EQ(library.regions[2].file, file("lib/Grand Piano/Snare #1.wav"));
    EXPECT_EQ(library.regions[3].file, file("lib/Grand Piano/a b.wav"));
    EXPECT_EQ(library.regions[4].file, file("lib/Grand Piano/x=y.wav"));
    EXPECT_EQ(library.regions[4].root, 3);
    // A new control forgets the old default_path.
    EXPECT_EQ(library.regions[5].file, file("lib/Top.wav"));
    // A folder named "~" is a folder of the library, not the home folder.
    EXPECT_EQ(library.regions[6].file.getFullPathName(),
              file("lib").getFullPathName() + "/~/home.wav");
}

TEST_F(SfzReaderTest, SamplesOutsideTheLibraryFolderAreRefusedUnlessAHigherFolderIsNamed)
{
    const struct
    {
        const char* opcodes;
        const char* shownPath;
        const char* allowedAs; // with the library named two folders up; nullptr: refused anyway
    } cases[] = {
        {"sample=../../x.wav", "../../x.wav", "x.wav"},
        {"sample=..\\..\\x.wav", "..\\..\\x.wav", "x.wav"},
        {"sample=a/../../x.wav", "a/../../x.wav", "a/x.wav"},
        {"sample=../x.wav default_path=../", "../../x.wav", "x.wav"},
        {"sample=/x.wav", "/x.wav", nullptr},
        {"sample=C:\\x.wav", "C:\\x.wav", nullptr},
        {"sample=\\\\host\\share\\x.wav", "\\\\host\\share\\x.wav", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.opcodes);
        write("a/b/kit.sfz", std::string("<control>\n<region> ") + c.opcodes + "\n");
        const auto error = errorOf("a/b/kit.sfz");
        ASSERT_TRUE(error);
        EXPECT_EQ(where(error->place, scratch.folder), "a/b/kit.sfz:2");
        EXPECT_NE(error->message.indexOf("\"" + juce::String::fromUTF8(c.shownPath) + "\""), -1)
            << error->what();
        EXPECT_NE(error->message.indexOf("--library"), -1) << error->what();

        if (c.allowedAs == nullptr)
            EXPECT_TRUE(errorOf("a/b/kit.sfz", "."));
        else
            EXPECT_EQ(read("a/b/kit.sfz", ".").regions.at(0).file, file(c.allowedAs));
    }
}

TEST_F(SfzReaderTest, ALinkInsideTheLibraryToAFileOutsideIsRefused)
{
    write("outside/secret.wav", "not audio");
    write("lib/kit.sfz", "<region> sample=inside/secret.wav\n");
    std::filesystem::create_directory_symlink(file("outside").getFullPathName().toStdString(),
                                              file("lib/inside").getFullPathName().toStdString());
    const auto error = errorOf("lib/kit.sfz");
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.indexOf("inside/secret.wav"), -1) << error->what();

    // The same link into the library's own folder is fine.
    write("lib/real/secret.wav", "not audio");
    std::filesystem::remove(file("lib/inside").getFullPathName().toStdString());
    std::filesystem::create_directory_symlink(file("lib/real").getFullPathName().toStdString(),
                                              file("lib/inside").getFullPathName().toStdString());
    EXPECT_EQ(read("lib/kit.sfz").regions.size(), 1u);
}

TEST_F(SfzReaderTest, IncludesOutsideTheLibraryFolderAreRefused)
{
    write("secret.sfz", "<region> sample=x.wav\n");
    write("lib/kit.sfz", "\n#include \"../secret.sfz\"\n");
    const auto error = errorOf("lib/kit.sfz");
    ASSERT_TRUE(error);
    EXPECT_EQ(where(error->place, scratch.folder), "lib/kit.sfz:2");
    EXPECT_NE(error->message.indexOf("--library"), -1) << error->what();
    EXPECT_EQ(read("lib/kit.sfz", ".").regions.size(), 1u);
}

TEST_F(SfzReaderTest, LevelsAndPitchAddUpInDecibelsAndSemitones)
{
    const struct
    {
        const char* opcodes;
        double gainDb; // at the default state; -inf: silent
        double pitch;
    } cases[] = {
        {"volume=-6", -6, 0},
        {"amplitude=50", 20 * std::log10(0.5), 0},
        {"amplitude=100 gain=3 volume=-1", 2, 0},
        {"volume=+1.5 group_volume=-3", -1.5, 0},
        {"amplitude=0", -INFINITY, 0},
        {"transpose=-2 tune=25", 0, -1.75},
        {"tune=-150", 0, -1.5},
    };
    nusk::importtest::writeTone(file("a.wav"), 440);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.opcodes);
        write("kit.sfz", std::string("<region> sample=a.wav ") + c.opcodes + "\n");
        const auto library = read();
        ASSERT_EQ(library.regions.size(), 1u);
        const auto sounding = soundingAt(library.regions[0], 60, PlayerState{});
        EXPECT_EQ(sounding.sounds(), std::isfinite(c.gainDb)) << sounding.silentBecause;
        if (sounding.sounds())
        {
            EXPECT_NEAR(sounding.gainDb, c.gainDb, 1e-9);
        }
        EXPECT_NEAR(library.regions[0].pitchSemitones, c.pitch, 1e-9);
        EXPECT_TRUE(library.ignored.empty());
    }
}

TEST_F(SfzReaderTest, PlayingConditionsAreKept)
{
    write("kit.sfz", "<control> sw_default=c1\n"
                     "<region> sample=a.wav offset=100 end=999 seq_position=2 lorand=0.25 "
                     "hirand=0.5 sw_last=d1 sw_lokey=c1 sw_hikey=e1\n"
                     "<region> sample=a.wav trigger=release_key\n"
                     "<region> sample=a.wav trigger=release\n"
                     "<region> sample=a.wav trigger=first\n"
                     "<region> sample=a.wav trigger=legato\n"
                     "<region> sample=a.wav trigger=attack\n");
    const auto library = read();
    ASSERT_EQ(library.regions.size(), 6u);
    const auto& first = library.regions[0];
    EXPECT_EQ(first.offset, 100);
    EXPECT_EQ(first.end, 999);
    EXPECT_EQ(first.seqPosition, 2);
    EXPECT_DOUBLE_EQ(first.loRand, 0.25);
    EXPECT_DOUBLE_EQ(first.hiRand, 0.5);
    EXPECT_EQ(first.keyswitch, 26);
    EXPECT_EQ(first.trigger, Trigger::attack);
    EXPECT_EQ(first.end, 999);
    EXPECT_EQ(library.defaultKeyswitch, 24);
    EXPECT_EQ(library.ignored,
              (std::map<juce::String, int>{{"opcode sw_lokey", 1}, {"opcode sw_hikey", 1}}));
    EXPECT_TRUE(first.dropped.empty());

    const Trigger triggers[] = {Trigger::release, Trigger::release, Trigger::first, Trigger::legato,
                                Trigger::attack};
    for (std::size_t i = 0; i < std::size(triggers); ++i)
        EXPECT_EQ(library.regions[i + 1].trigger, triggers[i]) << i;
    EXPECT_EQ(library.regions[1].end, -1);
    EXPECT_EQ(library.regions[1].keyswitch, -1);
}

TEST_F(SfzReaderTest, OpcodesNotPlayedAreCountedAndTheirFeaturesReportedPerRegion)
{
    write("kit.sfz",
          "<control> label_cc1=Volume set_cc1=100\n"
          "<group> loop_mode=one_shot ampeg_release=0.5 fil_type=lpf_2p cutoff=500 "
          "amplitude_oncc1=100 pitch_keytrack=0\n"
          "<region> sample=a.wav loop_mode=loop_continuous loopstart=10 ampeg_attack=0.1 "
          "on_locc64=64 xyzzy=1\n"
          "<curve> v000=0 v127=1\n"
          "<region> sample=b.wav\n"
          "<effect> type=reverb\n"
          "<curve> v000=0\n"
          "<region> sample=*sine\n"
          "<region> key=60\n"
          "<region> sample=c.wav key=-1\n");
    nusk::importtest::writeTone(file("a.wav"), 440);
    nusk::importtest::writeTone(file("b.wav"), 440);
    const auto library = read();
    ASSERT_EQ(library.regions.size(), 2u);

    // Loops, envelopes, releases and a filter that stays put are kept. Controller levels and
    // triggers are judged, not dropped.
    EXPECT_TRUE(library.regions[0].dropped.empty());
    EXPECT_TRUE(library.regions[1].dropped.empty());
    EXPECT_EQ(library.regions[1].filter.type, nusk::import::StaticFilter::Type::lowPass2);
    EXPECT_DOUBLE_EQ(library.regions[1].filter.cutoffHz, 500);
    EXPECT_EQ(library.regions[0].noteOff.loopMode, nusk::LoopMode::continuous);
    EXPECT_EQ(library.regions[0].noteOff.loopStart, 10);
    EXPECT_DOUBLE_EQ(library.regions[0].noteOff.attack.seconds, 0.1);
    EXPECT_DOUBLE_EQ(library.regions[1].noteOff.release.seconds, 0.5);
    EXPECT_FALSE(library.regions[1].noteOff.followsNote); // the group's one_shot
    EXPECT_EQ(library.regions[0].neverSounds, "triggered by controller 64, not by notes");
    EXPECT_EQ(library.controllerDefaults, (std::map<int, double>{{1, 100.0}}));

    // Each written opcode counts once; what stands under an unread header is not read at all.
    EXPECT_EQ(library.ignored, (std::map<juce::String, int>{
                                   {"opcode label_cc1", 1},
                                   {"opcode xyzzy", 1},
                                   {"header <curve> without curve_index", 2},
                                   {"header <effect>", 1},
                                   {"sample *sine", 1},
                                   {"region without a sample", 1},
                                   {"region played by no key", 1},
                               }));
    const auto notesAbout = [&](const char* word)
    {
        int count = 0;
        for (const auto& note : library.notes)
            count += note.contains(word) ? 1 : 0;
        return count;
    };
    EXPECT_EQ(notesAbout("<curve>"), 1);
    EXPECT_EQ(notesAbout("<effect>"), 1);
    EXPECT_EQ(notesAbout("*sine"), 1);
    EXPECT_EQ(library.notes.size(), 5) << library.notes.joinIntoString("\n");
}

TEST_F(SfzReaderTest, StrayTextAndOpcodesBeforeAnyHeaderAreReportedNotGuessed)
{
    write("kit.sfz", "volume=-3\n<region> sample=a.wav\nkey 60\n");
    const auto library = read();
    ASSERT_EQ(library.regions.size(), 1u);
    EXPECT_DOUBLE_EQ(library.regions[0].gainDb, 0);
    EXPECT_EQ(library.regions[0].root, 60);
    EXPECT_EQ(library.ignored, (std::map<juce::String, int>{{"opcode volume", 1},
                                                            {"text that is not an opcode", 2}}));
    EXPECT_TRUE(library.notes.joinIntoString("\n").contains("kit.sfz:3"))
        << library.notes.joinIntoString("\n");
}

TEST_F(SfzReaderTest, BadTextIsRefusedWithItsPlace)
{
    const struct
    {
        std::string text;
        int line;
        const char* says;
    } cases[] = {
        {"<region> sample=a.wav\n=60", 2, "'='"},
        {"<region> sample=a.wav\n  key = 60", 2, "'='"},
        {"<region> sample=a.wav\n/* never\nclosed", 2, "/*"},
        {"<region\nsample=a.wav", 1, "<region"},
        {"\n\n<reg ion> sample=a.wav", 3, "<reg ion>"},
        {"<>", 1, "<>"},
        {"<region> sample=a.wav\n#include\n", 2, "#include"},
        {"#include \"\"", 1, "#include"},
        {"#include \"open", 1, "#include"},
        {"#define $X\n<region>", 1, "$X"},
        {"#define X 1", 1, "#define"},
        {"#if $X", 1, "#if"},
        {"<region>\n sample=sub/.. key=1", 1, "sub/.."},
        {"#define $N a.b\n<region> $N=1", 2, "a.b"},
        {std::string("<region>\nsample=a.wav\0more", 26), 2, "binary"},
        {"\xff\xfe<\0r\0", 1, "UTF-16"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        write("kit.sfz", c.text);
        const auto error = errorOf();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->place.file, file("kit.sfz"));
        EXPECT_EQ(error->place.line, c.line) << error->what();
        EXPECT_NE(error->message.indexOf(c.says), -1) << error->what();
        EXPECT_NE(std::string(error->what()).find("kit.sfz:" + std::to_string(c.line) + ": "),
                  std::string::npos)
            << error->what();
    }
}

// A value that cannot be used costs its opcode, with a note naming the place, as players skip it;
// the rest of the region stays.
TEST_F(SfzReaderTest, AnUnusableValueIsIgnoredWithANoteNamingItsPlace)
{
    const struct
    {
        std::string text;
        int line;
        const char* says;
    } cases[] = {
        {"/* one\ntwo */\n<region> sample=a.wav key=zz", 3, "key=zz"},
        {"<region> sample=a.wav key=h4", 1, "key=h4"},
        {"<region> sample=a.wav key=c", 1, "key=c"},
        {"<region> sample=a.wav key=c#", 1, "key=c#"},
        {"<region> sample=a.wav key=c4x", 1, "key=c4x"},
        {"<region> sample=a.wav lokey=128", 1, "lokey=128"},
        {"<region> sample=a.wav hikey=a9", 1, "hikey=a9"},
        {"<region> sample=a.wav pitch_keycenter=-1", 1, "pitch_keycenter=-1"},
        {"<control> note_offset=12\n<region> sample=a.wav key=g9", 2, "key=g9"},
        {"<region> sample=a.wav sw_lokey=x", 1, "sw_lokey=x"},
        {"<region> sample=a.wav key=", 1, "key="},
        {"<region> sample=a.wav lovel=64.5", 1, "lovel=64.5"},
        {"<region> sample=a.wav hivel=128", 1, "hivel=128"},
        {"<region> sample=a.wav volume=loud", 1, "volume=loud"},
        {"<region> sample=a.wav amplitude=-1", 1, "amplitude=-1"},
        {"<region> sample=a.wav lorand=1.5", 1, "lorand=1.5"},
        {"<region> sample=a.wav seq_position=0", 1, "seq_position=0"},
        {"<region> sample=a.wav offset=-5", 1, "offset=-5"},
        {"<region> sample=a.wav trigger=sustain", 1, "trigger=sustain"},
        {"<region> sample=a.wav tune=nan", 1, "tune=nan"},
        {"<region>\r\n\r\nsample=a.wav key=h4\r\n", 3, "key=h4"},
        {"<region>\rsample=a.wav key=h4", 2, "key=h4"},
        {"<region> sample=\n", 1, "sample"},
        {"<region> sample=a.wav xfin_lovel=x", 1, "xfin_lovel=x"},
        {"<region> sample=a.wav locc64=", 1, "locc64="},
        {"<control> set_cc7=200\n<region> sample=a.wav", 1, "set_cc7=200"},
        {"<region> sample=a.wav loop_mode=sometimes", 1, "loop_mode=sometimes"},
    };
    nusk::importtest::writeTone(file("a.wav"), 440);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        write("kit.sfz", c.text);
        const auto library = read();
        const auto notes = library.notes.joinIntoString("\n");
        EXPECT_TRUE(notes.contains("kit.sfz:" + juce::String(c.line) + ": ")) << notes;
        EXPECT_TRUE(notes.contains(c.says)) << notes;
        EXPECT_EQ(library.ignored.at("opcodes with a value that cannot be used"), 1);
        // The region keeps everything else; only an empty sample leaves it without a recording.
        EXPECT_EQ(library.regions.size(), juce::String(c.says) == "sample" ? 0u : 1u);
    }
}

TEST_F(SfzReaderTest, TextWithAByteOrderMarkOrInLatin1IsRead)
{
    write("utf8.sfz", "\xef\xbb\xbf<region> sample=Fl\xc3\xbcgel.wav key=c4\r\n");
    nusk::importtest::writeTone(file(juce::CharPointer_UTF8("Fl\xc3\xbcgel.wav")), 440);
    auto library = read("utf8.sfz");
    ASSERT_EQ(library.regions.size(), 1u);
    EXPECT_EQ(library.regions[0].file, file(juce::CharPointer_UTF8("Fl\xc3\xbcgel.wav")));
    EXPECT_TRUE(library.notes.isEmpty());

    write("latin1.sfz", "<region> sample=Fl\xfcgel.wav key=c4\n");
    library = read("latin1.sfz");
    ASSERT_EQ(library.regions.size(), 1u);
    EXPECT_EQ(library.regions[0].file, file(juce::CharPointer_UTF8("Fl\xc3\xbcgel.wav")));
    EXPECT_TRUE(library.notes.joinIntoString("\n").contains("Latin-1"));
}

TEST_F(SfzReaderTest, HugeFilesAndTooManyRegionsAreRefusedNamingTheFile)
{
    std::string regions;
    for (int i = 0; i < 100001; ++i)
        regions += "<region>sample=a.wav\n";
    write("many.sfz", regions);
    auto error = errorOf("many.sfz");
    ASSERT_TRUE(error);
    EXPECT_EQ(where(error->place, scratch.folder), "many.sfz:100001");
    EXPECT_NE(error->message.indexOf("many.sfz"), -1) << error->what();

    // Sparse: the size alone must stop the reader before it reads anything.
    std::filesystem::resize_file(
        write("huge.sfz", "<region> sample=a.wav\n").getFullPathName().toStdString(),
        (16 << 20) + 1);
    write("top.sfz", "#include \"huge.sfz\"\n");
    error = errorOf("top.sfz");
    ASSERT_TRUE(error);
    EXPECT_EQ(where(error->place, scratch.folder), "top.sfz:1");
    EXPECT_NE(error->message.indexOf("huge.sfz"), -1) << error->what();

    // A define that doubles on every line cannot grow without end.
    std::string doubling = "#define $A xxxxxxxx\n";
    for (int i = 0; i < 20; ++i)
        doubling += "#define $A $A$A\n";
    write("doubling.sfz", doubling);
    error = errorOf("doubling.sfz");
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.indexOf("#define"), -1) << error->what();
}

// The reader's share of a whole import: an include, defines, note names in several spellings, two
// velocity layers, a release region, a keyswitch and releases.
TEST_F(SfzReaderTest, ALibraryWithEverythingAtOnce)
{
    write("Upright/upright.sfz", "// Upright, two layers\n"
                                 "#define $LOUD 127\n"
                                 "<control> default_path=samples/ sw_default=C1\n"
                                 "#include \"layers.sfz\"\n"
                                 "<group> trigger=release volume=-12\n"
                                 "<region> sample=release C4.wav lokey=c4 hikey=D#4 "
                                 "pitch_keycenter=c4\n");
    write("Upright/layers.sfz", "#define $SOFT 64\n"
                                "<group> sw_last=c1 lokey=58 hikey=db4 pitch_keycenter=60 "
                                "ampeg_release=0.8\n"
                                "<region> sample=soft C4.wav hivel=$SOFT\n"
                                "<region> sample=loud C4.wav lovel=65 hivel=$LOUD volume=3\n");
    for (const auto* name : {"soft C4.wav", "loud C4.wav", "release C4.wav"})
        nusk::importtest::writeTone(file("Upright/samples").getChildFile(name), 262);
    const auto library = read("Upright/upright.sfz");

    EXPECT_EQ(library.name, "upright");
    EXPECT_EQ(library.defaultKeyswitch, 24);
    EXPECT_TRUE(library.ignored.empty());
    EXPECT_TRUE(library.notes.isEmpty()) << library.notes.joinIntoString("\n");

    const auto samples = file("Upright/samples");
    struct Expected
    {
        const char* place;
        const char* file;
        int loKey, hiKey, root, loVel, hiVel;
        double gainDb;
        Trigger trigger;
        int keyswitch;
        double release;
    };
    const Expected expected[] = {
        {"layers.sfz:3", "soft C4.wav", 58, 61, 60, 1, 64, 0, Trigger::attack, 24, 0.8},
        {"layers.sfz:4", "loud C4.wav", 58, 61, 60, 65, 127, 3, Trigger::attack, 24, 0.8},
        {"upright.sfz:6", "release C4.wav", 60, 63, 60, 1, 127, -12, Trigger::release, -1, 0.001},
    };
    ASSERT_EQ(library.regions.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        const auto& e = expected[i];
        const auto& r = library.regions[i];
        SCOPED_TRACE(e.place);
        EXPECT_EQ(where(r.place, file("Upright")), e.place);
        EXPECT_EQ(r.file, samples.getChildFile(e.file));
        EXPECT_EQ(r.loKey, e.loKey);
        EXPECT_EQ(r.hiKey, e.hiKey);
        EXPECT_EQ(r.root, e.root);
        EXPECT_EQ(r.loVel, e.loVel);
        EXPECT_EQ(r.hiVel, e.hiVel);
        EXPECT_DOUBLE_EQ(r.gainDb, e.gainDb);
        EXPECT_DOUBLE_EQ(r.pitchSemitones, 0);
        EXPECT_EQ(r.trigger, e.trigger);
        EXPECT_EQ(r.keyswitch, e.keyswitch);
        EXPECT_EQ(r.seqPosition, 1);
        EXPECT_TRUE(r.dropped.empty());
        EXPECT_DOUBLE_EQ(r.noteOff.release.seconds, e.release);
    }
}
