#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace nusk::import
{

// A decoder for a recording of any registered format, found by its name and, failing that, by its
// content: libraries ship AIFF data under a ".wav" name and the like.
std::unique_ptr<juce::AudioFormatReader> openRecording(juce::AudioFormatManager& formats,
                                                       const juce::File& file);

} // namespace nusk::import
