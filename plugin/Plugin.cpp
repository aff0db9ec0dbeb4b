#include "Plugin.h"

#include "Editor.h"
#include "EffectParameters.h"
#include "Identity.h"
#include "ParameterLayout.h"

#include <dlfcn.h>

#include <cstring>

namespace vorrel
{

namespace
{

// The bundle's binary lies in Contents/<platform>/, so its Resources folder is two levels up.
juce::File locateResources()
{
    Dl_info info;
    std::memset(&info, 0, sizeof(info));
    dladdr(static_cast<const void*>(nusk::name), &info);
    const auto binary = info.dli_fname == nullptr ? juce::File{}
                                                  : juce::File{juce::String::fromUTF8(info.dli_fname)};
    return binary.getParentDirectory().getParentDirectory().getChildFile("Resources");
}

juce::var parseManifest(const juce::File& resources)
{
    return juce::JSON::parse(resources.getChildFile("instrument.json"));
}

} // namespace

Processor::Processor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      resources(locateResources()),
      instrument(parseManifest(resources)),
      parameters(*this, nullptr, "VorrelNusk", createParameterLayout(instrument))
{
    sampleChoice = parameters.getRawParameterValue("sample");
    for (std::size_t i = 0; i < nusk::effectParameters.size(); ++i)
        effectValues[i] = parameters.getRawParameterValue(nusk::effectParameters[i].id);

    const int count = slotCount(instrument);
    for (int i = 0; i < count; ++i)
    {
        auto& values = sampleValues[static_cast<std::size_t>(i)];
        values.gain = parameters.getRawParameterValue(slotParameterId(i, "gain"));
        values.pitch = parameters.getRawParameterValue(slotParameterId(i, "pitch"));
        values.note = parameters.getRawParameterValue(slotParameterId(i, "note"));
    }
}

Processor::~Processor() = default;

const juce::String Processor::getName() const { return juce::String::fromUTF8(nusk::name); }

void Processor::prepareToPlay(double, int) {}

void Processor::releaseResources() {}

void Processor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}

double Processor::getTailLengthSeconds() const { return 0.0; }

bool Processor::acceptsMidi() const { return true; }

bool Processor::producesMidi() const { return false; }

juce::AudioProcessorEditor* Processor::createEditor() { return new Editor(*this); }

bool Processor::hasEditor() const { return true; }

int Processor::getNumPrograms() { return 1; }

int Processor::getCurrentProgram() { return 0; }

void Processor::setCurrentProgram(int) {}

const juce::String Processor::getProgramName(int) { return {}; }

void Processor::changeProgramName(int, const juce::String&) {}

void Processor::getStateInformation(juce::MemoryBlock& destination)
{
    if (const auto xml = parameters.copyState().createXml())
        copyXmlToBinary(*xml, destination);
}

void Processor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml != nullptr && xml->hasTagName(parameters.state.getType()))
        parameters.replaceState(juce::ValueTree::fromXml(*xml));
}

bool Processor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

} // namespace vorrel

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new vorrel::Processor(); }
