#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <Xvfb.h>

#include <cstring>

namespace
{
bool onlyListing(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    // The window needs a desktop to live on, as in a host.
    if (!nusk::x11::hasDisplay() && !onlyListing(argc, argv))
        nusk::x11::rerunUnderXvfb(argc, argv, "NUSK_EDITOR_TESTS_UNDER_XVFB");

    ::testing::InitGoogleTest(&argc, argv);
    // The test thread is the message thread, as the host's is for a plug-in window.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
