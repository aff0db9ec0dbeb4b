#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <X11Screen.h>

int main(int argc, char** argv)
{
    nuskPrepareX11();
    ::testing::InitGoogleTest(&argc, argv);
    // The test thread is the host's message thread, as in a DAW.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
