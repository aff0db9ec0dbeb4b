#pragma once

#include <Hosting.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <string>
#include <vector>

// An LV2 host as small as the tests need, on lilv as Linux hosts use it: bundles found through
// their manifests, the features the plug-in asks for, MIDI and parameter messages in, audio and
// parameter reports out, and the state interface.
namespace nusk::test::lv2
{

using nusk::hosting::TimedMidi;

// The host's urid:map and urid:unmap: every URI gets a number for the world's lifetime.
class Urids
{
public:
    Urids();
    Urids(const Urids&) = delete;
    Urids& operator=(const Urids&) = delete;

    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid) const;

    LV2_URID_Map mapFeature{};
    LV2_URID_Unmap unmapFeature{};

private:
    std::vector<std::string> uris;
};

// One lilv world holding the bundles a test loads.
class World
{
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Loads the bundle folder's manifest and returns the plug-in it describes, or nullptr.
    const LilvPlugin* loadBundle(const juce::File& bundle);

    LilvWorld* get() const { return world; }
    LilvNode* uri(const char* text); // owned by the world object

    // The first value of `predicate` on `subject`, as text ("" when there is none).
    juce::String value(const LilvNode* subject, const char* predicate);

    Urids urids;

private:
    LilvWorld* world = nullptr;
    std::vector<LilvNode*> nodes;
};

// A parameter as the plug-in's manifest declares it.
struct DeclaredParameter
{
    std::string uri;
    std::string label;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float defaultValue = 0.0f;
    std::vector<std::pair<std::string, float>> scalePoints; // label, value
};

// Every parameter the plug-in says a host may set, in the manifest's order.
std::vector<DeclaredParameter> declaredParameters(World& world, const LilvPlugin* plugin);

// A parameter message: set `uri` to `value` (in the parameter's own units) at `frame`.
struct TimedParameter
{
    int frame;
    std::string uri;
    float value;
};

class Instance
{
public:
    Instance(World& world, const LilvPlugin* plugin, double sampleRate = 48000.0,
             int maxBlock = 512);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool loaded() const { return instance != nullptr; }

    // Renders `frames` stereo frames in blocks of the maximum size, delivering each message in
    // the block that holds its frame.
    juce::AudioBuffer<float> render(int frames, const std::vector<TimedMidi>& midi = {},
                                    const std::vector<TimedParameter>& parameters = {});

    // One block of `frames` frames with its messages (frames counted from the block's start) into
    // `left` and `right`. Nothing here allocates once the instance exists.
    void runBlock(int frames, const std::vector<TimedMidi>& midi,
                  const std::vector<TimedParameter>& parameters, float* left, float* right);

    // The parameter values the plug-in reported on its output port in the last block.
    std::vector<std::pair<std::string, float>> reportedParameters() const;

    // The plug-in's state through its state interface, as the property values it stores.
    std::string saveStateString();
    bool restoreStateString(const std::string& value);

    // The whole state as a host keeps it in a project (Turtle text from lilv), and back.
    std::string saveProjectState();
    bool restoreProjectState(const std::string& turtle);

    float latency() const { return latencyValue; }
    // The host's freewheeling port: on, it renders offline and the plug-in may take its time.
    void setFreeWheeling(bool on) { freeWheeling = on ? 1.0f : 0.0f; }
    void* handle() const { return lilv_instance_get_handle(instance); }

private:
    World& world;
    const LilvPlugin* plugin;
    LilvInstance* instance = nullptr;
    int maxBlock;

    LV2_URID blockLengthUrid, sequenceSizeUrid, intUrid, floatUrid, sampleRateUrid;
    int32_t maxBlockValue, sequenceSizeValue;
    float sampleRateValue;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStore;
    std::vector<const LV2_Feature*> features;

    std::vector<uint64_t> inputAtoms, outputAtoms; // 8-byte aligned sequences
    float latencyValue = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    std::vector<float> spareControls;
    uint32_t leftPort = 0, rightPort = 0, inputPort = 0, outputPort = 0;
    std::vector<float> silence;
};

} // namespace nusk::test::lv2
