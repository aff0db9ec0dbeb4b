#include "CheckCommand.h"

#include "Usage.h"

#include <Check.h>
#include <Output.h>
#include <Plot.h>

#include <juce_events/juce_events.h>

#include <ostream>

namespace nusk::cli
{

const char* const checkUsage =
    "[--json] [--plot DIR] PATH\n"
    "  Loads an instrument as the plug-in does and reports, slot by slot, which recordings load\n"
    "  and which are rejected and why, and every manifest value, text or picture that the\n"
    "  plug-in will ignore, change or leave empty.\n"
    "  PATH        the instrument's Resources folder, or a built .vst3 bundle\n"
    "  --json      print the report as one JSON object\n"
    "  --plot DIR  also draw one PNG per loaded recording into DIR (003.png for slot 3)\n"
    "  -h, --help  this text\n"
    "  Exit status: 0 when everything loads as written, 1 when something will be ignored or\n"
    "  rejected, 2 on bad usage or when the plots cannot be written.\n";

void checkArguments(const CheckOptions& options)
{
    if (!options.instrument.isDirectory())
        throw UsageError{options.instrument.getFullPathName() + " is not a folder"};
}

int checkInstrument(const CheckOptions& options, const juce::String& program, std::ostream& out,
                    std::ostream& err)
{
    // Fonts for the plots live in a framework singleton that this cleans up again.
    juce::ScopedJuceInitialiser_GUI framework;
    const auto resources = check::resourcesFolder(options.instrument);
    const auto report = check::checkInstrument(resources, resources == options.instrument);

    juce::StringArray plots;
    if (options.plotFolder.has_value())
    {
        juce::String error;
        plots = check::writePlots(report, *options.plotFolder, error);
        if (error.isNotEmpty())
        {
            err << program << ": " << error << "\n";
            return badUsage;
        }
    }

    if (options.json)
        out << juce::JSON::toString(check::reportJson(report, plots)) << "\n";
    else
        check::printReport(report, plots, out);
    return report.problemCount() == 0 ? done : failed;
}

} // namespace nusk::cli
