#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* underXvfb = "NUSK_EDITOR_TESTS_UNDER_XVFB";

bool hasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

bool onlyListing(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    return false;
}

// The window needs a desktop to live on, as in a host; without a display the tests run
// themselves again inside a private Xvfb.
void reexecUnderXvfb(int argc, char** argv)
{
    setenv(underXvfb, "1", 1);
    std::vector<char*> command{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                               const_cast<char*>("-s"),
                               const_cast<char*>("-screen 0 1920x1080x24")};
    for (int i = 0; i < argc; ++i)
        command.push_back(argv[i]);
    command.push_back(nullptr);
    execvp(command[0], command.data());
}
} // namespace

int main(int argc, char** argv)
{
    if (!hasDisplay() && !onlyListing(argc, argv) && std::getenv(underXvfb) == nullptr)
        reexecUnderXvfb(argc, argv);

    ::testing::InitGoogleTest(&argc, argv);
    // The test thread is the message thread, as the host's is for a plug-in window.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
