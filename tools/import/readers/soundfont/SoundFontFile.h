#pragma once

#include "library/Library.h"
#include "readers/soundfont/SoundFontModulators.h"

#include <map>
#include <vector>

// The SoundFont reader's own view of a font, shared by its two halves: what a preset plays, read
// from the file, and the rendering of its notes.
namespace nusk::import::soundfont
{

struct Range
{
    int lo = 0, hi = 127;
    bool empty() const { return lo > hi; }
    bool holds(int v) const { return v >= lo && v <= hi; }
    bool operator<(const Range& other) const
    {
        return lo != other.lo ? lo < other.lo : hi < other.hi;
    }
};

// What a preset plays: each pairing of a preset zone with an instrument zone.
struct PresetZone
{
    Range keys, velocities;
    int root = 60;
    bool loops = false;
    int envelopeSettings = 0, filterSettings = 0;
    int modulators = 0; // the font's modulators whose sources are set at note-on
    // What its modulators make of the MIDI controllers the instrument can answer.
    ControllerModulation controllers;
    // The volume envelope, preset offsets added: timecents, and sustain in centibels.
    double delay = -12000, attack = -12000, hold = -12000, decay = -12000, sustain = 0;
    double keyToHold = 0, keyToDecay = 0;
    double release = -12000; // timecents

    // Seconds from note-on until the envelope holds its sustain level at `key`.
    double settleSeconds(int key) const
    {
        auto seconds = [](double timecents) { return std::pow(2.0, timecents / 1200.0); };
        const double keyShift = 60 - key;
        return seconds(delay) + seconds(attack) + seconds(hold + keyToHold * keyShift) +
               seconds(decay + keyToDecay * keyShift) * std::clamp(sustain / 1000.0, 0.0, 1.0);
    }
};

// One preset of a font and what the font says of itself.
struct Preset
{
    juce::String name;
    juce::String label; // "bank:program name"
    juce::String comment, engineer, copyright;
    bool has24 = false; // the samples have 24 bits
    std::vector<PresetZone> zones;
    Range keys{128, -1}; // the union of the zones' keys
    std::map<juce::String, int> ignored;
};

// Reads the font's structure with every size and index checked against what the file holds, and
// the zones of one preset. Throws SourceError for a damaged font or a preset it does not hold.
Preset readPreset(const juce::File& font, int bank, int program);

inline juce::String noteName(int note)
{
    return juce::MidiMessage::getMidiNoteName(note, true, true, 4);
}

} // namespace nusk::import::soundfont
