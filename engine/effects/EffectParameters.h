#pragma once

#include "Limits.h"

#include <array>
#include <cstddef>

namespace nusk
{

// One host-visible effect control. The table's order is the order of the effect array that
// the block loop, the value mapping, the effects chain and the tail query share.
struct EffectParameter
{
    const char* id;
    const char* name;
    const char* copyKey;
    float minimum;
    float maximum;
    float defaultValue;
};

using EffectValues = std::array<float, effectCount>;

extern const std::array<EffectParameter, effectCount> effectParameters;

// Places in the effect array, named for readability where one effect is used on its own.
namespace effect
{
enum : std::size_t
{
    tone,
    vowel,
    voice,
    glide,
    vibrato,
    attack,
    release,
    drive,
    echo,
    time,
    feedback,
    space,
    gain
};
} // namespace effect

// The older name of those places, which the tests still use. A slot is a place in the instrument.
namespace slot = effect;

} // namespace nusk
