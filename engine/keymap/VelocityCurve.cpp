#include "keymap/VelocityCurve.h"

#include <algorithm>
#include <cmath>

namespace nusk
{

namespace
{

// An SFZ curve through its points: the first and last points stand for 0 and 127 when the file
// leaves them out (0 at 0, 1 at 127, as the format's defaults are).
double pointsGain(const std::vector<std::pair<float, float>>& points, double v)
{
    if (points.empty())
        return (v / 127.0) * (v / 127.0);
    double lastV = 0;
    double lastGain = 0;
    for (const auto& [pointV, pointGain] : points)
    {
        if (v <= pointV)
        {
            const double span = pointV - lastV;
            return span <= 0 ? pointGain : lastGain + (pointGain - lastGain) * (v - lastV) / span;
        }
        lastV = pointV;
        lastGain = pointGain;
    }
    const double span = 127.0 - lastV;
    return span <= 0 ? lastGain : lastGain + (1.0 - lastGain) * (v - lastV) / span;
}

} // namespace

double soundFontVelocityAttenuation(int32_t velocity)
{
    constexpr double peakAttenuation = 960.0; // centibels
    if (velocity <= 0)
        return peakAttenuation;
    const double ratio = std::min(127, velocity) / 127.0;
    const double concave = -(20.0 / 96.0) * std::log10(ratio * ratio);
    return std::min(peakAttenuation, peakAttenuation * concave);
}

float velocityGain(const VelocityCurve& curve, int32_t velocity)
{
    const int32_t v = std::clamp(velocity, 0, 127);
    switch (curve.kind)
    {
    case VelocityCurve::Kind::linear:
        // Exactly the slots' v / 127 in single precision, so a recording and a slot agree.
        return static_cast<float>(v) / 127.0f;
    case VelocityCurve::Kind::squared:
        return static_cast<float>((v / 127.0) * (v / 127.0));
    case VelocityCurve::Kind::soundfont:
        return v <= 0
                   ? 0.0f
                   : static_cast<float>(std::pow(10.0, -soundFontVelocityAttenuation(v) / 200.0));
    case VelocityCurve::Kind::tracked:
        break;
    }
    // amp_veltrack blends the curve with full level: at t % the gain is 1 - t (1 - curve), so 0 %
    // is full level at every velocity; a negative tracking turns it over, 1 - |t| curve, softer
    // the harder the key is struck.
    const double track = std::clamp(static_cast<double>(curve.track), -100.0, 100.0) / 100.0;
    const double shaped = std::clamp(pointsGain(curve.points, v), 0.0, 1.0);
    const double gain = track >= 0 ? 1.0 - track * (1.0 - shaped) : 1.0 + track * shaped;
    return static_cast<float>(gain);
}

} // namespace nusk
