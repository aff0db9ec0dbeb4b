// The buses and the program list, as the host negotiates and reads them.
#include "Identity.h"
#include "OpenedModule.h"
#include "PluginHost.h"
#include "TestBundle.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

using namespace nusk::test;

TEST(Buses, OnlyAStereoOutputIsAccepted)
{
    TestBundle bundle;
    auto loaded = load(bundle);
    ASSERT_NE(nullptr, loaded.instance);
    auto& plugin = *loaded.instance;

    // The argument asks for input buses when true and output buses when false.
    EXPECT_EQ(0, plugin.getBusCount(true));
    ASSERT_EQ(1, plugin.getBusCount(false));
    EXPECT_EQ(juce::AudioChannelSet::stereo(), plugin.getChannelLayoutOfBus(false, 0));

    struct Case
    {
        const char* what;
        juce::AudioChannelSet output;
        bool accepted;
    };
    const Case cases[] = {
        {"stereo", juce::AudioChannelSet::stereo(), true},
        {"mono", juce::AudioChannelSet::mono(), false},
        {"5.1", juce::AudioChannelSet::create5point1(), false},
    };
    for (const auto& c : cases)
    {
        // Each layout is built afresh with one output and no inputs, matching the bus counts
        // above, so only the channel set decides the answer.
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add(c.output);
        // This only asks whether the layout would do and applies nothing, so the cases cannot
        // affect each other.
        EXPECT_EQ(c.accepted, plugin.checkBusesLayoutSupported(layout)) << c.what;
    }

    // A refused layout leaves the stereo output in place.
    EXPECT_EQ(juce::AudioChannelSet::stereo(), plugin.getChannelLayoutOfBus(false, 0));
}

// The program list as a host reads it from the component's unit information.
// VST3 lets a host switch any bus off, and the framework's client accepts that whatever the
// processor says; the instrument must then still process without harm.
TEST(Buses, ProcessingGoesOnWithTheOutputSwitchedOff)
{
    TestBundle bundle;
    auto loaded = load(bundle);
    ASSERT_NE(nullptr, loaded.instance);
    auto& plugin = *loaded.instance;

    juce::AudioProcessor::BusesLayout layout;
    // A disabled bus still counts as a bus, with no channels, so the layout keeps the number of
    // buses the plug-in has.
    layout.outputBuses.add(juce::AudioChannelSet::disabled());
    ASSERT_TRUE(plugin.setBusesLayout(layout));
    plugin.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    // The note starts a voice inside the block, so there is sound to render while no output
    // channel exists to take it.
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 1.0f), 3);
    plugin.processBlock(buffer, midi);
    plugin.releaseResources();
    // Confirms that the output was still off after processing, so the block above really ran
    // without output channels.
    EXPECT_EQ(0, plugin.getTotalNumOutputChannels());
}

TEST(Programs, OneEmptyProgramInTheList)
{
    TestBundle bundle;
    OpenedModule module(bundle.binary());
    ASSERT_NE(nullptr, module.factory);

    Steinberg::Vst::IComponent* component = nullptr;
    // The class id is sixteen raw bytes, not text; the cast only satisfies the factory's
    // string-typed parameter.
    ASSERT_EQ(Steinberg::kResultOk,
              module.factory->createInstance(reinterpret_cast<Steinberg::FIDString>(nusk::ids[nusk::componentId].data()),
                                             Steinberg::Vst::IComponent::iid, reinterpret_cast<void**>(&component)));
    ASSERT_EQ(Steinberg::kResultOk, component->initialize(nullptr));

    Steinberg::Vst::IUnitInfo* units = nullptr;
    // A successful query adds a reference of its own, which the release of units at the end gives
    // back.
    ASSERT_EQ(Steinberg::kResultOk,
              component->queryInterface(Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units)));
    ASSERT_EQ(1, units->getProgramListCount());
    Steinberg::Vst::ProgramListInfo list{};
    ASSERT_EQ(Steinberg::kResultTrue, units->getProgramListInfo(0, list));
    EXPECT_EQ(1, list.programCount);
    Steinberg::Vst::String128 name{};
    // A non-empty first character shows that the call really writes an empty name, rather than
    // leaving the zeroed buffer alone.
    name[0] = 'x';
    EXPECT_EQ(Steinberg::kResultTrue, units->getProgramName(list.id, 0, name));
    EXPECT_EQ(0, name[0]);

    units->release();
    // VST3 wants terminate to follow a successful initialize and to come before the last reference
    // is released.
    component->terminate();
    component->release();
}

TEST(Programs, SelectingOrRenamingChangesNothing)
{
    TestBundle bundle;
    auto loaded = load(bundle);
    ASSERT_NE(nullptr, loaded.instance);
    auto& plugin = *loaded.instance;

    auto* tone = findParameter(plugin, "Tone");
    ASSERT_NE(nullptr, tone);
    // Set before the program calls, so a program change that loaded values of its own would show
    // as a moved Tone. The value is normalised, from 0 to 1.
    tone->setValueNotifyingHost(0.25f);

    plugin.setCurrentProgram(0);
    plugin.changeProgramName(0, "Renamed");
    EXPECT_EQ(0, plugin.getCurrentProgram());
    EXPECT_FLOAT_EQ(0.25f, tone->getValue());
    // The program keeps its empty name, so the rename above was ignored.
    EXPECT_EQ("", plugin.getProgramName(0).toStdString());
}
