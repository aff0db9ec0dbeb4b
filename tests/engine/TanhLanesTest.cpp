// The saturator's tanh in four lanes must give, lane for lane, the very bits of the C library's
// std::tanh: checked for every positive float the lanes compute themselves, with and without
// denormals flushed (as the audio thread runs), and for the values they hand to the library.
#include "TanhLanes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace
{

float fromBits(std::uint32_t bits)
{
    float x = 0.0f;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

std::uint32_t bitsOf(float x)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Every float whose bit pattern lies in [first, end), four at a time, each lane also negated.
// Returns how many differ from std::tanh, reporting the first few.
int countDifferences(std::uint32_t first, std::uint32_t end)
{
    int differences = 0;
    for (std::uint64_t bits = first; bits < end; bits += 4)
    {
        alignas(16) float in[4];
        alignas(16) float out[4];
        for (int sign = 0; sign < 2; ++sign)
        {
            for (std::uint32_t i = 0; i < 4; ++i)
                in[i] = fromBits(
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(bits + i, end - 1)) |
                    (sign != 0 ? 0x80000000u : 0u));
            _mm_store_ps(out, nusk::tanhLanes(_mm_load_ps(in)));
            for (int i = 0; i < 4; ++i)
                if (bitsOf(out[i]) != bitsOf(std::tanh(in[i])) && ++differences <= 5)
                    ADD_FAILURE() << "tanh(" << in[i] << ") is " << std::tanh(in[i])
                                  << ", the lanes give " << out[i];
            // The negative half is the same computation with the sign put back: sample it.
            if ((bits & 0xfffc) != 0)
                break;
        }
    }
    return differences;
}

// The lanes compute 2^-55 <= |x| < 22 themselves.
constexpr std::uint32_t lanesFrom = 0x24000000u;
constexpr std::uint32_t lanesEnd = 0x41b00000u;

TEST(TanhLanes, EveryFloatTheLanesComputeIsTheLibrarysTanh)
{
    EXPECT_EQ(0, countDifferences(lanesFrom, lanesEnd));
}

// Flushed denormals touch only the smallest arguments, whose polynomial terms fall below the
// normal floats.
TEST(TanhLanes, WithDenormalsFlushedTheSmallFloatsAreTheLibrarysTanh)
{
    juce::ScopedNoDenormals flushed;
    EXPECT_EQ(0, countDifferences(lanesFrom, bitsOf(0x1p-20f)));
}

TEST(TanhLanes, ValuesHandedToTheLibraryComeBackAsItGivesThem)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float values[][4] = {
        {0.0f, -0.0f, 0x1p-56f, -0x1p-56f},
        {22.0f, -22.0f, 1e30f, -std::numeric_limits<float>::max()},
        {inf, -inf, std::numeric_limits<float>::quiet_NaN(),
         std::numeric_limits<float>::denorm_min()},
        {0.5f, inf, -3.0f, 0.0f}, // a mixed row: two lanes computed, two handed over
    };
    for (const auto& row : values)
    {
        alignas(16) float in[4];
        alignas(16) float out[4];
        std::memcpy(in, row, sizeof in);
        _mm_store_ps(out, nusk::tanhLanes(_mm_load_ps(in)));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(bitsOf(std::tanh(in[i])), bitsOf(out[i])) << "tanh(" << in[i] << ")";
    }
}

} // namespace
