#include "Lv2Host.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cstring>

namespace nusk::test::lv2
{

Urids::Urids()
{
    mapFeature.handle = this;
    mapFeature.map = [](LV2_URID_Map_Handle handle, const char* uri)
    { return static_cast<Urids*>(handle)->map(uri); };
    unmapFeature.handle = this;
    unmapFeature.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid)
    { return static_cast<Urids*>(handle)->unmap(urid); };
    uris.reserve(4096); // unmap hands out pointers into the strings
}

LV2_URID Urids::map(const char* uri)
{
    const auto found = std::find(uris.begin(), uris.end(), uri);
    if (found != uris.end())
        return static_cast<LV2_URID>(found - uris.begin()) + 1;
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}

const char* Urids::unmap(LV2_URID urid) const
{
    return urid == 0 || urid > uris.size() ? nullptr : uris[urid - 1].c_str();
}

World::World() : world(lilv_world_new()) {}

World::~World()
{
    for (auto* node : nodes)
        lilv_node_free(node);
    lilv_world_free(world);
}

LilvNode* World::uri(const char* text)
{
    nodes.push_back(lilv_new_uri(world, text));
    return nodes.back();
}

const LilvPlugin* World::loadBundle(const juce::File& bundle)
{
    const auto path = bundle.getFullPathName() + "/";
    auto* bundleUri = lilv_new_file_uri(world, nullptr, path.toRawUTF8());
    lilv_world_load_bundle(world, bundleUri);

    const LilvPlugin* found = nullptr;
    const auto* plugins = lilv_world_get_all_plugins(world);
    LILV_FOREACH(plugins, i, plugins)
    {
        const auto* plugin = lilv_plugins_get(plugins, i);
        if (lilv_node_equals(lilv_plugin_get_bundle_uri(plugin), bundleUri))
            found = plugin;
    }
    lilv_node_free(bundleUri);
    return found;
}

juce::String World::value(const LilvNode* subject, const char* predicate)
{
    auto* node = lilv_world_get(world, subject, uri(predicate), nullptr);
    if (node == nullptr)
        return {};
    const juce::String text = juce::String::fromUTF8(lilv_node_as_string(node));
    lilv_node_free(node);
    return text;
}

std::vector<DeclaredParameter> declaredParameters(World& world, const LilvPlugin* plugin)
{
    std::vector<DeclaredParameter> declared;
    // lilv reads a plug-in's own data files on first use; asking for its ports reads them.
    lilv_plugin_get_num_ports(plugin);
    auto* writable = lilv_world_find_nodes(world.get(), lilv_plugin_get_uri(plugin),
                                           world.uri(LV2_PATCH__writable), nullptr);
    LILV_FOREACH(nodes, i, writable)
    {
        const auto* parameter = lilv_nodes_get(writable, i);
        DeclaredParameter entry;
        entry.uri = lilv_node_as_uri(parameter);
        entry.label = world.value(parameter, LILV_NS_RDFS "label").toStdString();
        entry.minimum = world.value(parameter, LV2_CORE__minimum).getFloatValue();
        entry.maximum = world.value(parameter, LV2_CORE__maximum).getFloatValue();
        entry.defaultValue = world.value(parameter, LV2_CORE__default).getFloatValue();
        auto* points =
            lilv_world_find_nodes(world.get(), parameter, world.uri(LV2_CORE__scalePoint), nullptr);
        LILV_FOREACH(nodes, j, points)
        {
            const auto* point = lilv_nodes_get(points, j);
            entry.scalePoints.emplace_back(world.value(point, LILV_NS_RDFS "label").toStdString(),
                                           world.value(point, LILV_NS_RDF "value").getFloatValue());
        }
        lilv_nodes_free(points);
        declared.push_back(entry);
    }
    lilv_nodes_free(writable);
    return declared;
}

Instance::Instance(World& w, const LilvPlugin* p, double sampleRate, int maximumBlock)
    : world(w), plugin(p), maxBlock(maximumBlock),
      blockLengthUrid(w.urids.map(LV2_BUF_SIZE__maxBlockLength)),
      sequenceSizeUrid(w.urids.map(LV2_BUF_SIZE__sequenceSize)),
      intUrid(w.urids.map(LV2_ATOM__Int)), floatUrid(w.urids.map(LV2_ATOM__Float)),
      sampleRateUrid(w.urids.map(LV2_PARAMETERS__sampleRate)), maxBlockValue(maximumBlock),
      sequenceSizeValue(1 << 16), sampleRateValue(static_cast<float>(sampleRate)),
      inputAtoms(static_cast<std::size_t>(sequenceSizeValue) / 8),
      outputAtoms(static_cast<std::size_t>(sequenceSizeValue) / 8),
      silence(static_cast<std::size_t>(maximumBlock))
{
    options = {
        {LV2_OPTIONS_INSTANCE, 0, blockLengthUrid, sizeof(int32_t), intUrid, &maxBlockValue},
        {LV2_OPTIONS_INSTANCE, 0, sequenceSizeUrid, sizeof(int32_t), intUrid, &sequenceSizeValue},
        {LV2_OPTIONS_INSTANCE, 0, sampleRateUrid, sizeof(float), floatUrid, &sampleRateValue},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    featureStore = {
        {LV2_URID__map, &world.urids.mapFeature},
        {LV2_URID__unmap, &world.urids.unmapFeature},
        {LV2_OPTIONS__options, options.data()},
        {LV2_BUF_SIZE__boundedBlockLength, nullptr},
    };
    for (auto& feature : featureStore)
        features.push_back(&feature);
    features.push_back(nullptr);

    if (plugin == nullptr)
        return;
    instance = lilv_plugin_instantiate(plugin, sampleRate, features.data());
    if (instance == nullptr)
        return;

    const auto portIndex = [&](const char* symbol)
    {
        auto* node = lilv_new_string(world.get(), symbol);
        const auto* port = lilv_plugin_get_port_by_symbol(plugin, node);
        lilv_node_free(node);
        return port == nullptr ? UINT32_MAX : lilv_port_get_index(plugin, port);
    };
    leftPort = portIndex("audio_out_1");
    rightPort = portIndex("audio_out_2");
    inputPort = portIndex("in");
    outputPort = portIndex("out");
    lilv_instance_connect_port(instance, portIndex("latency"), &latencyValue);
    lilv_instance_connect_port(instance, portIndex("freeWheeling"), &freeWheeling);
    lilv_instance_connect_port(instance, portIndex("enabled"), &enabled);
    lilv_instance_connect_port(instance, inputPort, inputAtoms.data());
    lilv_instance_connect_port(instance, outputPort, outputAtoms.data());
    lilv_instance_activate(instance);
}

Instance::~Instance()
{
    if (instance == nullptr)
        return;
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

void Instance::runBlock(int frames, const std::vector<TimedMidi>& midi,
                        const std::vector<TimedParameter>& parameters, float* left, float* right)
{
    auto& urids = world.urids;
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &urids.mapFeature);
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(inputAtoms.data()),
                              inputAtoms.size() * sizeof(uint64_t));
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);

    // Parameter messages first, so a note at the same frame already hears them.
    for (const auto& parameter : parameters)
    {
        lv2_atom_forge_frame_time(&forge, parameter.frame);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, urids.map(parameter.uri.c_str()));
        lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__value));
        lv2_atom_forge_float(&forge, parameter.value);
        lv2_atom_forge_pop(&forge, &object);
    }
    for (const auto& event : midi)
    {
        lv2_atom_forge_frame_time(&forge, event.frame);
        const auto size = static_cast<uint32_t>(event.message.getRawDataSize());
        lv2_atom_forge_atom(&forge, size, urids.map(LV2_MIDI__MidiEvent));
        lv2_atom_forge_write(&forge, event.message.getRawData(), size);
    }
    lv2_atom_forge_pop(&forge, &sequence);

    // An output sequence's size tells the plug-in how much room it has.
    auto* output = reinterpret_cast<LV2_Atom_Sequence*>(outputAtoms.data());
    output->atom.size = static_cast<uint32_t>(outputAtoms.size() * sizeof(uint64_t));
    output->atom.type = 0;

    lilv_instance_connect_port(instance, leftPort, left);
    lilv_instance_connect_port(instance, rightPort, right);
    lilv_instance_run(instance, static_cast<uint32_t>(frames));
}

juce::AudioBuffer<float> Instance::render(int frames, const std::vector<TimedMidi>& midi,
                                          const std::vector<TimedParameter>& parameters)
{
    juce::AudioBuffer<float> out(2, frames);
    out.clear();
    for (int start = 0; start < frames; start += maxBlock)
    {
        const int length = std::min(maxBlock, frames - start);
        std::vector<TimedMidi> blockMidi;
        for (const auto& event : midi)
            if (event.frame >= start && event.frame < start + length)
                blockMidi.push_back({event.frame - start, event.message});
        std::vector<TimedParameter> blockParameters;
        for (const auto& parameter : parameters)
            if (parameter.frame >= start && parameter.frame < start + length)
                blockParameters.push_back(
                    {parameter.frame - start, parameter.uri, parameter.value});
        runBlock(length, blockMidi, blockParameters, out.getWritePointer(0, start),
                 out.getWritePointer(1, start));
    }
    return out;
}

std::vector<std::pair<std::string, float>> Instance::reportedParameters() const
{
    std::vector<std::pair<std::string, float>> reported;
    auto& urids = world.urids;
    const auto* output = reinterpret_cast<const LV2_Atom_Sequence*>(outputAtoms.data());
    LV2_ATOM_SEQUENCE_FOREACH(output, event)
    {
        if (event->body.type != urids.map(LV2_ATOM__Object))
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (object->body.otype != urids.map(LV2_PATCH__Set))
            continue;
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get(object, urids.map(LV2_PATCH__property), &property,
                            urids.map(LV2_PATCH__value), &value, 0);
        if (property == nullptr || value == nullptr || value->type != urids.map(LV2_ATOM__Float))
            continue;
        const auto propertyUrid = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
        reported.emplace_back(urids.unmap(propertyUrid),
                              reinterpret_cast<const LV2_Atom_Float*>(value)->body);
    }
    return reported;
}

namespace
{

const LV2_State_Interface* stateInterface(LilvInstance* instance)
{
    return static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance, LV2_STATE__interface));
}

struct StoredValues
{
    Urids& urids;
    std::string value;
};

} // namespace

std::string Instance::saveStateString()
{
    const auto* state = stateInterface(instance);
    if (state == nullptr)
        return {};
    StoredValues stored{world.urids, {}};
    state->save(
        lilv_instance_get_handle(instance),
        [](LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t type,
           uint32_t) -> LV2_State_Status
        {
            auto& into = *static_cast<StoredValues*>(handle);
            if (type == into.urids.map(LV2_ATOM__String))
                into.value.assign(static_cast<const char*>(value), size > 0 ? size - 1 : 0);
            return LV2_STATE_SUCCESS;
        },
        &stored, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    return stored.value;
}

bool Instance::restoreStateString(const std::string& text)
{
    const auto* state = stateInterface(instance);
    if (state == nullptr)
        return false;
    StoredValues stored{world.urids, text};
    const auto status = state->restore(
        lilv_instance_get_handle(instance),
        [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
           uint32_t* flags) -> const void*
        {
            auto& from = *static_cast<StoredValues*>(handle);
            const char* name = from.urids.unmap(key);
            if (name == nullptr || !juce::String(name).endsWith(":StateString"))
                return nullptr;
            *size = from.value.size() + 1;
            *type = from.urids.map(LV2_ATOM__String);
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return from.value.c_str();
        },
        &stored, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    return status == LV2_STATE_SUCCESS;
}

std::string Instance::saveProjectState()
{
    auto* state = lilv_state_new_from_instance(
        plugin, instance, &world.urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
        [](const char*, void*, uint32_t*, uint32_t*) -> const void* { return nullptr; }, nullptr,
        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    if (state == nullptr)
        return {};
    char* text =
        lilv_state_to_string(world.get(), &world.urids.mapFeature, &world.urids.unmapFeature, state,
                             "urn:nusk:test:project-state", nullptr);
    std::string turtle = text == nullptr ? std::string{} : std::string{text};
    lilv_free(text);
    lilv_state_free(state);
    return turtle;
}

bool Instance::restoreProjectState(const std::string& turtle)
{
    auto* state = lilv_state_new_from_string(world.get(), &world.urids.mapFeature, turtle.c_str());
    if (state == nullptr)
        return false;
    lilv_state_restore(
        state, instance, [](const char*, void*, const void*, uint32_t, uint32_t) {}, nullptr, 0,
        features.data());
    lilv_state_free(state);
    return true;
}

} // namespace nusk::test::lv2
