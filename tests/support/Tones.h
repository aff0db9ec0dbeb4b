#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace nusk::test
{

// A MIDI note's frequency, A4 = 440 Hz.
double noteHz(double note);

// The frequency of a steady tone on the first channel between two frames, from the spacing of its
// rising zero crossings placed between frames; 0 when fewer than two cross.
double zeroCrossingHz(const juce::AudioBuffer<float>& audio, int from, int to, double sampleRate);

// The fundamental of a pitched sound between two frames of the first channel (the YIN method:
// the first lag whose normalised difference dips under 0.15, refined between frames); 0 when none.
double fundamentalHz(const juce::AudioBuffer<float>& audio, int from, int length, double rate);

} // namespace nusk::test
