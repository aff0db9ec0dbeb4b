// import: turns a sample library (SFZ, Hydrogen drumkit, SoundFont preset, a folder of recordings)
// into an instrument folder, and says what the instrument leaves behind.
#include "plan/RenderedSlots.h"
#include "plan/WholeLibrary.h"
#include "readers/Formats.h"
#include "report/ImportReport.h"
#include "report/KeyMapPlot.h"
#include "write/Texts.h"

#include <Output.h>

#include <juce_events/juce_events.h>

#include <iostream>
#include <optional>

namespace
{

constexpr const char* usage =
    "usage: import [options] SOURCE FOLDER\n"
    "  Makes an instrument folder (identity.json, instrument.json, samples/, the window's texts\n"
    "  and pictures) from a sample library, checks it as the plug-in will load it, and lists\n"
    "  what the source had that the instrument does not keep.\n"
    "  SOURCE  an .sfz file, a Hydrogen drumkit (drumkit.xml or its folder), a SoundFont\n"
    "          (.sf2, .sf3) or a folder of WAV, FLAC, Ogg Vorbis or AIFF recordings\n"
    "  FOLDER  the instrument folder to write (it must not exist, unless --force)\n"
    "  --name NAME          the instrument's name (default: the source's own)\n"
    "  --code CODE          its plug-in code, four ASCII letters or digits (default: from the\n"
    "                       name, unlike the codes of the instruments beside FOLDER)\n"
    "  --velocity V         the velocity layer kept where one is kept, 1-127 (default 80,\n"
    "                       mezzo-forte)\n"
    "  --layers N           velocity layers each root keeps at most, 1-127 (default: a\n"
    "                       keyboard 2, more where every root fits; pads as the slots allow)\n"
    "  --round-robins N     round robins each layer keeps at most, 1-100 (default: a keyboard\n"
    "                       only where every root and layer fits; pads as the slots allow)\n"
    "  --whole-library      keep every recording the library sounds at rest, on its own keys\n"
    "                       and velocities, many per slot (\"recordings\" in instrument.json)\n"
    "  --library DIR        SFZ: the library's top folder, which sample paths may not leave\n"
    "                       (default: the SFZ file's own folder)\n"
    "  --preset BANK:PROG   SoundFont: the preset to render (default 0:0)\n"
    "  --roots N,N,...      SoundFont: the notes to render (default: the preset's own roots)\n"
    "  --rate HZ            SoundFont: the rate the notes are rendered at (default 48000)\n"
    "  --peak DB            one gain for every recording so the loudest peaks at DB dBFS\n"
    "                       (default: the source's own levels)\n"
    "  Levels: where a 4-note chord (pads: the 4 loudest struck together) at velocity 127 would\n"
    "  clip, every slot's gain is lowered by one amount, leaving 1 dB of headroom.\n"
    "  --language ROUTE     the window's first language: es, en or ar (default en)\n"
    "  --plot FILE.png      also draw the key map a musician will play\n"
    "  --json               print the report as one JSON object (progress goes to stderr)\n"
    "  --force              replace FOLDER if it exists\n"
    "  Exit status: 0 when the folder is written and the checker finds nothing, 1 when the\n"
    "  source cannot be imported (nothing is written) or the checker finds a problem, 2 on bad\n"
    "  usage.\n";

constexpr int clean = 0;
constexpr int failed = 1;
constexpr int badUsage = 2;

int fail(const juce::String& message)
{
    std::cerr << "import: " << message << "\n" << usage;
    return badUsage;
}

juce::File fileArgument(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// The identity's own rules: not empty, and no slash, backslash, quote or control character.
bool usableName(const juce::String& name)
{
    if (name.trim().isEmpty())
        return false;
    for (auto c : name)
        if (c < 32 || c == 127 || c == '/' || c == '\\' || c == '"')
            return false;
    return true;
}

juce::String cleanedName(const juce::String& name)
{
    juce::String cleaned;
    for (auto c : name)
        cleaned += (c < 32 || c == 127 || c == '/' || c == '\\' || c == '"')
                       ? juce::String(" ")
                       : juce::String::charToString(c);
    cleaned = cleaned.replace("_", " ").trim();
    while (cleaned.contains("  "))
        cleaned = cleaned.replace("  ", " ");
    return cleaned.isEmpty() ? juce::String("Imported Instrument")
                             : cleaned.substring(0, 64).trim();
}

bool isPluginCode(const juce::String& code)
{
    return code.length() == 4 &&
           code.containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
}

std::optional<std::vector<int>> parseRoots(const juce::String& text)
{
    std::vector<int> roots;
    juce::StringArray items;
    items.addTokens(text, ",", "");
    for (const auto& item : items)
    {
        if (!item.trim().containsOnly("0123456789") || item.trim().isEmpty())
            return std::nullopt;
        const int note = item.trim().getIntValue();
        if (note > 127)
            return std::nullopt;
        roots.push_back(note);
    }
    if (roots.empty())
        return std::nullopt;
    return roots;
}

} // namespace

int main(int argc, char** argv)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));

    juce::StringArray paths;
    juce::String name, code, language = "en";
    int velocity = nusk::import::defaultVelocity;
    int layers = 0, roundRobins = 0; // the defaults for the kind of instrument
    std::optional<juce::File> libraryRoot, plot;
    nusk::import::SoundFontOptions soundFont;
    std::optional<double> peak;
    bool json = false, force = false, wholeLibrary = false, presetGiven = false, rateGiven = false;
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const auto value = [&]() -> std::optional<juce::String>
        {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments[++i];
        };
        if (argument == "--help" || argument == "-h")
        {
            std::cout << usage;
            return clean;
        }
        if (argument == "--json")
            json = true;
        else if (argument == "--force")
            force = true;
        else if (argument == "--whole-library")
            wholeLibrary = true;
        else if (argument == "--name" || argument == "--code" || argument == "--velocity" ||
                 argument == "--layers" || argument == "--round-robins" ||
                 argument == "--library" || argument == "--preset" || argument == "--roots" ||
                 argument == "--language" || argument == "--plot" || argument == "--rate" ||
                 argument == "--peak")
        {
            const auto given = value();
            if (!given.has_value())
                return fail(argument + " needs a value");
            if (argument == "--name")
            {
                if (!usableName(*given))
                    return fail("--name must not be empty nor hold / \\ \" or control characters");
                name = given->trim();
            }
            else if (argument == "--code")
            {
                if (!isPluginCode(*given))
                    return fail("--code must be four ASCII letters or digits: \"" + *given + "\"");
                code = *given;
            }
            else if (argument == "--velocity")
            {
                velocity = given->getIntValue();
                if (!given->containsOnly("0123456789") || velocity < 1 || velocity > 127)
                    return fail("--velocity must be a number from 1 to 127");
            }
            else if (argument == "--layers" || argument == "--round-robins")
            {
                const int limit = argument == "--layers" ? 127 : 100;
                const int count = given->getIntValue();
                if (!given->containsOnly("0123456789") || count < 1 || count > limit)
                    return fail(argument + " must be a number from 1 to " + juce::String(limit));
                (argument == "--layers" ? layers : roundRobins) = count;
            }
            else if (argument == "--library")
                libraryRoot = fileArgument(*given);
            else if (argument == "--preset")
            {
                const auto bank = given->upToFirstOccurrenceOf(":", false, false);
                const auto program = given->fromFirstOccurrenceOf(":", false, false);
                if (!given->contains(":") || !bank.containsOnly("0123456789") ||
                    !program.containsOnly("0123456789") || bank.isEmpty() || program.isEmpty() ||
                    program.getIntValue() > 127 || bank.getIntValue() > 16383)
                    return fail("--preset must be BANK:PROGRAM, e.g. 0:0");
                soundFont.bank = bank.getIntValue();
                soundFont.program = program.getIntValue();
                presetGiven = true;
            }
            else if (argument == "--roots")
            {
                const auto roots = parseRoots(*given);
                if (!roots.has_value())
                    return fail("--roots must be MIDI notes 0-127 separated by commas");
                soundFont.roots = *roots;
            }
            else if (argument == "--rate")
            {
                soundFont.sampleRate = given->getDoubleValue();
                if (!given->containsOnly("0123456789") || soundFont.sampleRate < 8000 ||
                    soundFont.sampleRate > 192000)
                    return fail("--rate must be a rate from 8000 to 192000");
                rateGiven = true;
            }
            else if (argument == "--peak")
            {
                peak = given->getDoubleValue();
                if (!given->containsOnly("-0123456789.") || *peak > 0 || *peak < -60)
                    return fail("--peak must be a level from -60 to 0 dBFS");
            }
            else if (argument == "--language")
            {
                if (!nusk::import::textLanguages().contains(*given))
                    return fail("--language must be one of " +
                                nusk::import::textLanguages().joinIntoString(", "));
                language = *given;
            }
            else
                plot = fileArgument(*given);
        }
        else if (argument.startsWith("-"))
            return fail("unknown option " + argument);
        else
            paths.add(argument);
    }
    if (paths.size() != 2)
        return fail(paths.size() < 2
                        ? "a SOURCE and a FOLDER are needed"
                        : "one SOURCE and one FOLDER: " + paths[2] + " is one too many");
    const auto source = fileArgument(paths[0]);
    const auto target = fileArgument(paths[1]);
    if (!source.exists())
        return fail(source.getFullPathName() + " does not exist");
    const auto* format = nusk::import::formatOf(source);
    if (format == nullptr)
        return fail(source.getFullPathName() +
                    " is not an .sfz, .sf2, .sf3, drumkit.xml or a folder of recordings");
    if ((presetGiven || rateGiven || !soundFont.roots.empty()) && !format->takesSoundFont)
        return fail("--preset, --roots and --rate are for SoundFonts");
    if (libraryRoot.has_value() && !format->takesLibraryRoot)
        return fail("--library is for SFZ files");
    if (target.exists() && !force)
        return fail(target.getFullPathName() + " already exists (--force replaces it)");
    if (target == source || source.isAChildOf(target))
        return fail("FOLDER must not hold the source");

    // Fonts for the pictures and the plot live in a framework singleton that this cleans up again.
    juce::ScopedJuceInitialiser_GUI framework;
    const auto progress = [](const juce::String& line) { std::cerr << line << std::endl; };
    soundFont.velocity = velocity;
    soundFont.wholeLibrary = wholeLibrary;
    soundFont.progress = progress;
    try
    {
        const nusk::import::ReadOptions reading{libraryRoot, soundFont, progress};
        auto library = format->read(source, reading);
        // The many-recording form is asked for until every player of the family reads it.
        auto plan = wholeLibrary
                        ? nusk::import::planWholeLibrary(library, {velocity, layers, roundRobins})
                        : nusk::import::planInstrument(library, {velocity, layers, roundRobins});
        if (format->renderPlanned != nullptr)
            nusk::import::renderPlannedSlots(
                plan, [&](const std::vector<nusk::import::Region*>& regions)
                { format->renderPlanned(source, reading, library, regions); });

        nusk::import::WriteOptions options;
        options.name = name.isNotEmpty() ? name
                                         : cleanedName(library.name.isNotEmpty()
                                                           ? library.name
                                                           : source.getFileNameWithoutExtension());
        options.pluginCode = code.isNotEmpty()
                                 ? code
                                 : nusk::import::derivePluginCode(
                                       options.name, nusk::import::takenPluginCodes(target));
        options.language = language;
        options.replace = force;
        options.peakDb = peak;
        options.progress = progress;
        const auto written = nusk::import::writeInstrument(library, plan, target, options);
        const auto report = nusk::check::checkInstrument(target);

        juce::String plotted;
        if (plot.has_value())
        {
            if (!nusk::import::writeKeyMap(written.plan, options.name, *plot))
                std::cerr << "import: cannot write " << plot->getFullPathName() << "\n";
            else
                plotted = plot->getFullPathName();
        }

        const nusk::import::Imported imported{library, written.plan, written, options, report};
        if (json)
            std::cout << juce::JSON::toString(nusk::import::importJson(imported, plotted)) << "\n";
        else
        {
            nusk::import::printImport(imported, std::cout);
            if (plotted.isNotEmpty())
                std::cout << "Key map: " << plotted << "\n";
        }
        return report.problemCount() == 0 ? clean : failed;
    }
    catch (const nusk::import::SourceError& error)
    {
        // A folder's places are named from inside it, a file's from beside it.
        const auto base = source.isDirectory() ? source : source.getParentDirectory();
        std::cerr << "import: " << error.place.text(base) << ": " << error.message << "\n";
        return failed;
    }
    catch (const std::exception& error)
    {
        std::cerr << "import: " << error.what() << "\n";
        return failed;
    }
}
