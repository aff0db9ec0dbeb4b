#include "readers/soundfont/SoundFontReader.h"

#include "plan/Plan.h"
#include "plan/RenderedSlots.h"

#include "SoundFontWriter.h"
#include "TestFiles.h"

#include "Tones.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>

namespace nusk::import
{
namespace
{

using namespace nusk::test::sf2;

// Two looped sines, A3 and A4, in one instrument: A3 below the split, A4 above it in two velocity
// layers. The A4 sample's header says 60; its zones override the root to 69.
TestFont sineFont()
{
    TestFont font;
    font.samples = {{"A3", 200, 57}, {"A4", 100, 60}};
    const Zone global = {{genSampleModes, 1}, {genReleaseVolEnv, -2400}};
    font.instruments = {{global,
                         {{genKeyRange, range(48, 62)}, {genSampleId, 0}},
                         {{genKeyRange, range(63, 75)},
                          {genVelRange, range(1, 63)},
                          {genInitialAttenuation, 60},
                          {genOverridingRootKey, 69},
                          {genSampleId, 1}},
                         {{genKeyRange, range(63, 75)},
                          {genVelRange, range(64, 127)},
                          {genOverridingRootKey, 69},
                          {genSampleId, 1}}}};
    font.presets = {{"Test Sines", 0, 0, {{{genKeyRange, range(40, 72)}, {genInstrument, 0}}}},
                    {"Second", 3, 8, {{{genInstrument, 0}}}}};
    return font;
}

double midiHz(double note)
{
    return nusk::test::noteHz(note);
}

double frequencyOf(const juce::AudioBuffer<float>& audio, double rate, int from, int to)
{
    return nusk::test::zeroCrossingHz(audio, from, to, rate);
}

float peakOf(const juce::AudioBuffer<float>& audio, int from, int to)
{
    float peak = 0;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        peak = std::max(peak, audio.getMagnitude(channel, from, to - from));
    return peak;
}

// ---------------------------------------------------------------------------------------------

TEST(SoundFontReader, ChoosesTheRecordedRootsAndCountsWhatTheRecordingsLeaveOut)
{
    test::ScratchFolder scratch;
    const auto file = writeFont(scratch.folder, sineFont().bytes());
    const auto library = describeSoundFontPreset(file, {});

    EXPECT_EQ(library.format, "SoundFont");
    EXPECT_EQ(library.name, "Test Sines");
    EXPECT_EQ(library.description, "Two sine tones");
    EXPECT_EQ(library.author, "A. Maker");
    EXPECT_EQ(library.licence, "CC0");
    // A SoundFont player's default modulators: bend, wheel, level and pan.
    const auto& answers = library.controllers;
    EXPECT_TRUE(answers.pitchBend && answers.modWheel && answers.volume && answers.expression &&
                answers.pan);
    EXPECT_EQ(2.0, answers.bendUp);
    EXPECT_EQ(2.0, answers.bendDown);
    EXPECT_EQ(50.0, answers.wheelCents);
    ASSERT_EQ(library.regions.size(), 2u);

    // The preset's key range (40-72) cut to what its instrument plays (48-75), split half-way.
    const auto& low = library.regions[0];
    EXPECT_EQ(low.root, 57);
    EXPECT_EQ(low.loKey, 48);
    EXPECT_EQ(low.hiKey, 63);
    const auto& high = library.regions[1];
    EXPECT_EQ(high.root, 69);
    EXPECT_EQ(high.loKey, 64);
    EXPECT_EQ(high.hiKey, 72);

    // At velocity 80 the soft A4 layer does not sound: one layer left out, above the split only.
    EXPECT_EQ(low.dropped.count("velocity layers"), 0u);
    EXPECT_EQ(high.dropped.at("velocity layers"), 1);
    EXPECT_EQ(low.dropped.at("loops"), 1);
    EXPECT_EQ(high.dropped.at("loops"), 1);
    // The release in the instrument's global zone becomes the slots' own.
    EXPECT_EQ(high.dropped.count("envelopes"), 0u);
}

TEST(SoundFontReader, SpreadsNotesOverTheKeysOfAPresetWithOneRoot)
{
    auto font = sineFont();
    font.instruments = {{{{genKeyRange, range(30, 100)}, {genSampleId, 0}}}};
    font.presets = {{"One Root", 0, 0, {{{genInstrument, 0}}}}};
    test::ScratchFolder scratch;
    const auto library = describeSoundFontPreset(writeFont(scratch.folder, font.bytes()), {});

    std::vector<int> roots;
    for (const auto& region : library.regions)
        roots.push_back(region.root);
    ASSERT_GE(roots.size(), 10u);
    EXPECT_LE(roots.size(), 32u);
    EXPECT_NE(std::find(roots.begin(), roots.end(), 57), roots.end()) << "the recorded note";
    EXPECT_GE(roots.front(), 30);
    EXPECT_LE(roots.back(), 100);
    for (std::size_t i = 1; i < roots.size(); ++i)
        EXPECT_EQ(roots[i] - roots[i - 1], roots[1] - roots[0]) << "evenly spread";
    EXPECT_EQ(library.regions.front().loKey, 30);
    EXPECT_EQ(library.regions.back().hiKey, 100);
}

TEST(SoundFontReader, ThinsManyRootsEvenlyTo32)
{
    // One zone per key from 20 to 99, each recorded at its own key.
    auto font = sineFont();
    font.instruments = {{}};
    for (int key = 20; key < 100; ++key)
        font.instruments[0].push_back(
            {{genKeyRange, range(key, key)}, {genOverridingRootKey, key}, {genSampleId, 0}});
    font.presets = {{"Many", 0, 0, {{{genInstrument, 0}}}}};
    test::ScratchFolder scratch;
    const auto library = describeSoundFontPreset(writeFont(scratch.folder, font.bytes()), {});

    ASSERT_EQ(library.regions.size(), 32u);
    EXPECT_EQ(library.regions.front().root, 20);
    EXPECT_EQ(library.regions.back().root, 99);
    for (std::size_t i = 1; i < 32; ++i)
    {
        const int step = library.regions[i].root - library.regions[i - 1].root;
        EXPECT_TRUE(step == 2 || step == 3) << step;
        EXPECT_EQ(library.regions[i].loKey, library.regions[i - 1].hiKey + 1);
    }
}

// With layers, every velocity range of a root is a region of its own; only the notes the plan
// keeps are rendered, each at a velocity of its range.
TEST(SoundFontReader, RendersTheVelocityLayersThePlanKeeps)
{
    test::ScratchFolder scratch;
    const auto file = writeFont(scratch.folder, sineFont().bytes());
    SoundFontOptions options;
    options.layers = true;
    juce::StringArray progress;
    options.progress = [&](const juce::String& line) { progress.add(line); };
    auto library = describeSoundFontPreset(file, options);
    ASSERT_EQ(library.regions.size(), 3u);
    EXPECT_EQ(library.regions[0].root, 57);
    EXPECT_EQ(library.regions[0].hiVel - library.regions[0].loVel, 126);
    EXPECT_EQ(library.regions[1].root, 69);
    EXPECT_EQ(library.regions[1].hiVel, 63);
    EXPECT_EQ(library.regions[2].loVel, 64);
    EXPECT_EQ(library.regions[1].dropped.count("velocity layers"), 0u);

    // One layer kept: the soft A4 is never rendered.
    auto one = planInstrument(library, PlanOptions{80, 1, 1});
    renderPlannedNotes(file, options, library, one);
    EXPECT_EQ(progress.size(), 2);
    progress.clear();

    auto plan = planInstrument(library, PlanOptions{});
    ASSERT_EQ(plan.slots.size(), 3u);
    renderPlannedNotes(file, options, library, plan);
    ASSERT_EQ(progress.size(), 3);
    EXPECT_TRUE(progress[1].startsWith("rendered A4 at velocity 32 (")) << progress[1];
    for (const auto& slot : plan.slots)
        ASSERT_NE(slot.region.rendered, nullptr) << slot.name;
    const auto peak = [](const PlannedSlot& slot)
    {
        const auto& audio = slot.region.rendered->audio;
        return peakOf(audio, 0, audio.getNumSamples());
    };
    // The soft layer is its own recording: 6 dB down and at a softer velocity.
    EXPECT_EQ(plan.slots[1].velocityHigh, 63);
    EXPECT_LT(peak(plan.slots[1]), 0.5f * peak(plan.slots[2]));
}

TEST(SoundFontReader, RendersEachNoteAtItsPitchRingingOutAndReleased)
{
    test::ScratchFolder scratch;
    const auto file = writeFont(scratch.folder, sineFont().bytes());
    juce::StringArray progress;
    SoundFontOptions options;
    options.progress = [&](const juce::String& line) { progress.add(line); };
    const auto library = renderSoundFont(file, options);

    ASSERT_EQ(library.regions.size(), 2u);
    ASSERT_EQ(progress.size(), 2);
    EXPECT_TRUE(progress[0].startsWith("rendered A3 (")) << progress[0];
    float loudest = 0;
    for (const auto& region : library.regions)
    {
        SCOPED_TRACE(region.root);
        ASSERT_NE(region.rendered, nullptr);
        const auto& audio = region.rendered->audio;
        const double rate = region.rendered->sampleRate;
        EXPECT_EQ(rate, 48000);
        EXPECT_EQ(region.rendered->bitsPerSample, 16);
        EXPECT_EQ(audio.getNumChannels(), 2);
        const int frames = audio.getNumSamples();

        // The loop is a twentieth of a second; the sustaining note is held 4 s, as long as a
        // musician holds a chord, and not until the cap.
        const double seconds = frames / rate;
        EXPECT_GT(seconds, 4.0);
        EXPECT_LT(seconds, 6.0);

        const double hz =
            frequencyOf(audio, rate, static_cast<int>(0.05 * rate), static_cast<int>(0.35 * rate));
        EXPECT_NEAR(1200 * std::log2(hz / midiHz(region.root)), 0, 20) << hz << " Hz";

        // Sounding from the start (leading silence trimmed), quiet at the end (released).
        const float peak = peakOf(audio, 0, frames);
        loudest = std::max(loudest, peak);
        EXPECT_GT(peak, 0.1f);
        EXPECT_GT(peakOf(audio, 0, static_cast<int>(0.01 * rate)), peak * 0.1f);
        EXPECT_LT(peakOf(audio, frames - static_cast<int>(0.01 * rate), frames), peak * 0.01f);
        EXPECT_GT(peakOf(audio, frames / 3, frames / 3 + static_cast<int>(0.02 * rate)),
                  peak * 0.5f);
    }
    // The notes are scaled together so that the loudest peaks at -3 dBFS.
    EXPECT_NEAR(loudest, std::pow(10.0f, -3.0f / 20), 0.005f);
}

// A looped sample the preset sustains while the key is down becomes a sustain loop that ends
// where the note was let go, so the font's own release follows it; a sample that runs out while
// held has no loop, and both end at note-off over the preset's release.
TEST(SoundFontReader, AHeldNoteLoopsWhileHeldAndEndsWithThePresetsRelease)
{
    test::ScratchFolder scratch;
    auto font = sineFont();
    const auto looped = renderSoundFont(writeFont(scratch.folder, font.bytes()), {});
    ASSERT_EQ(looped.regions.size(), 2u);
    for (const auto& region : looped.regions)
    {
        SCOPED_TRACE(region.root);
        const auto& n = region.noteOff;
        const auto& audio = region.rendered->audio;
        const auto rate = region.rendered->sampleRate;
        EXPECT_TRUE(n.followsNote);
        EXPECT_NEAR(n.release.seconds, 0.25, 0.001); // -2400 timecents
        ASSERT_EQ(n.loopMode, nusk::LoopMode::sustain);
        EXPECT_EQ(region.dropped.count("loops"), 0u);
        const auto length = n.loopEnd - n.loopStart;
        EXPECT_GE(length, static_cast<juce::int64>(0.25 * rate));
        EXPECT_LE(length, static_cast<juce::int64>(0.5 * rate));
        // The loop is steady and its crossing continues the wave; after it the release rings out.
        const auto start = static_cast<int>(n.loopStart), end = static_cast<int>(n.loopEnd);
        const float level = peakOf(audio, start, end);
        EXPECT_GT(level, 0.1f);
        EXPECT_NEAR(peakOf(audio, start, start + 2400), peakOf(audio, end - 2400, end),
                    0.05f * level);
        const auto step = std::abs(audio.getSample(0, start) - audio.getSample(0, end));
        EXPECT_LT(step, 0.1f * level) << "a jump at the crossing";
        EXPECT_GT(audio.getNumSamples() - end, static_cast<int>(0.1 * rate));
    }

    // The same notes without their loop: each sample runs out while the key is still down.
    std::get<1>(font.instruments[0][0][0]) = 0;
    const auto once = renderSoundFont(writeFont(scratch.folder, font.bytes(), "once.sf2"), {});
    ASSERT_FALSE(once.regions.empty());
    for (const auto& region : once.regions)
    {
        EXPECT_TRUE(region.noteOff.followsNote);
        EXPECT_EQ(region.noteOff.loopMode, nusk::LoopMode::none);
    }
}

TEST(SoundFontReader, ListsPresetsAndNamesThemWhenOneIsMissing)
{
    test::ScratchFolder scratch;
    const auto file = writeFont(scratch.folder, sineFont().bytes());
    EXPECT_EQ(soundFontPresets(file), juce::StringArray({"0:0 Test Sines", "8:3 Second"}));

    SoundFontOptions options;
    options.program = 7;
    try
    {
        renderSoundFont(file, options);
        ADD_FAILURE() << "no error";
    }
    catch (const SourceError& e)
    {
        EXPECT_EQ(e.place.file, file);
        EXPECT_TRUE(e.message.contains("0:7")) << e.message;
        EXPECT_TRUE(e.message.contains("0:0 Test Sines, 8:3 Second")) << e.message;
    }
}

TEST(SoundFontReader, RefusesFilesItCannotUseNamingTheFile)
{
    const auto good = sineFont();
    auto damaged = [&](const std::function<void(std::map<std::string, Bytes>&)>& damage)
    {
        auto tables = good.tables();
        damage(tables);
        return good.bytes(tables);
    };
    // Cut short, with the RIFF header claiming only what is left: the damage is inside.
    auto truncated = [&](std::size_t keep)
    {
        auto bytes = good.bytes();
        bytes.resize(keep);
        const auto riffSize = static_cast<std::uint32_t>(keep - 8);
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(riffSize >> (8 * i));
        return bytes;
    };
    const auto wholeSize = good.bytes().size();
    struct ErrorCase
    {
        const char* what;
        Bytes bytes;
        const char* says;
    };
    const std::vector<ErrorCase> cases = {
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'},
         "not a RIFF file"},
        {"a few bytes", Bytes{'R', 'I', 'F', 'F'}, "too short"},
        {"cut in the samples", truncated(wholeSize / 2), "truncated"},
        {"cut in the tables", truncated(wholeSize - 30), "truncated"},
        {"longer than the file",
         [&]
         {
             auto b = good.bytes();
             b.resize(wholeSize - 2);
             return b;
         }(),
         "truncated"},
        {"generators not whole records",
         damaged(
             [](auto& t)
             {
                 t["pgen"].push_back(0);
                 t["pgen"].push_back(0);
             }),
         "'pgen'"},
        {"no sample headers",
         damaged(
             [](auto& t)
             {
                 t.erase("shdr");
                 t["shdr"];
             }),
         "'shdr'"},
        {"a preset's zones out of order",
         damaged(
             [](auto& t)
             {
                 t["phdr"][38 + 24] = 0;
                 t["phdr"][24] = 2;
             }),
         "damaged"},
        {"a zone's generators past the table", damaged([](auto& t) { t["pbag"][0] = 200; }),
         "damaged"},
    };
    for (const auto& error : cases)
    {
        SCOPED_TRACE(error.what);
        test::ScratchFolder scratch;
        const auto file = writeFont(scratch.folder, error.bytes);
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            try
            {
                if (attempt == 0)
                    soundFontPresets(file);
                else
                    renderSoundFont(file, {});
                ADD_FAILURE() << "no error";
            }
            catch (const SourceError& e)
            {
                EXPECT_EQ(e.place.file, file);
                EXPECT_TRUE(e.message.contains(error.says)) << e.message;
            }
        }
    }

    // A preset whose zones would apply more than a million modulators: refused before they are.
    {
        auto many = good;
        std::vector<int> sources;
        for (int cc = 1; cc < 120; ++cc)
            if (cc != 6 && (cc < 32 || cc > 63) && (cc < 98 || cc > 101))
                sources.push_back(0x80 | cc);
        std::vector<TestModulator> distinct;
        for (std::size_t i = 0; distinct.size() < 60000; ++i)
            distinct.push_back({sources[i % sources.size()],
                                static_cast<int>(i / sources.size() % 61), 1,
                                sources[i / sources.size() / 61 % sources.size()]});
        many.instrumentModulators = {{{}, distinct}};
        many.presets = {{"Many", 0, 0, std::vector<Zone>(20, {{genInstrument, 0}})}};
        test::ScratchFolder scratch;
        const auto file = writeFont(scratch.folder, many.bytes());
        try
        {
            describeSoundFontPreset(file, {});
            ADD_FAILURE() << "no error";
        }
        catch (const SourceError& e)
        {
            EXPECT_TRUE(e.message.contains("a million modulators")) << e.message;
        }
    }

    // A RIFF file of another form.
    test::ScratchFolder scratch;
    const auto wav = scratch.folder.getChildFile("tone.sf2");
    ASSERT_TRUE(test::writeWav(wav, 48000, {{0.0f, 0.5f, 0.0f, -0.5f}}));
    EXPECT_THROW(soundFontPresets(wav), SourceError);
}

TEST(SoundFontReader, ReadsTheSampleDataAsFontsWriteIt)
{
    struct SampleCase
    {
        const char* what;
        bool oddSamples, padOddSamples, sm24;
        int bits; // of the rendered note; 0: the structure only, the samples being no real ones
    };
    const SampleCase cases[] = {
        {"16-bit", false, true, false, 16},
        {"24-bit", false, true, true, 24},
        {"odd sample data, padded", true, true, false, 0},
        {"odd sample data, unpadded", true, false, false, 0},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.what);
        auto font = sineFont();
        font.oddSamples = row.oddSamples;
        font.padOddSamples = row.padOddSamples;
        font.sm24 = row.sm24;
        test::ScratchFolder scratch;
        const auto file = writeFont(scratch.folder, font.bytes());

        EXPECT_EQ(soundFontPresets(file), juce::StringArray({"0:0 Test Sines", "8:3 Second"}));
        EXPECT_EQ(describeSoundFontPreset(file, {}).regions.size(), 2u);
        if (row.bits == 0)
            continue;
        SoundFontOptions options;
        options.roots = {69};
        const auto library = renderSoundFont(file, options);
        ASSERT_EQ(library.regions.size(), 1u);
        EXPECT_EQ(library.regions[0].rendered->bitsPerSample, row.bits);
    }
}

TEST(SoundFontReader, RendersAnInstalledGeneralMidiFont)
{
    const juce::File file("/usr/share/sounds/sf2/TimGM6mb.sf2");
    if (!file.existsAsFile())
        GTEST_SKIP() << "TimGM6mb.sf2 not installed";

    const auto described = describeSoundFontPreset(file, {});
    ASSERT_FALSE(described.regions.empty());
    EXPECT_LE(described.regions.size(), 32u);
    EXPECT_FALSE(described.name.isEmpty());

    SoundFontOptions options;
    options.roots = {48, 60};
    const auto started = std::chrono::steady_clock::now();
    const auto library = renderSoundFont(file, options);
    const auto took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(library.regions.size(), 2u);
    for (const auto& region : library.regions)
    {
        SCOPED_TRACE(region.root);
        ASSERT_NE(region.rendered, nullptr);
        const auto& audio = region.rendered->audio;
        // A piano note rings for seconds, well past its sample's loop.
        EXPECT_GT(audio.getNumSamples(), 48000);
        EXPECT_GT(peakOf(audio, 0, audio.getNumSamples()), 0.01f);
        EXPECT_LE(peakOf(audio, 0, audio.getNumSamples()), 1.0f);
    }
    EXPECT_EQ(library.regions[0].loKey, std::min(48, described.regions.front().loKey));
    std::cout << "rendered 2 notes in " << took << " s\n";
}

} // namespace
} // namespace nusk::import
