#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The test thread is the host's message thread when a test loads the bundle itself.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
