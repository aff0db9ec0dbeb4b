#include "Lv2Bundles.h"

namespace nusk::test::lv2
{

juce::File instrumentBundle()
{
    return juce::File{NUSK_LV2_BUNDLE_PATH};
}
juce::File vst3Bundle()
{
    return juce::File{NUSK_BUNDLE_PATH};
}
juce::File familyBundle()
{
    return juce::File{NUSK_FAMILY_LV2_BUNDLE_PATH};
}

std::string parameterId(const std::string& parameterUri)
{
    const auto separator = parameterUri.rfind(':');
    return separator == std::string::npos ? parameterUri : parameterUri.substr(separator + 1);
}

nusk::hosting::LoadedPlugin loadVst3()
{
    return nusk::hosting::load(vst3Bundle());
}

juce::AudioProcessorParameter* vst3Parameter(juce::AudioPluginInstance& plugin,
                                             const std::string& id)
{
    return nusk::hosting::findParameterById(plugin, juce::String(id));
}

} // namespace nusk::test::lv2
