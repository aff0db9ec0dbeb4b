#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// An instrument large enough to stream: four 3-second 16-bit stereo tones, 2.2 MiB held, against
// a "memoryBudget" of 1 MiB; and the notes every comparison of it plays.
namespace nusk::test::streamed
{

constexpr int blockSize = 512;
constexpr int blocks = 300;

// The manifest key that makes it stream.
inline const char* const budgetKey = "\"memoryBudget\": 1";

// Writes its recordings and its manifest, with `keys` beside the slots, into `resources`.
bool writeInstrument(const juce::File& resources, const juce::String& keys);

// Chords struck and let go across the keyboard, some far above their roots, some below: each
// message with its frame from the start.
std::vector<std::pair<int, juce::MidiMessage>> phrase();

// The phrase's messages of one block, at their frames in it.
juce::MidiBuffer phraseBlock(int block);

} // namespace nusk::test::streamed
