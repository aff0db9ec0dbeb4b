// The parameter list a host reads, for the manifests an instrument maker may ship.
#include "EffectParameters.h"
#include "PluginHost.h"
#include "TestBundle.h"

#include <gtest/gtest.h>

#include <optional>

using namespace nusk::test;

namespace
{

struct SlotDefaults
{
    float gain = 0.0f;
    float pitch = 0.0f;
    int note = 0;
};

struct ExpectedParameter
{
    juce::String id, name;
    float minimum, maximum, defaultValue;
};

std::vector<ExpectedParameter> expectedParameters(const std::vector<SlotDefaults>& slots, int choiceCount,
                                                  int defaultChoice)
{
    std::vector<ExpectedParameter> expected;
    for (std::size_t i = 0; i < slots.size(); ++i)
    {
        const juce::String p = juce::String(static_cast<int>(i)) + "_";
        expected.push_back({p + "gain", p + "dB", -60.0f, 6.0f, slots[i].gain});
        expected.push_back({p + "pitch", p + "st", -24.0f, 24.0f, slots[i].pitch});
        expected.push_back({p + "note", p + "MIDI", 0.0f, 127.0f, static_cast<float>(slots[i].note)});
    }
    expected.push_back({"sample", "Sample", 0.0f, static_cast<float>(choiceCount - 1), static_cast<float>(defaultChoice)});
    for (const auto& e : nusk::effectParameters)
        expected.push_back({e.id, e.name, e.minimum, e.maximum, e.defaultValue});
    return expected;
}

// Checks names, host IDs, ranges and defaults of every own parameter, then the trailing bypass.
void expectParameters(juce::AudioPluginInstance& plugin, const std::vector<ExpectedParameter>& expected)
{
    const auto own = ownParameters(plugin);
    ASSERT_EQ(static_cast<int>(expected.size()) + 1, own.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        auto* parameter = own[static_cast<int>(i)];
        SCOPED_TRACE(e.id.toStdString());
        EXPECT_EQ(e.name.toStdString(), parameter->getName(1024).toStdString());
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter);
        ASSERT_NE(nullptr, hosted);
        EXPECT_EQ(hostParameterId(e.id).toStdString(), hosted->getParameterID().toStdString());

        const float span = e.maximum - e.minimum;
        if (e.id == "sample")
        {
            EXPECT_EQ(static_cast<int>(span) + 1, parameter->getNumSteps());
            EXPECT_NEAR(e.defaultValue / span, parameter->getDefaultValue(), 1e-6);
            continue;
        }
        EXPECT_NEAR(e.minimum, parameter->getText(0.0f, 64).getFloatValue(), 1e-6);
        EXPECT_NEAR(e.maximum, parameter->getText(1.0f, 64).getFloatValue(), 1e-6);
        EXPECT_NEAR(e.defaultValue, e.minimum + parameter->getDefaultValue() * span, 1e-5 * span);
    }
    EXPECT_EQ(plugin.getBypassParameter(), own.getLast());
    EXPECT_EQ("Bypass", own.getLast()->getName(64).toStdString());
}

struct InstrumentCase
{
    const char* what;
    std::optional<juce::String> manifest; // nullopt: no instrument.json at all
    std::vector<SlotDefaults> slots;
    juce::StringArray choices;
    int defaultChoice;
};

std::vector<SlotDefaults> numberedSlots(int count)
{
    std::vector<SlotDefaults> slots;
    for (int i = 0; i < count; ++i)
        slots.push_back({0.0f, 0.0f, i + 36});
    return slots;
}

juce::StringArray numberedNames(int count)
{
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
        names.add("s" + juce::String(i));
    return names;
}

void expectInstrument(const InstrumentCase& c)
{
    SCOPED_TRACE(c.what);
    TestBundle bundle;
    if (c.manifest)
        bundle.writeManifest(*c.manifest);
    auto loaded = load(bundle);
    ASSERT_NE(nullptr, loaded.instance);

    expectParameters(*loaded.instance, expectedParameters(c.slots, c.choices.size(), c.defaultChoice));
    auto* sample = findParameter(*loaded.instance, "Sample");
    ASSERT_NE(nullptr, sample);
    EXPECT_EQ(c.choices.joinIntoString("|").toStdString(), choiceTexts(*sample).joinIntoString("|").toStdString());
}

} // namespace

TEST(ParameterSet, FollowsTheManifest)
{
    const juce::StringArray empty{"Key map", "-"};
    auto forty = numberedNames(40);
    auto firstThirtyTwo = numberedNames(32);
    firstThirtyTwo.insert(0, "Key map");

    const InstrumentCase cases[] = {
        {"no manifest", std::nullopt, {}, empty, 0},
        {"manifest that is not JSON", juce::String("{\"samples\": ["), {}, empty, 0},
        {"manifest without samples", juce::String("{\"selectedSample\": 0}"), {}, empty, 0},
        {"samples that is not an array", juce::String("{\"samples\": {\"name\": \"x\"}}"), {}, empty, 0},
        {"duplicate names and a second Key map",
         juce::String(R"({"samples": [{"name": "Harp", "gain": -6.5, "pitch": 1.25, "note": 60},
                                      {"name": "Harp"}, {"name": "Key map", "note": 100}, "not an object"]})"),
         {{-6.5f, 1.25f, 60}, {0.0f, 0.0f, 37}, {0.0f, 0.0f, 100}, {0.0f, 0.0f, 39}},
         {"Key map", "Harp", "Harp (2)", "Key map (2)", ""},
         0},
        {"forty entries", manifestWithSamples(forty), numberedSlots(32), firstThirtyTwo, 0},
    };
    for (const auto& c : cases)
        expectInstrument(c);
}

TEST(ParameterSet, SelectedSampleMustBeAPlainIntegerSlot)
{
    struct Case
    {
        const char* value;
        int defaultChoice;
    };
    // Integers beyond 32 bits must not wrap into a slot: 4294967298 would otherwise select slot 2.
    const Case cases[] = {{"0", 1},          {"2", 3},          {"3", 0},          {"-1", 0},
                          {"1.0", 0},        {"\"1\"", 0},      {"true", 0},       {"4294967298", 0},
                          {"3000000000", 0}, {"-4294967295", 0}, {"null", 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        TestBundle bundle;
        bundle.writeManifest(manifestWithSamples({"a", "b", "c"}, "\"selectedSample\": " + juce::String(c.value)));
        auto loaded = load(bundle);
        ASSERT_NE(nullptr, loaded.instance);
        auto* sample = findParameter(*loaded.instance, "Sample");
        ASSERT_NE(nullptr, sample);
        EXPECT_NEAR(c.defaultChoice / 3.0f, sample->getDefaultValue(), 1e-6);
    }
}
