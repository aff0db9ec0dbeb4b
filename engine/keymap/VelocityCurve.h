#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace nusk
{

// How a recording's level follows the note-on's velocity, as the formats define it.
struct VelocityCurve
{
    enum class Kind : int8_t
    {
        linear,    // v / 127, the engine's own rule for slots
        squared,   // (v / 127)^2: General MIDI's and an SFZ's default
        tracked,   // an SFZ's amp_veltrack with its amp_velcurve_N points
        soundfont, // a SoundFont's default velocity-to-attenuation modulator
    };

    Kind kind = Kind::linear;
    // For tracked: the tracking in percent (-100..100) and the curve's points (velocity 0..127,
    // gain 0..1) in rising velocity, straight lines between them; no points: the squared curve.
    float track = 100;
    std::vector<std::pair<float, float>> points;
};

// The curve's gain at a MIDI velocity 1..127 (0 gives 0 for every curve but a tracked one at 0 %).
float velocityGain(const VelocityCurve& curve, int32_t velocity);

// The SoundFont default modulator's attenuation at a velocity, in centibels: 960 cB times the
// concave transform of the falling velocity, -(20/96)·log10(((v/127))^2), at most 960.
double soundFontVelocityAttenuation(int32_t velocity);

} // namespace nusk
