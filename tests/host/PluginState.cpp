#include "PluginState.h"

#include <cmath>

namespace nusk::test
{

namespace
{
struct Probe : juce::AudioProcessor // only for the framework's static XML-in-binary helpers
{
    using juce::AudioProcessor::copyXmlToBinary;
    using juce::AudioProcessor::getXmlFromBinary;
};
} // namespace

std::unique_ptr<juce::XmlElement> stateXml(const juce::MemoryBlock& block)
{
    return Probe::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
}

juce::MemoryBlock stateBlock(const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    Probe::copyXmlToBinary(xml, block);
    return block;
}

juce::MemoryBlock pluginState(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation(hostState);
    juce::MemoryBlock component;
    if (const auto host = stateXml(hostState))
        if (const auto* chunk = host->getChildByName("IComponent"))
            component.fromBase64Encoding(chunk->getAllSubText());
    return component;
}

void setPluginState(juce::AudioPluginInstance& plugin, const juce::MemoryBlock& block)
{
    juce::XmlElement host("VST3PluginState");
    host.createNewChildElement("IComponent")->addTextElement(block.toBase64Encoding());
    plugin.setStateInformation(stateBlock(host).getData(),
                               static_cast<int>(stateBlock(host).getSize()));
}

double savedValue(const juce::XmlElement& state, const juce::String& id)
{
    for (const auto* child : state.getChildIterator())
        if (child->getStringAttribute("id") == id && child->hasAttribute("value"))
            return child->getDoubleAttribute("value");
    return std::nan("");
}

} // namespace nusk::test
