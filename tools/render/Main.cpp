#include "Render.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>
#include <unistd.h>
#include <vector>

extern "C" void nuskPrepareX11(void);

namespace
{
constexpr const char* underXvfb = "NUSK_RENDER_UNDER_XVFB";

bool hasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// A snapshot needs an X server; without one the tool runs itself again inside a private Xvfb.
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
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));

    if (nusk::render::wantsSnapshot(arguments) && !hasDisplay())
    {
        if (std::getenv(underXvfb) == nullptr)
            reexecUnderXvfb(argc, argv);
        std::cerr << "render: --snapshot needs an X display or xvfb-run (package xvfb)\n";
        return 1;
    }

    if (hasDisplay())
        nuskPrepareX11();
    // This thread is the host's message thread, as in a DAW.
    juce::ScopedJuceInitialiser_GUI juce;
    return nusk::render::run(arguments, std::cout, std::cerr);
}
