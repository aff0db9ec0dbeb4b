#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace nusk::test
{

// A keyboard instrument that answers every MIDI controller it can: one steady 480 Hz tone on root
// 60, played through a phrase of moments, each of which moves some controllers at a block's start
// (of 512 frames) and then holds them. A moment's RPN messages lie in blocks of their own, since a
// VST3 host hands controllers over as parameter changes, one value per controller and block.
namespace controlled
{
inline constexpr double toneHz = 480.0;

// Writes instrument.json and samples/ into `resources`.
bool writeInstrument(const juce::File& resources);

// Where a moment is measured, and the pitch ratio and side gains it must give, relative to the
// first moment, which moves nothing.
struct Moment
{
    const char* name;
    int from;
    int to;
    double ratio;
    double left;
    double right;
};
std::vector<Moment> moments();
std::vector<std::pair<int, juce::MidiMessage>> phrase();
int phraseFrames();

// The pitch ratio and side gains `played` shows in each moment, measured as moments() states them.
struct Measured
{
    double ratio;
    double left;
    double right;
};
std::vector<Measured> measure(const juce::AudioBuffer<float>& played);
} // namespace controlled

} // namespace nusk::test
