#include "EffectParameters.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

// Hosts, saved projects and the editor all key on these: a changed row breaks every one of them.
TEST(EffectParameters, TableMatchesTheHostContract)
{
    struct Row
    {
        const char* id;
        const char* name;
        const char* copyKey;
        float minimum, maximum, defaultValue;
    };
    const Row expected[] = {
        {"tone", "Tone", "tone", 0, 1, 1},
        {"vowel", "Vowel", "vowel", 0, 1, 0.45f},
        {"voice", "Character", "voice", 0, 1, 0.5f},
        {"glide", "Glide", "glide", 0, 2, 0},
        {"vibrato", "Vibrato", "vibrato", 0, 1, 0},
        {"attack", "Attack", "attack", 0, 1, 0},
        {"release", "Release", "release", 0, 3, 0},
        {"drive", "Saturation", "drive", 0, 1, 0},
        {"echo", "Echo", "echo", 0, 1, 0},
        {"time", "Echo time", "fxTime", 0.02f, 1.5f, 0.233f},
        {"feedback", "Feedback", "feedback", 0, 0.85f, 0.36f},
        {"space", "Space", "space", 0, 1, 0},
        {"gain", "Output gain", "fxGain", 0, 1, 1},
    };
    ASSERT_EQ(std::size(expected), nusk::effectParameters.size());
    for (std::size_t i = 0; i < nusk::effectParameters.size(); ++i)
    {
        const auto& p = nusk::effectParameters[i];
        SCOPED_TRACE("slot " + std::to_string(i));
        EXPECT_STREQ(expected[i].id, p.id);
        EXPECT_STREQ(expected[i].name, p.name);
        EXPECT_STREQ(expected[i].copyKey, p.copyKey);
        EXPECT_EQ(expected[i].minimum, p.minimum);
        EXPECT_EQ(expected[i].maximum, p.maximum);
        EXPECT_EQ(expected[i].defaultValue, p.defaultValue);
        EXPECT_LE(p.minimum, p.defaultValue);
        EXPECT_GE(p.maximum, p.defaultValue);
    }
}
