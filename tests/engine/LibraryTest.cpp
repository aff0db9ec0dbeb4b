// The whole library through the sampler: which recordings a key, a velocity and a turn sound, the
// note parameter moving a slot's mapping, release triggers, and the velocity curves and release
// shape against their formulas.
#include "LibraryRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace nusk;
using nusk::test::LibraryEntry;
using nusk::test::LibraryRig;

namespace
{

// Slot 0: two round robins of a soft layer and a loud recording on 58..62, a recording on 62..66
// overlapping them on 62, nothing above 66; a release trigger on 58..62 losing 6 dB a second.
// Slot 1: two recordings without keys (roots 40 and 50), which split the keyboard at 45/46.
const std::vector<LibraryEntry> smallLibrary{
    {"A", 0, 60, 58, 62, {1, 63}, 1},
    {"B", 0, 60, 58, 62, {1, 63}, 2},
    {"C", 0, 60, 58, 62, {64, 127}},
    {"D", 0, 64, 62, 66, {1, 127}},
    {"R", 0, 60, 58, 62, {1, 127}, 0, Trigger::release, 6.0f},
    {"E", 1, 40},
    {"F", 1, 50},
};

} // namespace

TEST(Library, KeyVelocityAndTurnGiveTheRecordingsThatSound)
{
    LibraryRig rig(smallLibrary, true, 2);
    struct Row
    {
        const char* what;
        int key;
        int velocity;
        int noteShift; // slot 0's note parameter moved from its written note
        const char* onNoteOn;
        const char* onNoteOff;
    };
    // Rows run in order: the round robins' turns carry from one to the next.
    const Row rows[] = {
        {"soft, first turn", 60, 40, 0, "A:0 F:10", "R:0"},
        {"soft, second turn", 60, 40, 0, "B:0 F:10", "R:0"},
        {"soft, the turn comes round", 59, 40, 0, "A:-1 F:9", "R:-1"},
        {"loud: its own layer, no turn", 60, 100, 0, "C:0 F:10", "R:0"},
        {"a loud strike leaves the soft set's turn", 60, 40, 0, "B:0 F:10", "R:0"},
        {"overlap: both ranges sound", 62, 100, 0, "C:2 D:-2 F:12", "R:2"},
        {"only the upper range", 65, 100, 0, "D:1 F:15", "-"},
        {"a gap: slot 0 is silent", 70, 100, 0, "F:20", "-"},
        {"nearest root below the split", 45, 100, 0, "E:5", "-"},
        {"nearest root above the split", 46, 100, 0, "F:-4", "-"},
        {"the note moved up 5: key 65 sounds what 60 did", 65, 100, 5, "C:0 F:15", "R:0"},
        {"moved up 5: key 60 sounds what 55 did, nothing", 60, 100, 5, "F:10", "-"},
        {"moved down 12", 48, 100, -12, "C:0 F:-2", "R:0"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        rig.sampler.settings[0].note = 60 + row.noteShift;
        rig.sampler.playMappedNote(row.key, row.velocity, row.velocity / 127.0f, 1);
        EXPECT_EQ(row.onNoteOn, rig.takeVoices());
        rig.sampler.noteOff(row.key, 1);
        EXPECT_EQ(row.onNoteOff, rig.takeVoices());
    }
}

TEST(Library, StoppingEverythingStartsEverySetAtItsFirstTurn)
{
    LibraryRig rig(smallLibrary, true, 2);
    rig.sampler.playMappedNote(60, 40, 40 / 127.0f, 1);
    EXPECT_EQ("A:0 F:10", rig.takeVoices());
    rig.sampler.stopAll();
    rig.sampler.playMappedNote(60, 40, 40 / 127.0f, 1);
    EXPECT_EQ("A:0 F:10", rig.takeVoices());
}

TEST(Library, AReleaseTriggerWaitsForThePedalAndLosesLevelWithTheTimeHeld)
{
    LibraryRig rig({{"R", 0, 60, 0, 127, {1, 127}, 0, Trigger::release, 6.0f}}, true, 1);
    auto& sampler = rig.sampler;
    sampler.setSustainPedal(1, true);
    sampler.playMappedNote(60, 100, 100 / 127.0f, 1);
    EXPECT_EQ("-", rig.takeVoices());
    sampler.passTime(24000); // half a second at 48 kHz
    sampler.noteOff(60, 1);
    EXPECT_EQ("-", rig.takeVoices()) << "the pedal holds the note";
    sampler.passTime(24000);
    sampler.setSustainPedal(1, false);
    // Held a second in all, key and pedal together: 6 dB down, at the note-on's velocity.
    const auto& voice = *std::find_if(sampler.voices.begin(), sampler.voices.end(),
                                      [](const Sampler::Voice& v) { return v.sample != -1; });
    EXPECT_NEAR(100.0 / 127.0 * std::pow(10.0, -6.0 / 20.0), voice.velocity, 1e-6);
    EXPECT_EQ("R:0", rig.takeVoices());
    sampler.noteOff(60, 1);
    EXPECT_EQ("-", rig.takeVoices()) << "a second note-off starts nothing";
}

TEST(Library, FirstSoundsOnlyAloneAndLegatoOnlyOverAHeldKey)
{
    LibraryRig rig({{"first", 0, 60, 0, 127, {1, 127}, 0, Trigger::first},
                    {"legato", 0, 60, 0, 127, {1, 127}, 0, Trigger::legato}},
                   true, 1);
    auto& sampler = rig.sampler;
    sampler.playMappedNote(60, 100, 1, 1);
    EXPECT_EQ("first:0", rig.takeVoices());
    sampler.playMappedNote(62, 100, 1, 1);
    EXPECT_EQ("legato:2", rig.takeVoices());
    sampler.playMappedNote(64, 100, 1, 2);
    EXPECT_EQ("first:4", rig.takeVoices()) << "another channel's keys do not count";
    sampler.noteOff(60, 1);
    sampler.noteOff(62, 1);
    sampler.playMappedNote(60, 100, 1, 1);
    EXPECT_EQ("first:0", rig.takeVoices());
}

TEST(Library, PadsSoundARecordingWithoutKeysOnItsRootAlone)
{
    LibraryRig rig({{"kick", 0, 36}, {"snare", 0, 38}}, false, 1);
    const std::pair<int, const char*> rows[] = {{36, "kick:0"}, {37, "-"}, {38, "snare:0"}};
    for (const auto& [key, expected] : rows)
    {
        rig.sampler.playMappedNote(key, 100, 1, 1);
        EXPECT_EQ(expected, rig.takeVoices()) << "key " << key;
    }
}

TEST(VelocityCurves, GiveTheirFormulasGainAtEveryVelocity)
{
    using Kind = VelocityCurve::Kind;
    const auto plain = [](Kind kind)
    {
        VelocityCurve curve;
        curve.kind = kind;
        return curve;
    };
    const auto tracked = [](float track, std::vector<std::pair<float, float>> points)
    {
        VelocityCurve curve;
        curve.kind = Kind::tracked;
        curve.track = track;
        curve.points = std::move(points);
        return curve;
    };
    struct Row
    {
        const char* what;
        VelocityCurve curve;
        int velocity;
        double gain;
    };
    const auto sq = [](double v) { return (v / 127.0) * (v / 127.0); };
    const Row rows[] = {
        {"linear", plain(Kind::linear), 64, 64.0 / 127.0},
        {"linear", plain(Kind::linear), 1, 1.0 / 127.0},
        {"squared", plain(Kind::squared), 64, sq(64)},
        {"squared", plain(Kind::squared), 127, 1.0},
        {"veltrack 100 without points is the squared curve", tracked(100, {}), 40, sq(40)},
        {"veltrack 0: full level", tracked(0, {}), 1, 1.0},
        {"veltrack 50", tracked(50, {}), 64, 1.0 - 0.5 * (1.0 - sq(64))},
        {"veltrack -100 turns it over", tracked(-100, {}), 127, 0.0},
        {"veltrack -100 at 1", tracked(-100, {}), 1, 1.0 - sq(1)},
        {"points: full level from 63", tracked(100, {{0, 0}, {63, 1}, {127, 1}}), 100, 1.0},
        {"points: a straight line below 63", tracked(100, {{0, 0}, {63, 1}}), 21, 21.0 / 63.0},
        {"points: one point, lines to 0 at 0 and 1 at 127", tracked(100, {{64, 0.25f}}), 96,
         0.25 + 0.75 * 32.0 / 63.0},
    };
    for (const auto& row : rows)
        EXPECT_NEAR(row.gain, velocityGain(row.curve, row.velocity), 1e-6)
            << row.what << " at " << row.velocity;

    // The SoundFont modulator: 960 cB times the concave transform, at every velocity.
    for (int v = 1; v <= 127; ++v)
    {
        const double centibels = 960.0 * (-20.0 / 96.0) * std::log10(sq(v));
        EXPECT_NEAR(centibels, soundFontVelocityAttenuation(v), 1e-9) << v;
        EXPECT_NEAR(std::pow(10.0, -centibels / 200.0), velocityGain(plain(Kind::soundfont), v),
                    1e-6)
            << v;
    }
    EXPECT_NEAR(-12.0, 20.0 * std::log10(velocityGain(plain(Kind::squared), 64)), 0.1)
        << "an SFZ's default: -12 dB at 64";
    EXPECT_EQ(960.0, soundFontVelocityAttenuation(0));
}

TEST(ReleaseShape, ADecibelFadeFallsOnAStraightLineInDecibelsToItsFloor)
{
    LibraryRig rig({{"held", 0, 60, 0, 127, {1, 127}, 0, Trigger::attack, 0, 0.1f}}, true, 1, 1.0f,
                   96000);
    auto& sampler = rig.sampler;
    sampler.sampleRate = 48000;
    sampler.updateTables();
    sampler.playMappedNote(60, 127, 1, 1);
    for (auto& voice : sampler.voices)
        if (voice.sample != -1)
            voice.decibelRelease = true;
    rig.rig.render(100);
    sampler.noteOff(60, 1);
    const auto fade = rig.rig.render(4800); // the 0.1 s release
    for (const int frame : {0, 1200, 2400, 3600, 4799})
    {
        const double expected = releaseFloorDecibels * frame / 4800.0;
        EXPECT_NEAR(expected, 20.0 * std::log10(fade[static_cast<std::size_t>(frame)].first), 0.05)
            << "frame " << frame;
    }
    EXPECT_EQ(0, rig.rig.renderUntilSilent()) << "the voice ends with its fade";
}

// The pool stays 64 voices with a library larger than it: a note-on with none free takes the
// oldest, as the slots' voices do.
TEST(Library, StrikesBeyondThePoolStealTheOldestVoices)
{
    std::vector<LibraryEntry> pads;
    for (int key = 0; key < 70; ++key)
        pads.push_back({std::to_string(key), 0, key});
    LibraryRig rig(pads, false, 1);
    for (int key = 0; key < 70; ++key)
        rig.sampler.playMappedNote(key, 100, 1, 1);
    std::vector<int> sounding;
    for (const auto& voice : rig.sampler.voices)
        if (voice.sample != -1)
            sounding.push_back(voice.recording);
    std::sort(sounding.begin(), sounding.end());
    ASSERT_EQ(static_cast<std::size_t>(Sampler::maxVoices), sounding.size());
    EXPECT_EQ(70 - Sampler::maxVoices, sounding.front()) << "the first strikes were stolen";
    EXPECT_EQ(69, sounding.back());
}
