#pragma once

#include <random>
#include <vector>

namespace nusk::test
{

// The random source of a session of notes and moves, and the notes it holds down.
struct Session
{
    explicit Session(unsigned seed) : random(seed) {}

    std::mt19937 random;
    std::vector<int> held;

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    float unit() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(random); }

    // A normalised parameter value: either end, or anything between.
    float parameterValue()
    {
        switch (uniform(0, 4))
        {
        case 0:
            return 0.0f;
        case 1:
            return 1.0f;
        default:
            return unit();
        }
    }
};

// The effect parameters' IDs.
inline constexpr const char* effectIds[] = {"tone",     "vowel",   "voice", "glide", "vibrato",
                                            "attack",   "release", "drive", "echo",  "time",
                                            "feedback", "space",   "gain"};

} // namespace nusk::test
