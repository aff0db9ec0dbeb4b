// Saving with a host's project through LV2 state, and the same settings in both formats.
#include "Lv2Bundles.h"

#include "../PluginState.h"

#include <gtest/gtest.h>

#include <random>

using namespace nusk::test;
using namespace nusk::test::lv2;

namespace
{

std::unique_ptr<juce::XmlElement> decoded(const std::string& stateString)
{
    juce::MemoryBlock block;
    if (!block.fromBase64Encoding(juce::String(stateString)))
        return nullptr;
    return stateXml(block);
}

} // namespace

// A VST3 project's settings (every value moved, the window in Arabic) go into an LV2 instance,
// which saves them with a project as LV2 hosts do; a fresh instance restored from that project
// holds every value and the language, plays with them, and saves the same settings again.
TEST(Lv2State, EveryValueAndTheLanguageComeBackInAFreshInstance)
{
    auto vst3 = loadVst3();
    ASSERT_NE(nullptr, vst3.instance);
    std::mt19937 random(7);
    for (auto* p : nusk::hosting::ownParameters(*vst3.instance))
        if (p != vst3.instance->getBypassParameter())
            p->setValueNotifyingHost(std::uniform_real_distribution<float>(0.05f, 0.95f)(random));
    auto original = stateXml(pluginState(*vst3.instance));
    ASSERT_NE(nullptr, original);
    original->setAttribute("language", "ar"); // what the window writes when a language is chosen
    const auto originalBlock = stateBlock(*original);

    World world;
    const auto* plugin = world.loadBundle(instrumentBundle());
    std::string project;
    {
        Instance first(world, plugin);
        ASSERT_TRUE(first.loaded());
        ASSERT_TRUE(first.restoreStateString(originalBlock.toBase64Encoding().toStdString()));
        project = first.saveProjectState();
    }
    ASSERT_NE(std::string::npos, project.find(std::string{instrumentUri} + ":StateString"))
        << project;

    Instance fresh(world, plugin);
    ASSERT_TRUE(fresh.loaded());
    ASSERT_TRUE(fresh.restoreProjectState(project));
    const auto saved = decoded(fresh.saveStateString());
    ASSERT_NE(nullptr, saved);
    EXPECT_EQ("ar", saved->getStringAttribute("language").toStdString());

    // Every parameter reaches the plug-in's parameters (reported to the host in its own units) and
    // its next save.
    fresh.render(64);
    std::map<std::string, float> reported;
    for (const auto& [uri, value] : fresh.reportedParameters())
        reported[parameterId(uri)] = value;
    const auto declared = declaredParameters(world, plugin);
    ASSERT_EQ(declared.size(), reported.size());
    for (const auto& parameter : declared)
    {
        const auto id = parameterId(parameter.uri);
        SCOPED_TRACE(id);
        const auto expected = savedValue(*original, id);
        ASSERT_FALSE(std::isnan(expected));
        EXPECT_NEAR(expected, savedValue(*saved, id), 1.0e-6);
        ASSERT_EQ(1u, reported.count(id));
        EXPECT_NEAR(expected, reported[id], 1.0e-4 * (parameter.maximum - parameter.minimum));
    }
}
