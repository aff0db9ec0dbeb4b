#pragma once

#include "Limits.h"

#include <array>
#include <cstddef>

namespace nusk
{

// One host-visible effect control. The table's order is the slot order of the effect array that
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

// Slot indices into the effect array, named for readability where a slot is used on its own.
namespace slot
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
}

} // namespace nusk
