#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <X11Screen.h>

#include <csignal>

int main(int argc, char** argv)
{
    // Each case loads and unloads the plug-in's module, whose own copy of the framework wakes its
    // message queue through a socket: a write that races the queue's teardown must fail with
    // EPIPE, not end the whole test run with SIGPIPE (seen once under AddressSanitizer).
    std::signal(SIGPIPE, SIG_IGN);
    nuskPrepareX11();
    ::testing::InitGoogleTest(&argc, argv);
    // The test thread is the host's message thread, as in a DAW.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
