// The tail a host is told, in whole frames at its rate: how long the instrument may ring on.
#include "Playing.h"
#include "TestBundle.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nusk::test;

namespace
{

constexpr double rate = 48000.0;
constexpr double halfFrame = 0.5 / rate;

double echoRepeatSeconds(float time)
{
    return 1.13 * static_cast<double>(time) + 0.053710000000000035;
}

struct Slot
{
    int root;
    double seconds;
    float pitch = 0.0f;
    bool present = true;
};

std::unique_ptr<TestBundle> instrument(const std::vector<Slot>& slots, bool keyboard)
{
    auto bundle = std::make_unique<TestBundle>();
    juce::StringArray entries;
    for (std::size_t i = 0; i < slots.size(); ++i)
    {
        entries.add("{\"note\": " + juce::String(slots[i].root) +
                    ", \"pitch\": " + juce::String(slots[i].pitch) + "}");
        if (slots[i].present)
            bundle->writeSample(static_cast<int>(i), 8000.0,
                                {constant(static_cast<int>(slots[i].seconds * 8000.0), 0.1f)}, 8);
    }
    bundle->writeManifest("{\"samples\": [" + entries.joinIntoString(",") + "]" +
                          (keyboard ? ", \"playback\": \"keyboard\"" : "") + "}");
    return bundle;
}

double hostTail(juce::AudioPluginInstance& plugin)
{
    plugin.prepareToPlay(rate, 512);
    const double tail = plugin.getTailLengthSeconds();
    plugin.releaseResources();
    return tail;
}

} // namespace

TEST(TailLength, SamplerShareIsTheLongestSamplePlayedOnItsLowestKey)
{
    struct Case
    {
        const char* what;
        std::vector<Slot> slots;
        bool keyboard;
        double expected;
    };
    const Case cases[] = {
        // Root 48 answers from key 0: four octaves down. Root 60 answers from 54 up.
        {"keyboard", {{60, 1.0}, {48, 2.0}}, true, 2.0 * 16.0},
        {"an empty slot moves no lowest key", {{60, 1.0}, {30, 2.0, 0.0f, false}}, true, 32.0},
        {"pads play on their root", {{60, 1.0}, {48, 2.0}}, false, 2.0},
        {"pads at pitch -12 double", {{60, 1.0, -12.0f}}, false, 2.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto bundle = instrument(c.slots, c.keyboard);
        auto loaded = load(*bundle, rate);
        ASSERT_NE(nullptr, loaded.instance);
        EXPECT_NEAR(c.expected, hostTail(*loaded.instance), halfFrame);
    }
}

TEST(TailLength, EffectsAddTheirRinging)
{
    auto bundle = instrument({{60, 1.0}}, false);
    auto loaded = load(*bundle, rate);
    ASSERT_NE(nullptr, loaded.instance);
    auto& plugin = *loaded.instance;

    struct Case
    {
        const char* what;
        float space, echo, time, feedback;
        double ringing;
    };
    const Case cases[] = {
        {"nothing rings", 0.0f, 0.0f, 0.233f, 0.36f, 0.0},
        {"any space adds 3.5 s", 0.001f, 0.0f, 0.233f, 0.36f, 3.5},
        {"one repeat without feedback", 0.0f, 0.5f, 0.233f, 0.0f, echoRepeatSeconds(0.233f)},
        {"11 repeats at the defaults", 0.0f, 0.5f, 0.233f, 0.36f, 11 * echoRepeatSeconds(0.233f)},
        {"58 repeats at the longest", 0.0f, 1.0f, 1.5f, 0.85f, 58 * echoRepeatSeconds(1.5f)},
        {"both", 0.3f, 1.0f, 1.5f, 0.85f, 3.5 + 58 * echoRepeatSeconds(1.5f)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        setPlain(plugin, "Space", c.space, 0.0f, 1.0f);
        setPlain(plugin, "Echo", c.echo, 0.0f, 1.0f);
        setPlain(plugin, "Echo time", c.time, 0.02f, 1.5f);
        setPlain(plugin, "Feedback", c.feedback, 0.0f, 0.85f);
        EXPECT_NEAR(1.0 + c.ringing, hostTail(plugin), halfFrame + 1.0e-6);
    }
    EXPECT_NEAR(3.487, 11 * echoRepeatSeconds(0.233f), 0.0005);
    EXPECT_NEAR(101.425, 58 * echoRepeatSeconds(1.5f), 0.0005);
}

TEST(TailLength, ASelectedSampleRingsForItsRelease)
{
    auto bundle = instrument({{60, 1.0}, {62, 0.25}}, true);
    auto loaded = load(*bundle, rate);
    ASSERT_NE(nullptr, loaded.instance);
    auto& plugin = *loaded.instance;

    struct Case
    {
        int choice;
        float release;
        double expected;
    };
    const Case cases[] = {{1, 0.0f, 0.005}, {1, 2.0f, 1.0}, {1, 0.5f, 0.5}, {2, 2.0f, 0.25}};
    for (const auto& c : cases)
    {
        selectSample(plugin, c.choice, 2);
        setPlain(plugin, "Release", c.release, 0.0f, 3.0f);
        EXPECT_NEAR(c.expected, hostTail(plugin), halfFrame) << c.choice << " " << c.release;
    }
}

// Seconds × rate reach the host as a 32-bit frame count; a far-down sample must not wrap it.
TEST(TailLength, AnEnormousTailStopsShortOfWrapping)
{
    auto bundle = instrument({{127, 30.0, -24.0f}}, true);
    auto loaded = load(*bundle, rate);
    ASSERT_NE(nullptr, loaded.instance);
    const double tail = hostTail(*loaded.instance);
    EXPECT_NEAR(2147483646.0 / rate, tail, 1.0 / rate);
}
