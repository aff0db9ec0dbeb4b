#include "NormaliseEffects.h"

#include <cmath>

namespace nusk
{

EffectValues normaliseEffects(EffectValues values) noexcept
{
    for (std::size_t i = 0; i < effectCount; ++i)
    {
        const auto& parameter = effectParameters[i];
        auto& value = values[i];

        // The default wins even for +infinity: a broken host value is not a request for the
        // maximum.
        if (!std::isfinite(value))
            value = parameter.defaultValue;
        else if (value > parameter.maximum)
            value = parameter.maximum;
        else if (value < parameter.minimum)
            value = parameter.minimum;
    }
    return values;
}

EffectValues defaultEffectValues() noexcept
{
    EffectValues values{};
    for (std::size_t i = 0; i < effectCount; ++i)
        values[i] = effectParameters[i].defaultValue;
    return values;
}

} // namespace nusk
