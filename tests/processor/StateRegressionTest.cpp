// Every kept fuzzing input (seeds and any input that once crashed) through the state door again.
#include "CorpusReplay.h"
#include "InProcess.h"
#include "StateDoor.h"

#include <gtest/gtest.h>

using namespace nusk::test;

TEST(StateDoor, KeptInputsPassAndLeaveAWholeState)
{
    writeLevelInstrument({0.5f, 0.25f});
    auto processor = makeProcessor();
    ASSERT_NE(nullptr, processor);

    const auto passThrough = [&](const std::uint8_t* data, std::size_t size)
    { nusk::fuzz::passThroughStateDoor(*processor, data, size); };
    replayKeptInputs(NUSK_STATE_CORPUS, passThrough,
                     [&]
                     {
                         juce::MemoryBlock saved;
                         processor->getStateInformation(saved);
                         const auto xml = juce::AudioProcessor::getXmlFromBinary(
                             saved.getData(), static_cast<int>(saved.getSize()));
                         ASSERT_NE(nullptr, xml);
                         EXPECT_TRUE(xml->hasTagName("VorrelNusk"));
                         for (const char* id : {"0_gain", "1_note", "sample", "tone", "gain"})
                             EXPECT_NE(nullptr, xml->getChildByAttribute("id", id)) << id;
                         for (auto* parameter : processor->getParameters())
                             EXPECT_TRUE(std::isfinite(parameter->getValue()))
                                 << parameter->getName(64);
                     });
}
