// How a region's sound is shaped before the engine plays it: controllers through curves, velocity
// through the format's curve, and a filter that never moves.
#pragma once

#include <array>
#include <map>
#include <utility>
#include <vector>

namespace nusk::import
{

// A level, pitch or time that moves with a controller: `amount` times the controller's value
// shaped by a curve. Curve 0 runs linearly from 0 at the controller's 0 to 1 at 127, curve 1
// (bipolar) from -1 to 1, so it gives 0 at the centre; other indices are the source's own curves.
struct ControllerAmount
{
    int controller = 0;
    double amount = 0;
    int curve = 0;
};

// The curves a source defines by index, each 128 values; 0 and 1 are built in.
using CurveTable = std::map<int, std::vector<double>>;

// A curve's value at a controller value 0 to 127, interpolated between its points; a curve the
// table does not hold is taken as linear.
double curveAt(const CurveTable& curves, int curve, double value);

// How a recording's level follows velocity. `linear` is v/127; `squared` (v/127)^2, the SFZ and
// General MIDI default; `tracked` an SFZ amp_veltrack (percent) applied to the squared curve or to
// the amp_velcurve_N points given; `soundFont` a SoundFont's default velocity-to-attenuation.
struct VelocityCurve
{
    enum class Kind
    {
        linear,
        squared,
        tracked,
        soundFont,
    };
    Kind kind = Kind::linear;
    double track = 100;                         // percent, -100 to 100
    std::vector<std::pair<int, double>> points; // (velocity, gain 0 to 1), ascending; may be empty

    // The gain at a velocity 1 to 127.
    double gainAt(int velocity) const;
};

// A filter fixed for the whole note (SFZ cutoff, fil_type and resonance with nothing moving
// them), which the importer writes into the recording.
struct StaticFilter
{
    enum class Type
    {
        none,
        lowPass1,
        lowPass2,
        highPass1,
        highPass2,
        bandPass2,
    };
    Type type = Type::none;
    double cutoffHz = 0;
    double resonanceDb = 0;

    bool active() const { return type != Type::none && cutoffHz > 0; }
};

} // namespace nusk::import
