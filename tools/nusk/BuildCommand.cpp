#include "BuildCommand.h"

#include "Usage.h"

#include <iostream>
#include <regex>
#include <unistd.h>
#include <vector>

namespace nusk::cli
{

const char* const buildUsage =
    "[options] FOLDER\n"
    "  Checks the instrument FOLDER with the checker, builds it alone in every format (VST3, LV2,\n"
    "  app) in the build tree and prints where each one is. A folder new to the build tree is\n"
    "  added to it (NUSK_MORE_INSTRUMENTS), so only its own code compiles; folders that are gone\n"
    "  leave it, and an earlier import of the same instrument (its name and plug-in code) in\n"
    "  another folder is replaced, with a notice.\n"
    "  --build-dir DIR      the build tree (default: build in the clone's root; configured when "
    "new)\n"
    "  --strict             stop on any problem the checker reports (otherwise only when the "
    "folder\n"
    "                       has no instrument.json or an identity.json that cannot be used)\n"
    "  --install            install it for this user: ~/.vst3, ~/.lv2, the app in\n"
    "                       ~/.local/lib/nusk/<name>/ with a command in ~/.local/bin and a "
    "desktop\n"
    "                       entry; an older install of the same instrument is replaced\n"
    "  --package DIR        write a .deb (VST3 in /usr/lib/vst3, LV2 in /usr/lib/lv2, the app in\n"
    "                       /usr/lib/<package>/ with a command in /usr/bin) and a .tar.gz with the "
    "three\n"
    "                       formats and install.sh/uninstall.sh into DIR\n"
    "  --maintainer \"NAME <ADDRESS>\"\n"
    "                       the .deb's maintainer (default: $DEBFULLNAME <$DEBEMAIL> when both are "
    "set,\n"
    "                       else the family's maker at the instrument's product page host)\n"
    "  -h, --help           this text\n"
    "With --install or --package, a package or command name (the family's and the instrument's "
    "words,\n"
    "or \"packageName\" in identity.json) that another program or package on this system has stops "
    "it\n"
    "before it builds anything.\n"
    "Exit status: 0 when everything asked for was done, 1 when the folder, the build, the install "
    "or\n"
    "the packaging failed (nothing is installed or packaged then), 2 on bad usage.\n";

BuildOptions buildOptions(const BuildArguments& arguments)
{
    BuildOptions options;
    options.folder = fileArgument(arguments.folder);
    options.buildTree = arguments.buildDir ? fileArgument(*arguments.buildDir)
                                           : juce::File{NUSK_SOURCE_ROOT}.getChildFile("build");
    if (arguments.buildDir && arguments.buildDir->empty())
        throw UsageError{"--build-dir needs a folder"};
    if (arguments.package)
    {
        if (arguments.package->empty())
            throw UsageError{"--package needs a folder"};
        options.packageFolder = fileArgument(*arguments.package);
    }
    if (arguments.maintainer)
    {
        static const std::regex nameAndAddress{R"(^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$)"};
        if (!std::regex_match(*arguments.maintainer, nameAndAddress))
            throw UsageError{"--maintainer wants \"Name <address>\", not \"" +
                             juce::String::fromUTF8(arguments.maintainer->c_str()) + "\""};
        options.maintainer = juce::String::fromUTF8(arguments.maintainer->c_str());
    }
    options.strict = arguments.strict;
    options.install = arguments.install;
    return options;
}

int buildInstrument(const BuildOptions& options, const juce::String& program)
{
    const juce::File root{NUSK_SOURCE_ROOT};
    // This very program, which checks the folder: found by its process, as a shell may have started
    // it by a name on PATH or a relative path.
    const auto nusk = juce::File{"/proc/self/exe"}.getLinkedTarget();
    std::vector<std::string> words{
        "bash",
        root.getChildFile("tools/nusk/build-steps.sh").getFullPathName().toStdString(),
        root.getFullPathName().toStdString(),
        options.folder.getFullPathName().toStdString(),
        options.buildTree.getFullPathName().toStdString(),
        options.strict ? "1" : "0",
        options.install ? "1" : "0",
        options.packageFolder ? options.packageFolder->getFullPathName().toStdString() : "",
        options.maintainer.toStdString(),
        nusk.getFullPathName().toStdString()};
    std::vector<char*> command;
    for (auto& word : words)
        command.push_back(word.data());
    command.push_back(nullptr);
    execvp(command[0], command.data());
    std::cerr << program << ": cannot run bash for the build steps\n";
    return failed;
}

} // namespace nusk::cli
