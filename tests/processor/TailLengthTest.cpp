// The tail as the processor computes it, exactly, including raw values no host can send.
#include "InProcess.h"

#include <gtest/gtest.h>

using namespace nusk::test;

TEST(TailLength, SampleChoiceRoundsHalvesToEven)
{
    writeLevelInstrument({0.5f, 0.25f}); // 0.1 s each, roots 60 and 61, keyboard
    auto processor = makeProcessor();
    ASSERT_NE(nullptr, processor);
    processor->parameters.getParameter("release")->setValueNotifyingHost(1.0f); // 3 s

    struct Case
    {
        float choice;
        double expected;
    };
    // 0.5 is the key map: slot 0 answers from key 0, 60 semitones down.
    const Case cases[] = {
        {0.5f, 0.1 * std::exp2(60.0 / 12.0)}, {1.5f, 0.1}, {2.5f, 0.1}, {1.0f, 0.1}};
    for (const auto& c : cases)
    {
        processor->sampleChoice->store(c.choice);
        EXPECT_DOUBLE_EQ(c.expected, processor->getTailLengthSeconds()) << c.choice;
    }

    processor->sampleChoice->store(1.0f);
    processor->effectValues[6]->store(std::nanf(""));
    EXPECT_DOUBLE_EQ(0.005,
                     processor->getTailLengthSeconds()); // a NaN release counts as the shortest
}
