#pragma once

#include "Lv2Host.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace nusk::test::lv2
{

// The built bundles: the build's own instrument as LV2 and as VST3, and the family's second one.
juce::File instrumentBundle();
juce::File vst3Bundle();
juce::File familyBundle();

// The build's own instrument's name and URI, as its identity makes them.
inline constexpr const char* instrumentName = NUSK_INSTRUMENT_NAME;
inline constexpr const char* instrumentUri = NUSK_INSTRUMENT_LV2_URI;

// A parameter's ID inside the plug-in ("0_gain"): what follows the plug-in's URI and ':'.
std::string parameterId(const std::string& parameterUri);

// The VST3 side of the comparison: the same instrument loaded through JUCE's VST3 hosting.
nusk::hosting::LoadedPlugin loadVst3();

// The VST3 plug-in's parameter whose plug-in side ID is `id`, or nullptr.
juce::AudioProcessorParameter* vst3Parameter(juce::AudioPluginInstance& plugin,
                                             const std::string& id);

} // namespace nusk::test::lv2
