#pragma once

#include "EffectParameters.h"

namespace nusk
{

// The one gate every effect value passes before anything computes with it: a non-finite value
// becomes its effect's default, anything else is clamped to the effect's range. Values already in
// range come back bit for bit. Pure and allocation-free, so it is safe on the audio thread.
EffectValues normaliseEffects(EffectValues values) noexcept;

// Every effect at its default: the values a chain holds before its first update.
EffectValues defaultEffectValues() noexcept;

} // namespace nusk
