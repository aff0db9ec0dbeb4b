// Notes from the host through the key map, the pads and a selected sample, heard at the output.
#include "Playing.h"
#include "TestBundle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace nusk::test;

namespace
{

// A fixed seed makes the same recording on each run, and different seeds give the left and right
// channels different content, so swapped or duplicated channels show up. Values stay within 0.9 of
// zero, short of full scale.
std::vector<float> noise(int frames, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.9f, 0.9f);
    std::vector<float> v(static_cast<std::size_t>(frames));
    for (auto& x : v)
        x = value(random);
    return v;
}

// Slots of 4800 frames at 48 kHz, each a constant level, at the given roots.
struct LevelSlot
{
    int root;
    float level;
};

// Slot i gets both the i-th manifest entry and the i-th recording, so a slot's root and its level
// always belong together. With constant levels one output frame tells which slots sound: 0.375 can
// only be 0.25 and 0.125 layered.
std::unique_ptr<TestBundle> levelInstrument(const std::vector<LevelSlot>& slots, bool keyboard)
{
    auto bundle = std::make_unique<TestBundle>();
    juce::StringArray entries;
    for (std::size_t i = 0; i < slots.size(); ++i)
    {
        entries.add("{\"name\": \"s" + juce::String(static_cast<int>(i)) +
                    "\", \"note\": " + juce::String(slots[i].root) + "}");
        bundle->writeSample(static_cast<int>(i), 48000.0, {constant(4800, slots[i].level)});
    }
    // Without the playback entry the instrument acts as pads, where a note has to match a root
    // exactly.
    bundle->writeManifest("{\"samples\": [" + entries.joinIntoString(",") + "]" +
                          (keyboard ? ", \"playback\": \"keyboard\"" : "") + "}");
    return bundle;
}

} // namespace

TEST(BlockProcessing, NeutralKeyMapNoteOnTheRootReproducesTheRecordingExactly)
{
    const auto left = noise(3000, 1);
    const auto right = noise(3000, 2);
    TestBundle bundle;
    bundle.writeManifest(
        R"({"samples": [{"name": "mono", "note": 60}, {"name": "stereo", "note": 72}]})");
    bundle.writeSample(0, 48000.0, {left});
    bundle.writeSample(1, 48000.0, {left, right});
    auto loaded = load(bundle);
    ASSERT_NE(nullptr, loaded.instance);

    struct Case
    {
        int note;
        const std::vector<float>* expectedRight;
    };
    // The mono recording has to come out of both channels, so its expected right side is the left
    // data. The stereo one must keep its own right channel.
    for (const Case c : {Case{60, &left}, Case{72, &right}})
    {
        SCOPED_TRACE(c.note);
        // Starting at frame 100 leaves silence to check in front, and 3200 frames leave 100 more
        // behind the 3000 of the recording.
        const auto out = render(*loaded.instance, 3200, {{100, noteOn(c.note)}});
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(0.0f, out.getSample(0, i));
        // The samples are compared without tolerance: on its root, with neutral settings, a note
        // must pass through unchanged, so even a rounding error in gain or interpolation fails.
        // ASSERT stops at the first wrong frame instead of reporting thousands.
        for (int i = 0; i < 3000; ++i)
        {
            ASSERT_EQ(left[static_cast<std::size_t>(i)], out.getSample(0, 100 + i))
                << "frame " << i;
            ASSERT_EQ((*c.expectedRight)[static_cast<std::size_t>(i)], out.getSample(1, 100 + i))
                << "frame " << i;
        }
        // The last recorded frame lands at 100 + 3000 - 1 = 3099. A threshold of zero lets nothing
        // follow it, however quiet.
        EXPECT_EQ(3099, lastAudibleFrame(out, 0.0f));
    }
}

TEST(BlockProcessing, KeyMapPlaysTheNearestRootTransposedAndLayersSharedRoots)
{
    struct Case
    {
        const char* what;
        std::vector<LevelSlot> slots;
        bool keyboard;
        int note;
        float level; // sum of the slots that should sound
        // Played note minus the root of the slot that sounds, as in 54 - 60 = -6. It only feeds
        // the expected length, since transposing a constant level does not change the level.
        double semitones;
    };
    const Case cases[] = {
        {"tie between 60 and 48 goes to the lower slot",
         {{60, 0.5f}, {48, 0.25f}},
         true,
         54,
         0.5f,
         -6.0},
        {"53 is nearer to 48", {{60, 0.5f}, {48, 0.25f}}, true, 53, 0.25f, 5.0},
        {"tie goes to slot index, not to the lower root",
         {{48, 0.25f}, {60, 0.5f}},
         true,
         54,
         0.25f,
         6.0},
        {"two layers on root 60", {{60, 0.25f}, {60, 0.125f}, {40, 0.5f}}, true, 62, 0.375f, 2.0},
        {"pads: exact root only", {{60, 0.5f}, {61, 0.25f}}, false, 61, 0.25f, 0.0},
        {"pads: no matching root", {{60, 0.5f}, {62, 0.25f}}, false, 61, 0.0f, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto bundle = levelInstrument(c.slots, c.keyboard);
        auto loaded = load(*bundle);
        ASSERT_NE(nullptr, loaded.instance);
        // The longest case, six semitones down, lasts about 6788 frames, so 12000 hold each voice
        // to its end.
        const auto out = render(*loaded.instance, 12000, {{0, noteOn(c.note)}});
        // Frame 200 lies well inside even the shortest voice, about 3394 frames at six semitones
        // up.
        EXPECT_NEAR(c.level, out.getSample(0, 200), 1.0e-6);
        // With no slot sounding there is no length to measure, and the formula below would still
        // expect 4800 frames.
        if (c.level == 0.0f)
        {
            EXPECT_EQ(-1, lastAudibleFrame(out));
            continue;
        }
        // A one-shot voice lasts as long as its recording takes at its transposed speed.
        const double frames = 4800.0 / std::pow(2.0, c.semitones / 12.0);
        // The last audible frame is an index, so adding one makes it a count. Two semitones up
        // expects 4800 / 1.1225, about 4276 frames, give or take two for where the resampled end
        // falls.
        EXPECT_NEAR(frames, lastAudibleFrame(out) + 1, 2.0);
    }
}

TEST(BlockProcessing, SelectedSampleFollowsTheKeyAndReleasesOnNoteOff)
{
    auto bundle = levelInstrument({{60, 0.5f}, {50, 0.25f}}, true);
    auto loaded = load(*bundle);
    ASSERT_NE(nullptr, loaded.instance);
    auto& plugin = *loaded.instance;

    // Selection counts slots from 1, so 2 means slot index 1, and 0 further down hands the choice
    // back to the key map.
    selectSample(plugin, 2, 2);
    // Key 80 is nearest to root 60, so the key map would give 0.5 here. Hearing 0.25 shows that
    // the selection overrides it.
    const auto held = render(plugin, 6000, {{0, noteOn(80)}});
    EXPECT_NEAR(0.25f, held.getSample(0, 100), 1.0e-6); // slot 1 on any key

    struct Case
    {
        const char* what;
        juce::MidiMessage off;
    };
    // MIDI treats a note-on of velocity 0 as a note-off, so both messages must release the voice
    // alike.
    for (const auto& c :
         {Case{"note-off", noteOff(80)},
          Case{"note-on of velocity 0", juce::MidiMessage::noteOn(1, 80, juce::uint8{0})}})
    {
        SCOPED_TRACE(c.what);
        const auto out = render(plugin, 6000, {{0, noteOn(80)}, {1000, c.off}});
        // Frame 999 is the last one before the release, so the voice must still be at full level
        // there.
        EXPECT_NEAR(0.25f, out.getSample(0, 999), 1.0e-6);
        const int last = lastAudibleFrame(out);
        EXPECT_GE(last, 1000);
        EXPECT_LT(last, 1000 + 600); // released within the shortest release, not played out
    }

    selectSample(plugin, 0, 2);
    const auto keyMap = render(plugin, 200, {{0, noteOn(50)}});
    EXPECT_NEAR(0.25f, keyMap.getSample(0, 100), 1.0e-6);
}

TEST(BlockProcessing, AnEventSoundsFromItsOwnFrame)
{
    auto bundle = levelInstrument({{60, 0.5f}}, true);
    auto loaded = load(*bundle);
    ASSERT_NE(nullptr, loaded.instance);
    // The frames cover the very start, an offset soon after it, and both neighbours of the 511 to
    // 512 step, so an event rounded to a coarser grid is caught.
    for (const int frame : {0, 10, 511, 512, 700})
    {
        SCOPED_TRACE(frame);
        const auto out = render(*loaded.instance, 2048, {{frame, noteOn(60)}});
        // The 4800-frame recording outlasts a 2048-frame render, so this also fails if a voice
        // from the previous round were still sounding at the start.
        EXPECT_EQ(frame, firstAudibleFrame(out));
        // Full level on the very first frame means that the attack has no fade-in.
        EXPECT_EQ(0.5f, out.getSample(1, frame));
    }
}

TEST(BlockProcessing, AllNotesOffCutsVoicesAndEffectTails)
{
    auto bundle = levelInstrument({{60, 0.5f}}, true);
    auto loaded = load(*bundle);
    ASSERT_NE(nullptr, loaded.instance);
    auto& plugin = *loaded.instance;
    setPlain(plugin, "Echo", 1.0f, 0.0f, 1.0f);
    setPlain(plugin, "Space", 1.0f, 0.0f, 1.0f);

    // The host's controller emulation acts at the start of the block that holds the controller.
    for (const auto& controller :
         {juce::MidiMessage::allNotesOff(1), juce::MidiMessage::allSoundOff(1)})
    {
        SCOPED_TRACE(controller.getDescription().toStdString());
        const auto ringing = render(plugin, 4096, {{0, noteOn(60)}});
        EXPECT_GT(std::abs(ringing.getSample(0, 4000)), 1.0e-4f); // echo and reverb ring on

        // The same instance serves both controllers, so it must also sound again after having been
        // cut.
        const auto cut = render(plugin, 4096, {{0, noteOn(60)}, {1024, controller}});
        // Silence gives -1, which would satisfy the upper bound by itself, so the note must first
        // be heard.
        EXPECT_GT(lastAudibleFrame(cut), 0);
        EXPECT_LT(lastAudibleFrame(cut), 1024);
    }
}
