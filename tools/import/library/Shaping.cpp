#include "library/Shaping.h"

#include <algorithm>
#include <cmath>

namespace nusk::import
{

double curveAt(const CurveTable& curves, int curve, double value)
{
    const auto at = std::clamp(value, 0.0, 127.0);
    if (const auto found = curves.find(curve); found != curves.end() && found->second.size() == 128)
    {
        const auto& points = found->second;
        const auto below = static_cast<std::size_t>(std::floor(at));
        const auto above = std::min<std::size_t>(127, below + 1);
        const auto t = at - static_cast<double>(below);
        return points[below] + (points[above] - points[below]) * t;
    }
    if (curve == 1)
        return 2.0 * at / 127.0 - 1.0;
    return at / 127.0;
}

double VelocityCurve::gainAt(int velocity) const
{
    const auto v = std::clamp(velocity, 1, 127);
    const auto fraction = v / 127.0;
    switch (kind)
    {
    case Kind::linear:
        return fraction;
    case Kind::squared:
        return fraction * fraction;
    case Kind::soundFont:
    {
        // 960 cB over the concave curve of SoundFont 2.01: attenuation 200/96 * log10(127^2/v^2)
        // in centibels, as the format's default velocity modulator gives it.
        const auto centibels = std::min(960.0, 400.0 * std::log10(127.0 / v));
        return std::pow(10.0, -centibels / 200.0);
    }
    case Kind::tracked:
        break;
    }
    double shaped = fraction * fraction;
    if (!points.empty())
    {
        // Straight lines between the points; before the first and after the last, the curve runs
        // from velocity 0 at 0 and to 127 at 1 as the format's ends are.
        std::vector<std::pair<int, double>> all;
        if (points.front().first > 0)
            all.emplace_back(0, 0.0);
        all.insert(all.end(), points.begin(), points.end());
        if (points.back().first < 127)
            all.emplace_back(127, 1.0);
        for (std::size_t i = 1; i < all.size(); ++i)
            if (v <= all[i].first)
            {
                const auto& [x0, y0] = all[i - 1];
                const auto& [x1, y1] = all[i];
                shaped = x1 == x0 ? y1 : y0 + (y1 - y0) * (v - x0) / double(x1 - x0);
                break;
            }
    }
    // amp_veltrack scales how far the level falls from full with velocity; negative inverts it,
    // loudest at the softest velocity.
    const auto t = std::abs(track) / 100.0;
    return track >= 0 ? 1.0 - t * (1.0 - shaped) : t * (1.0 - shaped);
}

} // namespace nusk::import
