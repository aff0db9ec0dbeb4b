// What an LV2 host reads from the bundle's manifest before it loads any code: the plug-in's URI and
// name, its kind, its ports, its window and every parameter, which must be the VST3 plug-in's.
#include "Lv2Bundles.h"

#include <lv2/midi/midi.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace nusk::test::lv2;

namespace
{

std::string text(const LilvNode* node)
{
    return node == nullptr ? std::string{} : std::string{lilv_node_as_string(node)};
}

std::string nameOf(const LilvPlugin* plugin)
{
    auto* name = lilv_plugin_get_name(plugin);
    const auto result = text(name);
    lilv_node_free(name);
    return result;
}

} // namespace

TEST(Lv2Manifest, DescribesAnInstrumentWithMidiInStereoOutAndItsWindow)
{
    World world;
    const auto* plugin = world.loadBundle(instrumentBundle());
    ASSERT_NE(nullptr, plugin) << instrumentBundle().getFullPathName();

    EXPECT_EQ(std::string{instrumentUri}, text(lilv_plugin_get_uri(plugin)));
    EXPECT_EQ(std::string{instrumentName}, nameOf(plugin));
    // Projects saved with the default instrument find it again by this URI.
    if (NUSK_DEFAULT_IDENTITY)
    {
        EXPECT_EQ("https://plonkett.example/nusk/Vnsk", std::string{instrumentUri});
    }
    EXPECT_TRUE(lilv_world_ask(world.get(), lilv_plugin_get_uri(plugin),
                               world.uri(LILV_NS_RDF "type"),
                               world.uri(LV2_CORE__InstrumentPlugin)));

    int audioOutputs = 0, audioInputs = 0, midiInputs = 0;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool input = lilv_port_is_a(plugin, port, world.uri(LV2_CORE__InputPort));
        if (lilv_port_is_a(plugin, port, world.uri(LV2_CORE__AudioPort)))
            ++(input ? audioInputs : audioOutputs);
        if (input && lilv_port_supports_event(plugin, port, world.uri(LV2_MIDI__MidiEvent)))
            ++midiInputs;
    }
    EXPECT_EQ(2, audioOutputs);
    EXPECT_EQ(0, audioInputs);
    EXPECT_EQ(1, midiInputs);

    auto* windows = lilv_plugin_get_uis(plugin);
    ASSERT_EQ(1u, lilv_uis_size(windows));
    const auto* window = lilv_uis_get(windows, lilv_uis_begin(windows));
    EXPECT_TRUE(lilv_ui_is_a(window, world.uri(LV2_UI__X11UI)));
    lilv_uis_free(windows);

    // An empty maker's e-mail is left out instead of pointing at the manifest itself.
    auto* email = lilv_plugin_get_author_email(plugin);
    EXPECT_EQ(nullptr, email) << text(email);
    lilv_node_free(email);
}

TEST(Lv2Manifest, EachInstrumentOfTheFamilyHasItsOwnUriAndName)
{
    World world;
    const auto* piano = world.loadBundle(instrumentBundle());
    const auto* drums = world.loadBundle(familyBundle());
    ASSERT_NE(nullptr, piano);
    ASSERT_NE(nullptr, drums);

    EXPECT_EQ(2u, lilv_plugins_size(lilv_world_get_all_plugins(world.get())));
    EXPECT_EQ(std::string{instrumentUri}, text(lilv_plugin_get_uri(piano)));
    EXPECT_EQ("https://plonkett.example/nusk/Nfdr", text(lilv_plugin_get_uri(drums)));
    EXPECT_EQ(std::string{instrumentName}, nameOf(piano));
    EXPECT_EQ("Nusk Family Drums", nameOf(drums));
}

// Every parameter a VST3 host sees (less the bypass the VST3 client adds), with the same ID, name,
// range and default, and no parameter more.
TEST(Lv2Manifest, ParametersAreTheVst3PluginsInIdsNamesRangesAndDefaults)
{
    World world;
    const auto* plugin = world.loadBundle(instrumentBundle());
    ASSERT_NE(nullptr, plugin);
    const auto declared = declaredParameters(world, plugin);

    auto vst3 = loadVst3();
    ASSERT_NE(nullptr, vst3.instance);
    auto& host = *vst3.instance;
    int vst3Count = 0;
    for (auto* p : nusk::hosting::ownParameters(host))
        if (p != host.getBypassParameter())
            ++vst3Count;
    ASSERT_EQ(static_cast<std::size_t>(vst3Count), declared.size());

    std::map<std::string, int> seen;
    for (const auto& parameter : declared)
    {
        SCOPED_TRACE(parameter.uri);
        const auto id = parameterId(parameter.uri);
        EXPECT_EQ(std::string{instrumentUri} + ":" + id, parameter.uri);
        EXPECT_EQ(1, ++seen[id]);

        auto* p = vst3Parameter(host, id);
        ASSERT_NE(nullptr, p) << "no VST3 parameter " << id;
        EXPECT_EQ(p->getName(256).toStdString(), parameter.label);

        // A host offers a discrete parameter's steps by name: each names the VST3 plug-in's text
        // for that step and carries its value in the parameter's own units.
        if (p->isDiscrete())
        {
            const auto steps = p->getNumSteps();
            ASSERT_EQ(static_cast<std::size_t>(steps), parameter.scalePoints.size());
            const auto nearest = [&](float value)
            {
                const auto* best = &parameter.scalePoints.front();
                for (const auto& point : parameter.scalePoints)
                    if (std::abs(point.second - value) < std::abs(best->second - value))
                        best = &point;
                return *best;
            };
            for (int i = 0; i < steps; ++i)
            {
                const auto step = static_cast<float>(i) / static_cast<float>(steps - 1);
                const auto plain =
                    parameter.minimum + step * (parameter.maximum - parameter.minimum);
                const auto [label, value] = nearest(plain);
                EXPECT_NEAR(plain, value, 1.0e-3f) << "no scale point at " << plain;
                EXPECT_EQ(p->getText(step, 256).toStdString(), label);
            }
        }

        if (p->isDiscrete() && !p->getText(0.0f, 64).containsAnyOf("0123456789"))
        {
            // A choice (its first entry names no number): its entries are numbered from 0.
            const auto last = static_cast<float>(p->getNumSteps() - 1);
            EXPECT_EQ(0.0f, parameter.minimum);
            EXPECT_EQ(last, parameter.maximum);
            EXPECT_FLOAT_EQ(std::round(p->getDefaultValue() * last), parameter.defaultValue);
            continue;
        }
        // A number: the VST3 plug-in's own text at either end of its range and at its default.
        const auto valueAt = [&](float normalised)
        { return p->getText(normalised, 64).getFloatValue(); };
        const auto tolerance = 1.0e-4f * std::max(1.0f, parameter.maximum - parameter.minimum);
        EXPECT_NEAR(valueAt(0.0f), parameter.minimum, tolerance);
        EXPECT_NEAR(valueAt(1.0f), parameter.maximum, tolerance);
        EXPECT_NEAR(valueAt(p->getDefaultValue()), parameter.defaultValue, tolerance);
    }
}
