#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace nusk::import
{

// A decoder for a recording of any registered format, found by its name and, failing that, by its
// content: libraries ship AIFF data under a ".wav" name and the like.
std::unique_ptr<juce::AudioFormatReader> openRecording(juce::AudioFormatManager& formats,
                                                       const juce::File& file);

// What a recording's file says about itself, as far as choosing regions needs it.
struct RecordingFacts
{
    bool readable = false;
    juce::int64 frames = 0;
    int unityNote = -1; // the root the file states (a WAV `smpl` chunk); -1 when none
    bool loops = false; // the file defines a loop
    // The file's first loop (a WAV `smpl` chunk), frames with the end exclusive; both 0 when none.
    juce::int64 loopStart = 0;
    juce::int64 loopEnd = 0;
};

RecordingFacts lookAtRecording(juce::AudioFormatManager& formats, const juce::File& file);

} // namespace nusk::import
