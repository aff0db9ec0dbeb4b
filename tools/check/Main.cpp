// check: tells an instrument maker what the plug-in will do with their Resources folder.
#include "Check.h"
#include "Output.h"
#include "Plot.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <optional>

namespace
{

constexpr const char* usage =
    "usage: check [--json] [--plot DIR] PATH\n"
    "  Loads an instrument as the plug-in does and reports, slot by slot, which recordings load\n"
    "  and which are rejected and why, and every manifest value, text or picture that the\n"
    "  plug-in will ignore, change or leave empty.\n"
    "  PATH        the instrument's Resources folder, or a built .vst3 bundle\n"
    "  --json      print the report as one JSON object\n"
    "  --plot DIR  also draw one PNG per loaded recording into DIR (003.png for slot 3)\n"
    "  Exit status: 0 when everything loads as written, 1 when something will be ignored or\n"
    "  rejected, 2 on bad usage or when the plots cannot be written.\n";

constexpr int clean = 0;
constexpr int problems = 1;
constexpr int badUsage = 2;

int fail(const juce::String& message)
{
    std::cerr << "check: " << message << "\n" << usage;
    return badUsage;
}

// Relative paths are taken from the current folder, as a shell user expects.
juce::File fileArgument(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

} // namespace

int main(int argc, char** argv)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));

    bool json = false;
    std::optional<juce::File> plotFolder;
    std::optional<juce::File> path;
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        if (argument == "--help" || argument == "-h")
        {
            std::cout << usage;
            return clean;
        }
        if (argument == "--json")
            json = true;
        else if (argument == "--plot")
        {
            if (i + 1 >= arguments.size())
                return fail("--plot needs a folder");
            plotFolder = fileArgument(arguments[++i]);
        }
        else if (argument.startsWith("-"))
            return fail("unknown option " + argument);
        else if (path.has_value())
            return fail("one instrument at a time: " + argument + " is one too many");
        else
            path = fileArgument(argument);
    }
    if (!path.has_value())
        return fail("no instrument given");
    if (!path->isDirectory())
        return fail(path->getFullPathName() + " is not a folder");

    // Fonts for the plots live in a framework singleton that this cleans up again.
    juce::ScopedJuceInitialiser_GUI framework;
    const auto resources = nusk::check::resourcesFolder(*path);
    const auto report = nusk::check::checkInstrument(resources, resources == *path);

    juce::StringArray plots;
    if (plotFolder.has_value())
    {
        juce::String error;
        plots = nusk::check::writePlots(report, *plotFolder, error);
        if (error.isNotEmpty())
        {
            std::cerr << "check: " << error << "\n";
            return badUsage;
        }
    }

    if (json)
        std::cout << juce::JSON::toString(nusk::check::reportJson(report, plots)) << "\n";
    else
        nusk::check::printReport(report, plots, std::cout);
    return report.problemCount() == 0 ? clean : problems;
}
