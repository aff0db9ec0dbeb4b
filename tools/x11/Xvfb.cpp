#include "Xvfb.h"

#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace nusk::x11
{

bool hasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

void rerunUnderXvfb(int argc, char** argv, const char* marker)
{
    if (std::getenv(marker) != nullptr)
        return;
    setenv(marker, "1", 1);
    std::vector<char*> command{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                               const_cast<char*>("-s"),
                               const_cast<char*>("-screen 0 1920x1080x24")};
    for (int i = 0; i < argc; ++i)
        command.push_back(argv[i]);
    command.push_back(nullptr);
    execvp(command[0], command.data());
}

} // namespace nusk::x11
