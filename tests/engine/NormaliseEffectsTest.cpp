#include "NormaliseEffects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace
{

using nusk::slot::feedback;
using nusk::slot::gain;
using nusk::slot::glide;
using nusk::slot::release;
using nusk::slot::time;
using nusk::slot::tone;
using nusk::slot::vibrato;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

std::uint32_t bits(float value)
{
    std::uint32_t result;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

// An in-range array whose slots all differ from their defaults and bounds, so a value that leaks
// from one slot into another, or a slot reset by mistake, shows.
nusk::EffectValues inRange()
{
    return {0.3f, 0.6f, 0.7f, 1.2f, 0.4f, 0.1f, 2.5f, 0.2f, 0.9f, 0.8f, 0.5f, 0.35f, 0.75f};
}

TEST(NormaliseEffects, RepairsOneSlotAndLeavesTheOthersBitForBit)
{
    struct Row
    {
        std::size_t slot;
        float input;
        float expected;
    };
    const Row rows[] = {
        {time, nan, 0.233f},    // non-finite: the default
        {feedback, inf, 0.36f}, // the default even for +infinity, not the maximum
        {gain, -inf, 1.0f},
        {tone, -nan, 1.0f},
        {time, 0.0f, 0.02f}, // clamped
        {time, 2.0f, 1.5f},
        {feedback, 1.0f, 0.85f},
        {glide, 2.5f, 2.0f},
        {release, 3.5f, 3.0f},
        {release, -1.0f, 0.0f},
        {gain, std::numeric_limits<float>::max(), 1.0f},
        {vibrato, -std::numeric_limits<float>::denorm_min(), 0.0f},
        {time, 0.02f, 0.02f}, // exactly on a bound: unchanged
        {feedback, 0.85f, 0.85f},
        {release, 0.0f, 0.0f},
        {glide, 2.0f, 2.0f},
        {vibrato, -0.0f, -0.0f}, // not less than 0, so it stays -0.0
        {time, 0.0200001f, 0.0200001f},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE("slot " + std::to_string(row.slot) + " input " + std::to_string(row.input));
        auto input = inRange();
        input[row.slot] = row.input;
        const auto output = nusk::normaliseEffects(input);
        for (std::size_t i = 0; i < nusk::effectCount; ++i)
        {
            const float expected = i == row.slot ? row.expected : inRange()[i];
            EXPECT_EQ(bits(expected), bits(output[i])) << "in slot " << i;
        }
    }
}

TEST(NormaliseEffects, EveryNonFiniteSlotTakesItsOwnDefault)
{
    for (const float bad : {nan, inf, -inf})
    {
        nusk::EffectValues input;
        input.fill(bad);
        const auto output = nusk::normaliseEffects(input);
        for (std::size_t i = 0; i < nusk::effectCount; ++i)
            EXPECT_EQ(bits(nusk::effectParameters[i].defaultValue), bits(output[i]))
                << "slot " << i << " from " << bad;
    }
}

} // namespace
