// A SoundFont's modulators and what the instrument answers of them: the format's defaults, a
// zone's modulators replacing identical outer ones, the preset's adding to the instrument's, and
// what the controllers key cannot play left behind by kind.
#include "ImportFixture.h"
#include "SoundFontWriter.h"

#include <readers/soundfont/SoundFontReader.h>
#include <write/ControllerKeys.h>

#include <gtest/gtest.h>

using namespace nusk::import;
using namespace nusk::test::sf2;

namespace
{

// Source words: a MIDI controller's number with 0x80, bipolar 0x200, negative 0x100, concave
// 1 << 10, convex 2 << 10.
constexpr int cc1 = 0x81, cc2 = 0x82;
// 0x587 is 0x80 + 7 for the controller, 0x100 for negative and 0x400 for concave. It has to match
// the source word of the default volume modulator exactly: a modulator replaces an outer one only
// when the two are identical but for their amount, so another curve would stand beside the default
// instead.
constexpr int cc7 = 0x587;        // concave, negative, as the default
constexpr int convexCc7 = 0x987;  // the same controller on another curve
// Without the 0x80 flag, 14 is one of the format's general sources and not MIDI controller 14. The
// same goes for the 16 and the 2 in the next two constants.
constexpr int pitchWheel = 0x20e; // bipolar
constexpr int sensitivity = 0x10; // the pitch wheel's sensitivity
constexpr int velocity = 0x102;   // negative
// Destinations are the format's generator numbers. The cases expect the wheel to be answered at
// vibLfoToPitch and the pitch wheel at initialPitch or fineTune, while initialFilterFc is a place
// the controllers key does not move.
constexpr int vibLfoToPitch = 6, initialFilterFc = 8, initialAttenuation = 48, fineTune = 52;
constexpr int initialPitch = 59;

// These three texts are keys of the library's leftBehind map and are compared exactly, so a change
// of wording in the reader has to be repeated here. The command-line test at the end spells the
// second one out again.
const char* const unanswered = "modulators of controllers the plug-in does not answer";
const char* const elsewhere =
    "modulators of answered controllers to what the controllers key does not move";
const char* const shape = "modulators of answered controllers on a curve, direction or amount "
                          "source the controllers key does not follow";

using Modulators = std::vector<TestModulator>;

// One sine under an instrument and a preset, each with a global zone and one zone of its own.
TestFont fontWith(const Modulators& instrumentGlobal, const Modulators& instrumentZone,
                  const Modulators& presetGlobal, const Modulators& presetZone)
{
    // Modulator lists belong to zones by position. The first zone of the instrument and of the
    // preset names no sample or instrument, which makes it the global one; the second names sample
    // 0 or instrument 0. A zone added on one side alone would shift the pairing.
    TestFont font;
    font.samples = {{"A4", 100, 69}};
    font.instruments = {{{}, {{genSampleId, 0}}}};
    font.instrumentModulators = {{instrumentGlobal, instrumentZone}};
    font.presets = {{"Mods", 0, 0, {{}, {{genInstrument, 0}}}, {presetGlobal, presetZone}}};
    return font;
}

// Both sides of a comparison become one-line JSON text. Properties keep their order in it, so a
// key with the right values in another order still fails.
juce::String keyOf(const Library& library)
{
    return juce::JSON::toString(controllersKey(library.controllers), true);
}

// Parsing the literal and writing it again drops its spacing, which lets the cases break long
// expected texts over several source lines.
juce::String oneLine(const char* json)
{
    return juce::JSON::toString(juce::JSON::parse(json), true);
}

// Part of a note is enough, so a case can quote the words that matter to it; upper and lower case
// must agree.
bool anyNoteHas(const Library& library, const char* text)
{
    for (const auto& note : library.notes)
        if (note.contains(text))
            return true;
    return false;
}

} // namespace

TEST(SoundFontModulators, TheInstrumentAnswersWhatTheFontsModulatorsMakeOfTheDefaults)
{
    // Here true stands for the default amounts, two semitones of bend and 50 cents of vibrato,
    // which the cases replace or add to.
    const char* const defaults =
        R"({"pitchBend": true, "modWheel": true, "volume": true, "expression": true, "pan": true})";
    struct Case
    {
        const char* name;
        // The curve and the amount source count towards identity as well. The convex CC7 and the
        // vibrato scaled by CC2 therefore leave the default in the key and are themselves left
        // behind.
        Modulators instrumentGlobal, instrumentZone, presetGlobal, presetZone;
        const char* key;
        // Compared as a whole, so an empty map demands that nothing was left behind. The 2 in the
        // CC2 case is one modulator in the instrument and one in the preset.
        std::map<juce::String, int> leftBehind;
        const char* note; // a note the report must hold, or null
    };
    // Vibrato, worked through: a zone's 80 replaces its global zone's 300; the instrument's 100
    // plus the preset's 30 is 130; the preset's 10 replaces its global 400, then joins the default
    // 50 for 60. Bend: 12700 cents scaled by a sensitivity of two semitones come to about 200,
    // which with the default's 200 make 4 semitones. The 100 cents on fineTune have another
    // destination than the default, so they add to it and make 3.
    const Case cases[] = {
        {"the default modulators only",
         {},
         {},
         {},
         {},
         defaults,
         {},
         "default modulators channel pressure to vibLfoToPitch, CC91 to reverbEffectsSend, CC93 "
         "to chorusEffectsSend play nothing"},
        {"the instrument's zone deepens the wheel to 100 cents",
         {},
         {{cc1, vibLfoToPitch, 100}},
         {},
         {},
         R"({"pitchBend": true, "modWheel": {"vibrato": 100}, "volume": true, "expression": true,)"
         R"( "pan": true})",
         {},
         nullptr},
        {"the instrument's global zone turns CC7 off",
         {{cc7, initialAttenuation, 0}},
         {},
         {},
         {},
         R"({"pitchBend": true, "modWheel": true, "expression": true, "pan": true})",
         {},
         "turns off the default modulator of volume (CC7)"},
        {"the zone replaces its global zone's",
         {{cc1, vibLfoToPitch, 300}},
         {{cc1, vibLfoToPitch, 80}},
         {},
         {},
         R"({"pitchBend": true, "modWheel": {"vibrato": 80}, "volume": true, "expression": true,)"
         R"( "pan": true})",
         {},
         nullptr},
        {"the preset adds to the instrument",
         {},
         {{cc1, vibLfoToPitch, 100}},
         {},
         {{cc1, vibLfoToPitch, 30}},
         R"({"pitchBend": true, "modWheel": {"vibrato": 130}, "volume": true, "expression": true,)"
         R"( "pan": true})",
         {},
         nullptr},
        {"the preset's zone replaces its global zone's, then adds to the default",
         {},
         {},
         {{cc1, vibLfoToPitch, 400}},
         {{cc1, vibLfoToPitch, 10}},
         R"({"pitchBend": true, "modWheel": {"vibrato": 60}, "volume": true, "expression": true,)"
         R"( "pan": true})",
         {},
         nullptr},
        {"the preset's bend adds to the default's two semitones",
         {},
         {},
         {},
         {{pitchWheel, initialPitch, 12700, sensitivity}},
         R"({"pitchBend": {"down": 4, "up": 4}, "modWheel": true, "volume": true,)"
         R"( "expression": true, "pan": true})",
         {},
         nullptr},
        {"a bend the sensitivity does not scale",
         {},
         {{pitchWheel, fineTune, 100}},
         {},
         {},
         R"({"pitchBend": {"down": 3, "up": 3}, "modWheel": true, "volume": true,)"
         R"( "expression": true, "pan": true})",
         {},
         "100 cents of the font's bend do not follow the bend sensitivity"},
        {"a wheel that bends down as it goes up",
         {},
         {{pitchWheel, initialPitch, -12700, sensitivity}},
         {},
         {},
         R"({"modWheel": true, "volume": true, "expression": true, "pan": true})",
         {{shape, 1}},
         "pitch wheel bends nothing"},
        {"a vibrato of negative depth, its phase turned over",
         {},
         {{cc1, vibLfoToPitch, -80}},
         {},
         {},
         R"({"pitchBend": true, "modWheel": {"vibrato": 80}, "volume": true, "expression": true,)"
         R"( "pan": true})",
         {},
         "in the opposite phase"},
        {"the wheel to the filter",
         {},
         {{cc1, initialFilterFc, -2400}},
         {},
         {},
         defaults,
         {{elsewhere, 1}},
         "CC1 to initialFilterFc"},
        {"a controller the plug-in does not answer",
         {{cc2, initialFilterFc, 1200}},
         {},
         {},
         {{cc2, vibLfoToPitch, 20}},
         defaults,
         {{unanswered, 2}},
         "CC2 to vibLfoToPitch"},
        {"CC7 on another curve besides the default",
         {},
         {{convexCc7, initialAttenuation, 960}},
         {},
         {},
         defaults,
         {{shape, 1}},
         nullptr},
        {"the wheel's vibrato scaled by CC2",
         {},
         {{cc1, vibLfoToPitch, 100, cc2}},
         {},
         {},
         defaults,
         {{unanswered, 1}},
         "CC1 to vibLfoToPitch by CC2"},
        {"velocity to the filter is heard as rendered",
         {},
         {{velocity, initialFilterFc, -1200}},
         {},
         {},
         defaults,
         {},
         nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        nusk::test::ScratchFolder scratch;
        const auto font = writeFont(
            scratch.folder,
            fontWith(c.instrumentGlobal, c.instrumentZone, c.presetGlobal, c.presetZone).bytes());
        // One root gives one region, which the checks on regions[0] rely on; 69 is the sample's
        // own key.
        SoundFontOptions one;
        one.roots = {69};
        const auto library = describeSoundFontPreset(font, one);
        EXPECT_EQ(oneLine(c.key), keyOf(library));
        EXPECT_EQ(c.leftBehind, library.leftBehind);
        // A null note makes no claim about the report, not even that it holds no notes.
        if (c.note != nullptr)
        {
            EXPECT_TRUE(anyNoteHas(library, c.note)) << library.notes.joinIntoString("\n");
        }
        ASSERT_EQ(1u, library.regions.size());
        // Only what note-on sets stays in the recording, counted with it.
        const bool rendered = !c.instrumentZone.empty() && c.instrumentZone[0].source == velocity;
        // The flag above looks at the first modulator of the instrument's zone, so a new velocity
        // case has to put its modulator there. count() tells whether the entry exists, not how
        // many modulators it stands for.
        EXPECT_EQ(rendered ? 1u : 0u, library.regions[0].dropped.count("modulators"));
    }
}

TEST(SoundFontModulators, APlayerIgnoresARepeatedOrUndefinedModulator)
{
    nusk::test::ScratchFolder scratch;
    // Inside one zone the first of two identical modulators holds, so 100 stays and 300 is
    // ignored, unlike an inner zone's, which replaces the outer. 0x1081 is CC1 with 4 in the curve
    // bits above 1 << 10, where the format defines 0 to 3.
    const auto font = writeFont(scratch.folder, fontWith({},
                                                         {{cc1, vibLfoToPitch, 100},
                                                          {cc1, vibLfoToPitch, 300},
                                                          {0x1081, vibLfoToPitch, 900}},
                                                         {}, {})
                                                    .bytes());
    const auto library = describeSoundFontPreset(font, {});
    EXPECT_EQ(100.0, library.controllers.wheelCents);
    EXPECT_EQ(1, library.ignored.at("modulator repeated in its zone"));
    EXPECT_EQ(1, library.ignored.at("modulator the format does not define"));
}

// Through the tool as a maker runs it: the manifest it writes and the report's lines.
TEST(SoundFontModulators, TheImportWritesTheAnswersAndReportsWhatIsLeftBehind)
{
    nusk::test::ScratchFolder scratch;
    // CC7 at amount 0 takes volume out of the key, the first CC1 modulator sets the vibrato to 100
    // cents, the second is left behind, and the preset's bend turns 2 semitones into 4.
    const auto font = writeFont(scratch.folder,
                                fontWith({{cc7, initialAttenuation, 0}},
                                         {{cc1, vibLfoToPitch, 100}, {cc1, initialFilterFc, 1200}},
                                         {}, {{pitchWheel, initialPitch, 12700, sensitivity}})
                                    .bytes());
    const auto folder = scratch.folder.getChildFile("imported");
    const auto run = nusk::importtest::runImport(
        {font.getFullPathName(), folder.getFullPathName(), "--roots", "69"});
    // A failed run ends the test here, before the manifest is read, and prints what the tool said.
    ASSERT_EQ(0, run.status) << run.output << run.errors;
    const auto manifest = juce::JSON::parse(folder.getChildFile("instrument.json"));
    EXPECT_EQ(oneLine(R"({"pitchBend": {"down": 4, "up": 4}, "modWheel": {"vibrato": 100},)"
                      R"( "expression": true, "pan": true})"),
              juce::JSON::toString(manifest["controllers"], true));
    // The lines are matched with their indentation and, except for the one ending in an open
    // bracket, their line end, so a different count fails. Volume is missing from the line of
    // defaults because the font turned CC7 off.
    for (const auto* line :
         {"  pitch bend -4 to +4 semitones, RPN 0 changes it: the font's pitch-wheel modulators\n",
          "  modulation wheel (CC1): vibrato 100 cents deep at full: the font's CC1 modulators\n",
          "  expression (CC11) from 127, pan (CC10) from 64: the default modulators (",
          "  modulators of answered controllers to what the controllers key does not move: 1\n",
          "  Modulators of MIDI controllers left behind: CC1 to initialFilterFc.\n"})
        EXPECT_TRUE(run.output.contains(line)) << line << "\n" << run.output;
}
