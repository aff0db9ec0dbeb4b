// The saturator's tanh in lanes must give, lane for lane, the very bits of the C library's
// std::tanh: checked in each form this processor runs for every positive float the lanes compute
// themselves, with and without denormals flushed (as the audio thread runs), and for the values
// they hand to the library.
#include "Saturator.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

using TanhOver = void (*)(const float*, float*, int) noexcept;

struct Form
{
    const char* name;
    TanhOver tanhOver;
};

std::vector<Form> formsHere()
{
    std::vector<Form> forms{{"four lanes", nusk::tanhFourLanes}};
    if (nusk::eightLanesAvailable())
        forms.push_back({"eight lanes", nusk::tanhEightLanes});
    return forms;
}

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

// Every float whose bit pattern lies in [first, end), and a sample of their negatives, in runs of
// 4096. Returns how many differ from std::tanh, reporting the first few.
int countDifferences(const Form& form, std::uint32_t first, std::uint32_t end)
{
    constexpr std::uint32_t run = 4096;
    std::vector<float> in(run), out(run);
    int differences = 0;
    for (std::uint64_t start = first; start < end; start += run)
    {
        const bool negative = (start / run) % 64 == 0;
        for (std::uint32_t i = 0; i < run; ++i)
            in[i] =
                fromBits(static_cast<std::uint32_t>(std::min<std::uint64_t>(start + i, end - 1)) |
                         (negative ? 0x80000000u : 0u));
        form.tanhOver(in.data(), out.data(), static_cast<int>(run));
        for (std::uint32_t i = 0; i < run; ++i)
            if (bitsOf(out[i]) != bitsOf(std::tanh(in[i])) && ++differences <= 5)
                ADD_FAILURE() << form.name << ": tanh(" << in[i] << ") is " << std::tanh(in[i])
                              << ", the lanes give " << out[i];
    }
    return differences;
}

// The lanes compute 2^-55 <= |x| < 22 themselves.
constexpr std::uint32_t lanesFrom = 0x24000000u;
constexpr std::uint32_t lanesEnd = 0x41b00000u;

TEST(TanhLanes, EveryFloatTheLanesComputeIsTheLibrarysTanh)
{
    for (const auto& form : formsHere())
        EXPECT_EQ(0, countDifferences(form, lanesFrom, lanesEnd)) << form.name;
}

// Flushed denormals touch only the smallest arguments, whose polynomial terms fall below the
// normal floats.
TEST(TanhLanes, WithDenormalsFlushedTheSmallFloatsAreTheLibrarysTanh)
{
    juce::ScopedNoDenormals flushed;
    for (const auto& form : formsHere())
        EXPECT_EQ(0, countDifferences(form, lanesFrom, bitsOf(0x1p-20f))) << form.name;
}

TEST(TanhLanes, ValuesHandedToTheLibraryComeBackAsItGivesThem)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Mixed with values the lanes compute, so both kinds meet in one register.
    const float values[] = {0.0f,
                            -0.0f,
                            0x1p-56f,
                            -0x1p-56f,
                            22.0f,
                            -22.0f,
                            1e30f,
                            -std::numeric_limits<float>::max(),
                            inf,
                            -inf,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min(),
                            0.5f,
                            inf,
                            -3.0f,
                            0.0f};
    constexpr int count = sizeof values / sizeof values[0];
    for (const auto& form : formsHere())
    {
        float out[count];
        form.tanhOver(values, out, count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(bitsOf(std::tanh(values[i])), bitsOf(out[i]))
                << form.name << ": tanh(" << values[i] << ")";
    }
}

} // namespace
