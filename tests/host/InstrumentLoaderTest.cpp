// Which recordings an instrument ends up playing, heard through the host.
#include "Playing.h"
#include "TestBundle.h"

#include <gtest/gtest.h>

#include <limits>

using namespace nusk::test;

namespace
{

// Plays slot `slot` alone at its root and tells whether anything sounds.
bool slotSounds(juce::AudioPluginInstance& plugin, int slot, int slotCount)
{
    selectSample(plugin, slot + 1, slotCount);
    const auto out = render(plugin, 256, {{0, noteOn(36 + slot)}});
    return lastAudibleFrame(out) >= 0;
}

} // namespace

TEST(InstrumentLoader, AcceptsOnlyUsableRecordings)
{
    struct Case
    {
        const char* what;
        double rate;
        int channels;
        int frames;
        bool sounds;
    };
    const Case cases[] = {
        {"48 kHz mono", 48000.0, 1, 2000, true},
        {"missing file", 0.0, 0, 0, false},
        {"7999 Hz", 7999.0, 1, 2000, false},
        {"8000 Hz", 8000.0, 1, 2000, true},
        {"192000 Hz", 192000.0, 1, 2000, true},
        {"three channels", 48000.0, 3, 2000, false},
        {"stereo", 48000.0, 2, 2000, true},
        {"30 s at 44.1 kHz", 44100.0, 1, 1323000, true},
        {"one frame more than 30 s", 44100.0, 1, 1323001, false},
        {"not a WAVE file", -1.0, 0, 0, false},
    };
    TestBundle bundle;
    juce::StringArray names;
    for (int slot = 0; slot < static_cast<int>(std::size(cases)); ++slot)
    {
        const auto& c = cases[slot];
        names.add(c.what);
        if (c.rate > 0.0)
            bundle.writeSample(slot, c.rate,
                               std::vector<std::vector<float>>(static_cast<std::size_t>(c.channels),
                                                               constant(c.frames, 0.5f)));
        else if (c.rate < 0.0)
            bundle.writeResource("samples/" + juce::String(slot).paddedLeft('0', 3) + ".wav",
                                 "RIFF but not really");
    }
    bundle.writeManifest(manifestWithSamples(names, "\"playback\": \"keyboard\""));
    auto loaded = load(bundle);
    ASSERT_NE(nullptr, loaded.instance);
    ASSERT_NE(nullptr,
              findParameter(*loaded.instance, "1_dB")); // an empty slot keeps its parameters
    for (int slot = 0; slot < static_cast<int>(std::size(cases)); ++slot)
        EXPECT_EQ(cases[slot].sounds,
                  slotSounds(*loaded.instance, slot, static_cast<int>(std::size(cases))))
            << cases[slot].what;
}

TEST(InstrumentLoader, NonFiniteValuesPlayAsSilence)
{
    auto values = constant(1000, 0.5f);
    values[10] = std::numeric_limits<float>::quiet_NaN();
    values[11] = std::numeric_limits<float>::infinity();
    values[12] = -std::numeric_limits<float>::infinity();
    TestBundle bundle;
    bundle.writeManifest(R"({"samples": [{"note": 60}], "playback": "keyboard"})");
    bundle.writeSample(0, 48000.0, {values});
    auto loaded = load(bundle);
    ASSERT_NE(nullptr, loaded.instance);
    const auto out = render(*loaded.instance, 1024, {{0, noteOn(60)}});
    EXPECT_EQ(0.5f, out.getSample(0, 9));
    for (int i = 10; i <= 12; ++i)
        EXPECT_EQ(0.0f, out.getSample(0, i)) << i;
    EXPECT_EQ(0.5f, out.getSample(0, 13));
}

// The running budget holds 256 MiB of two-channel float frames: 33554432 frames in all.
TEST(InstrumentLoader, ABudgetOverrunSkipsOnlyTheFilesThatDoNotFit)
{
    constexpr int full = 30 * 48000; // 1440000 frames, 23 of them fit
    struct Slot
    {
        double rate;
        int frames;
        bool sounds;
    };
    std::vector<Slot> slots(23, Slot{48000.0, full, true});
    slots.push_back({48000.0, full, false});       // 11520000 bytes > 3475456 left
    slots.push_back({44100.0, 441000, false});     // 10 s: 3528000 bytes, still too many
    slots.push_back({44100.0, 396900, true});      // 9 s: 3175200 bytes fit
    slots.push_back({44100.0, 396900 / 9, false}); // 1 s more than what is left after that

    TestBundle bundle;
    juce::StringArray names;
    for (std::size_t i = 0; i < slots.size(); ++i)
    {
        names.add("s" + juce::String(static_cast<int>(i)));
        // Eight-bit mono keeps the files small; the budget counts decoded frames, not file bytes.
        bundle.writeSample(static_cast<int>(i), slots[i].rate, {constant(slots[i].frames, 0.5f)},
                           8);
    }
    bundle.writeManifest(manifestWithSamples(names));
    auto loaded = load(bundle);
    ASSERT_NE(nullptr, loaded.instance);
    for (std::size_t i = 0; i < slots.size(); ++i)
        EXPECT_EQ(slots[i].sounds,
                  slotSounds(*loaded.instance, static_cast<int>(i), static_cast<int>(slots.size())))
            << "slot " << i;
}

TEST(InstrumentLoader, ManifestKeysThatChooseHowTheKeyMapPlays)
{
    struct Case
    {
        const char* extra;
        int note;
        bool sounds;
    };
    // Ten pads on roots 36..45; slot 5 (root 41) lies beyond a mapped count of 4.
    const Case cases[] = {
        {"\"mappedSampleCount\": 4", 41, false},
        {"\"mappedSampleCount\": 4", 39, true},
        {"\"mappedSampleCount\": 0", 41, true},
        {"\"mappedSampleCount\": 11", 41, true},
        {"\"mappedSampleCount\": 4.0", 41, true},
        {"\"mappedSampleCount\": \"4\"", 41, true},
        {"\"mappedSampleCount\": 4294967300", 41, true},
        {"\"playback\": \"Keyboard\"", 50, false}, // pads: no root at 50
        {"\"playback\": \"keyboard\"", 50, true},  // nearest root 45
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.extra);
        TestBundle bundle;
        juce::StringArray names;
        for (int i = 0; i < 10; ++i)
        {
            names.add("p" + juce::String(i));
            bundle.writeSample(i, 48000.0, {constant(500, 0.5f)});
        }
        bundle.writeManifest(manifestWithSamples(names, c.extra));
        auto loaded = load(bundle);
        ASSERT_NE(nullptr, loaded.instance);
        const auto out = render(*loaded.instance, 256, {{0, noteOn(c.note)}});
        EXPECT_EQ(c.sounds, lastAudibleFrame(out) >= 0);
    }
}
