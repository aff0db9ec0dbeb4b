#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace nusk::test
{

// A keyboard instrument of the whole-library extension, written by hand: slot 0 holds a recording
// for every root (every second key), velocity layer and round-robin turn, plus a release trigger
// per root; slot 1 is an ordinary slot with its own file rooted on 100. Each recording is a short
// tone of its own pitch, so that frames tell them apart; some layers use the squared velocity
// curve, some fall in decibels at note-off.
namespace library
{
struct Shape
{
    int roots = 4;
    int layers = 2;
    int turns = 2;
    int frames = 4800;        // each recording's length at 48 kHz
    bool ordinarySlot = true; // slot 1, which plays on every key by the slots' nearest-root rule
    bool controllers = false; // answers the channel's volume, which renders channel by channel
};

// 64 roots × (7 layers × 9 turns + 1 release trigger): 4,096 recordings, the limit.
inline constexpr Shape whole{64, 7, 9, 480};

int recordingCount(const Shape& shape);

// Which recording a root (its index, on key 2 × index), layer and turn (from 1) is, in manifest
// order, and the frequency of its tone; turn 0 names the root's release trigger.
inline int recordingId(const Shape& shape, int root, int layer, int turn)
{
    const int perRoot = shape.layers * shape.turns + 1;
    return root * perRoot + (turn == 0 ? perRoot - 1 : layer * shape.turns + turn - 1);
}
inline double recordingHz(int id)
{
    return 110.0 + 7.0 * id;
}
// The velocities of a layer: 1 + layer × 127 / layers to (layer + 1) × 127 / layers. Odd layers
// follow the squared curve, and each layer is 1.5 dB below the one under it.
inline double layerGain(int layer, int velocity)
{
    const double v = velocity / 127.0;
    return (layer % 2 == 1 ? v * v : v) * std::pow(10.0, -1.5 * layer / 20.0);
}
// Each tone's amplitude.
inline constexpr double toneLevel = 0.3;
// A release trigger loses this many decibels per second its key was held.
inline constexpr double releaseDecay = 3.0;

// Writes instrument.json and samples/ into `resources`.
bool writeInstrument(const juce::File& resources, const Shape& shape);
inline bool writeSmall(const juce::File& resources)
{
    return writeInstrument(resources, Shape{});
}
inline bool writeWhole(const juce::File& resources)
{
    return writeInstrument(resources, whole);
}

// Strikes and releases over the small instrument's keys, velocities and turns, with the pedal.
std::vector<std::pair<int, juce::MidiMessage>> phrase();
int phraseFrames();
} // namespace library

} // namespace nusk::test
