#include "library/Recording.h"

#include <algorithm>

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

RecordingFacts lookAtRecording(juce::AudioFormatManager& formats, const juce::File& file)
{
    RecordingFacts facts;
    const auto reader = openRecording(formats, file);
    if (reader == nullptr)
        return facts;
    facts.readable = true;
    facts.frames = reader->lengthInSamples;
    const auto& values = reader->metadataValues;
    if (values.containsKey("MidiUnityNote"))
    {
        const auto note = values["MidiUnityNote"].getIntValue();
        if (note >= 0 && note <= 127)
            facts.unityNote = note;
    }
    facts.loops = values["NumSampleLoops"].getIntValue() > 0;
    if (facts.loops && values.containsKey("Loop0Start") && values.containsKey("Loop0End"))
    {
        // The chunk names the last frame played; editors often write one past the recording's
        // end, which plays as its last frame.
        const auto start = values["Loop0Start"].getLargeIntValue();
        const auto end = std::min(values["Loop0End"].getLargeIntValue() + 1, facts.frames);
        if (start >= 0 && end > start)
        {
            facts.loopStart = start;
            facts.loopEnd = end;
        }
    }
    return facts;
}

} // namespace nusk::import
