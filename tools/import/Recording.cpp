#include "Recording.h"

namespace nusk::import
{

std::unique_ptr<juce::AudioFormatReader> openRecording(juce::AudioFormatManager& formats,
                                                       const juce::File& file)
{
    if (auto* reader = formats.createReaderFor(file))
        return std::unique_ptr<juce::AudioFormatReader>(reader);
    return std::unique_ptr<juce::AudioFormatReader>(
        formats.createReaderFor(file.createInputStream()));
}

} // namespace nusk::import
