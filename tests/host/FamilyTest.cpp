// Two instruments of the family, built from this tree with identities of their own, side by side
// in one host process: each is its own plug-in, with its own recordings and its own state.
#include "Identity.h"
#include "OpenedModule.h"
#include "Playing.h"
#include "PluginHost.h"
#include "PluginState.h"
#include "TestBundle.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>

#include <cmath>
#include <cstring>

using namespace nusk::test;

namespace
{

const juce::File drumsBundle{NUSK_FAMILY_BUNDLE_PATH};

// The identifiers the framework derives from 'Plnk' and the drums' own code, 'Nfdr'.
const nusk::Uid drumsComponentId{0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB,
                                 'P',  'l',  'n',  'k',  'N',  'f',  'd',  'r'};
const nusk::Uid drumsControllerId{0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD,
                                  'P',  'l',  'n',  'k',  'N',  'f',  'd',  'r'};

std::vector<float> sine(double hz)
{
    std::vector<float> wave(24000);
    for (std::size_t i = 0; i < wave.size(); ++i)
        wave[i] = 0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * hz *
                                                     static_cast<double>(i) / 48000.0));
    return wave;
}

// A keyboard instrument of 13 slots (roots 36 to 48) whose every recording is a 220 Hz tone, and
// a pad instrument of 16 slots (roots 36 to 51) whose every recording is a 1760 Hz tone.
struct Family
{
    TestBundle piano;
    TestBundle drums{drumsBundle};

    Family()
    {
        juce::StringArray keys, pads;
        for (int i = 0; i < 13; ++i)
            keys.add("key " + juce::String(i));
        for (int i = 0; i < 16; ++i)
            pads.add("pad " + juce::String(i));
        piano.writeManifest(manifestWithSamples(keys, R"("playback": "keyboard")"));
        drums.writeManifest(manifestWithSamples(pads, R"("playback": "pads")"));
        for (int slot = 0; slot < 13; ++slot)
            piano.writeSample(slot, 48000.0, {sine(220.0)});
        for (int slot = 0; slot < 16; ++slot)
            drums.writeSample(slot, 48000.0, {sine(1760.0)});
    }
};

// The frequency of the tone in the left channel, from its upward zero crossings.
double frequencyOf(const juce::AudioBuffer<float>& out)
{
    const auto* left = out.getReadPointer(0);
    int first = -1, last = -1, crossings = 0;
    for (int i = 1; i < out.getNumSamples(); ++i)
        if (left[i - 1] <= 0.0f && left[i] > 0.0f && std::abs(left[i] - left[i - 1]) > 1.0e-4f)
        {
            if (first < 0)
                first = i;
            last = i;
            ++crossings;
        }
    return crossings < 2 ? 0.0 : 48000.0 * (crossings - 1) / (last - first);
}

bool sameId(const Steinberg::TUID id, const nusk::Uid& expected)
{
    return std::memcmp(id, expected.data(), expected.size()) == 0;
}

// The instrument's own parameters, without the framework's bypass that ends the list.
int slotAndEffectParameters(juce::AudioPluginInstance& plugin)
{
    return ownParameters(plugin).size() - 1;
}

// Each reports its own name and has the parameters of its own Resources folder: 3 a slot, then
// "sample" and the 13 effects.
void expectOwnNamesAndSlots(const LoadedPlugin& piano, const LoadedPlugin& drums)
{
    EXPECT_STREQ(nusk::name, piano.instance->getName().toRawUTF8());
    EXPECT_EQ("Nusk Family Drums", drums.instance->getName().toStdString());
    EXPECT_EQ(3 * 13 + 14, slotAndEffectParameters(*piano.instance));
    EXPECT_EQ(3 * 16 + 14, slotAndEffectParameters(*drums.instance));
}

} // namespace

TEST(Family, TwoInstrumentsInOneHostEachKeepTheirOwnIdentityRecordingsAndState)
{
    Family family;
    auto piano = load(family.piano);
    auto drums = load(family.drums);
    ASSERT_NE(nullptr, piano.instance);
    ASSERT_NE(nullptr, drums.instance);

    expectOwnNamesAndSlots(piano, drums);
    EXPECT_EQ("Nusk Family Drums", drums.description.name.toStdString());
    EXPECT_NE(piano.description.uniqueId, drums.description.uniqueId);

    // A key on each plays that instrument's own recording, at its own pitch.
    const auto pianoOut = render(*piano.instance, 9600, {{0, noteOn(40)}});
    const auto drumsOut = render(*drums.instance, 9600, {{0, noteOn(40)}});
    EXPECT_NEAR(220.0, frequencyOf(pianoOut), 2.0);
    EXPECT_NEAR(1760.0, frequencyOf(drumsOut), 10.0);

    // Each saves and restores its own state, while the other is loaded beside it.
    setPlain(*piano.instance, "4_dB", -12.0f, -60.0f, 6.0f);
    setPlain(*drums.instance, "9_dB", 3.0f, -60.0f, 6.0f);
    const auto pianoState = pluginState(*piano.instance);
    const auto drumsState = pluginState(*drums.instance);
    auto pianoAgain = load(family.piano);
    auto drumsAgain = load(family.drums);
    ASSERT_NE(nullptr, pianoAgain.instance);
    ASSERT_NE(nullptr, drumsAgain.instance);
    setPluginState(*pianoAgain.instance, pianoState);
    setPluginState(*drumsAgain.instance, drumsState);
    EXPECT_EQ(parameterValues(*piano.instance), parameterValues(*pianoAgain.instance));
    EXPECT_EQ(parameterValues(*drums.instance), parameterValues(*drumsAgain.instance));
}

TEST(Family, EachModuleNamesItsOwnClassesInItsFactory)
{
    Family family;
    OpenedModule piano(family.piano.binary());
    OpenedModule drums(family.drums.binary());
    ASSERT_NE(nullptr, piano.factory);
    ASSERT_NE(nullptr, drums.factory);

    Steinberg::PClassInfo info{};
    ASSERT_EQ(Steinberg::kResultOk, piano.factory->getClassInfo(0, &info));
    EXPECT_STREQ(nusk::name, info.name);
    EXPECT_TRUE(sameId(info.cid, nusk::ids[nusk::componentId]));

    ASSERT_EQ(Steinberg::kResultOk, drums.factory->getClassInfo(0, &info));
    EXPECT_STREQ("Nusk Family Drums", info.name);
    EXPECT_TRUE(sameId(info.cid, drumsComponentId));
    ASSERT_EQ(Steinberg::kResultOk, drums.factory->getClassInfo(1, &info));
    EXPECT_TRUE(sameId(info.cid, drumsControllerId));
}

// Some hosts open every module with RTLD_GLOBAL. Each instrument must still find its own binary,
// and so its own Resources folder, rather than the first module's symbols.
TEST(Family, ModulesOpenedGloballyEachFindTheirOwnResources)
{
    Family family;
    OpenedModule pianoModule(family.piano.binary(), RTLD_GLOBAL);
    OpenedModule drumsModule(family.drums.binary(), RTLD_GLOBAL);
    ASSERT_NE(nullptr, pianoModule.factory) << dlerror();
    ASSERT_NE(nullptr, drumsModule.factory) << dlerror();

    // The host's own loading finds both modules already open, with their symbols global.
    auto drums = load(family.drums);
    auto piano = load(family.piano);
    ASSERT_NE(nullptr, piano.instance);
    ASSERT_NE(nullptr, drums.instance);
    expectOwnNamesAndSlots(piano, drums);
}
