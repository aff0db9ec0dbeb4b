#include "ImportCommand.h"

#include "Usage.h"

#include <plan/Plan.h>
#include <plan/RenderedSlots.h>
#include <plan/WholeLibrary.h>
#include <readers/Formats.h>
#include <report/ImportReport.h>
#include <report/KeyMapPlot.h>
#include <write/Texts.h>
#include <write/Writer.h>

#include <Output.h>

#include <juce_events/juce_events.h>

#include <ostream>

namespace nusk::cli
{

const char* const importUsage =
    "[options] SOURCE FOLDER\n"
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
    "  --one-per-slot       one recording per slot, as instruments were before slots held many\n"
    "                       (default: every recording the library sounds at rest, on its own\n"
    "                       keys and velocities, many per slot: \"recordings\" in\n"
    "                       instrument.json)\n"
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
    "  -h, --help           this text\n"
    "  Exit status: 0 when the folder is written and the checker finds nothing, 1 when the\n"
    "  source cannot be imported (nothing is written) or the checker finds a problem, 2 on bad\n"
    "  usage.\n";

namespace
{

// The identity's own rules: not empty, and no slash, backslash, quote or control character.
bool isNameCharacter(juce::juce_wchar c)
{
    return !(c < 32 || c == 127 || c == '/' || c == '\\' || c == '"');
}

bool usableName(const juce::String& name)
{
    if (name.trim().isEmpty())
        return false;
    for (auto c : name)
        if (!isNameCharacter(c))
            return false;
    return true;
}

juce::String cleanedName(const juce::String& name)
{
    juce::String cleaned;
    for (auto c : name)
        cleaned += isNameCharacter(c) ? juce::String::charToString(c) : juce::String(" ");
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

juce::String text(const std::string& value)
{
    return juce::String::fromUTF8(value.c_str());
}

// A count from 1 to `highest`, digits only.
int countOption(const char* name, const std::string& given, int highest)
{
    const auto value = text(given);
    const int count = value.getIntValue();
    if (!value.containsOnly("0123456789") || value.isEmpty() || count < 1 || count > highest)
        throw UsageError{juce::String(name) + " must be a number from 1 to " +
                         juce::String(highest)};
    return count;
}

std::pair<int, int> presetOption(const juce::String& given)
{
    const auto bank = given.upToFirstOccurrenceOf(":", false, false);
    const auto program = given.fromFirstOccurrenceOf(":", false, false);
    if (!given.contains(":") || !bank.containsOnly("0123456789") ||
        !program.containsOnly("0123456789") || bank.isEmpty() || program.isEmpty() ||
        program.getIntValue() > 127 || bank.getIntValue() > 16383)
        throw UsageError{"--preset must be BANK:PROGRAM, e.g. 0:0"};
    return {bank.getIntValue(), program.getIntValue()};
}

std::vector<int> rootsOption(const juce::String& given)
{
    std::vector<int> roots;
    juce::StringArray items;
    items.addTokens(given, ",", "");
    for (const auto& item : items)
    {
        const auto note = item.trim();
        if (!note.containsOnly("0123456789") || note.isEmpty() || note.getIntValue() > 127)
            throw UsageError{"--roots must be MIDI notes 0-127 separated by commas"};
        roots.push_back(note.getIntValue());
    }
    if (roots.empty())
        throw UsageError{"--roots must be MIDI notes 0-127 separated by commas"};
    return roots;
}

void readIdentityOptions(const ImportArguments& arguments, ImportOptions& options)
{
    if (arguments.name)
    {
        if (!usableName(text(*arguments.name)))
            throw UsageError{"--name must not be empty nor hold / \\ \" or control characters"};
        options.name = text(*arguments.name).trim();
    }
    if (arguments.code)
    {
        if (!isPluginCode(text(*arguments.code)))
            throw UsageError{"--code must be four ASCII letters or digits: \"" +
                             text(*arguments.code) + "\""};
        options.code = text(*arguments.code);
    }
    if (arguments.language)
    {
        if (!import::textLanguages().contains(text(*arguments.language)))
            throw UsageError{"--language must be one of " +
                             import::textLanguages().joinIntoString(", ")};
        options.language = text(*arguments.language);
    }
}

void readPlanOptions(const ImportArguments& arguments, ImportOptions& options)
{
    if (arguments.velocity)
    {
        const auto value = text(*arguments.velocity);
        if (!value.containsOnly("0123456789") || value.getIntValue() < 1 ||
            value.getIntValue() > 127)
            throw UsageError{"--velocity must be a number from 1 to 127"};
        options.velocity = value.getIntValue();
    }
    if (arguments.layers)
        options.layers = countOption("--layers", *arguments.layers, 127);
    if (arguments.roundRobins)
        options.roundRobins = countOption("--round-robins", *arguments.roundRobins, 100);
    if (arguments.peak)
    {
        const auto value = text(*arguments.peak);
        if (!value.containsOnly("-0123456789.") || value.getDoubleValue() > 0 ||
            value.getDoubleValue() < -60)
            throw UsageError{"--peak must be a level from -60 to 0 dBFS"};
        options.peak = value.getDoubleValue();
    }
}

void readSourceOptions(const ImportArguments& arguments, ImportOptions& options)
{
    if (arguments.library)
        options.libraryRoot = fileArgument(*arguments.library);
    if (arguments.preset)
        options.preset = presetOption(text(*arguments.preset));
    if (arguments.roots)
        options.roots = rootsOption(text(*arguments.roots));
    if (arguments.rate)
    {
        const auto value = text(*arguments.rate);
        if (!value.containsOnly("0123456789") || value.getDoubleValue() < 8000 ||
            value.getDoubleValue() > 192000)
            throw UsageError{"--rate must be a rate from 8000 to 192000"};
        options.rate = value.getDoubleValue();
    }
    if (arguments.plot)
        options.plot = fileArgument(*arguments.plot);
}

void readPaths(const ImportArguments& arguments, ImportOptions& options)
{
    const auto& paths = arguments.paths;
    if (paths.size() != 2)
        throw UsageError{paths.size() < 2
                             ? juce::String("a SOURCE and a FOLDER are needed")
                             : "one SOURCE and one FOLDER: " + text(paths[2]) + " is one too many"};
    options.source = fileArgument(paths[0]);
    options.target = fileArgument(paths[1]);
}

// What the options ask of the source and the target, before anything is read or written.
void refuseMismatches(const ImportOptions& options)
{
    const auto& source = options.source;
    if (!source.exists())
        throw UsageError{source.getFullPathName() + " does not exist"};
    const auto* format = import::formatOf(source);
    if (format == nullptr)
        throw UsageError{source.getFullPathName() +
                         " is not an .sfz, .sf2, .sf3, drumkit.xml or a folder of recordings"};
    if ((options.preset || options.rate || !options.roots.empty()) && !format->takesSoundFont)
        throw UsageError{"--preset, --roots and --rate are for SoundFonts"};
    if (options.libraryRoot.has_value() && !format->takesLibraryRoot)
        throw UsageError{"--library is for SFZ files"};
    if (options.target.exists() && !options.force)
        throw UsageError{options.target.getFullPathName() +
                         " already exists (--force replaces it)"};
    if (options.target == source || source.isAChildOf(options.target))
        throw UsageError{"FOLDER must not hold the source"};
}

using Progress = std::function<void(const juce::String&)>;

// What the readers use of the options.
import::ReadOptions readOptions(const ImportOptions& options,
                                const Progress& progress){import::SoundFontOptions soundFont;
if (options.preset)
    std::tie(soundFont.bank, soundFont.program) = *options.preset;
if (options.rate)
    soundFont.sampleRate = *options.rate;
soundFont.roots = options.roots;
soundFont.velocity = options.velocity.value_or(import::defaultVelocity);
soundFont.wholeLibrary = options.wholeLibrary;
soundFont.progress = progress;
return {options.libraryRoot, soundFont, progress};
} // namespace

// The library as its format's reader reads it, with the recordings a format makes only for the
// notes the plan keeps (a SoundFont's) made.
std::pair<import::Library, import::Plan> readAndPlan(const ImportOptions& options,
                                                     const import::Format& format,
                                                     const import::ReadOptions& reading)
{
    auto library = format.read(options.source, reading);
    const auto velocity = options.velocity.value_or(import::defaultVelocity);
    const import::PlanOptions planning{velocity, options.layers, options.roundRobins};
    auto plan = options.wholeLibrary ? import::planWholeLibrary(library, planning)
                                     : import::planInstrument(library, planning);
    if (format.renderPlanned != nullptr)
        import::renderPlannedSlots(plan,
                                   [&](const std::vector<import::Region*>& regions)
                                   { format.renderPlanned(options.source, reading, library, regions);
});
return {std::move(library), std::move(plan)};
} // namespace nusk::cli

import::WriteOptions writeOptions(const ImportOptions& options, const import::Library& library,
                                  const Progress& progress){import::WriteOptions write;
write.name =
    options.name.isNotEmpty()
        ? options.name
        : cleanedName(library.name.isNotEmpty() ? library.name
                                                : options.source.getFileNameWithoutExtension());
write.pluginCode =
    options.code.isNotEmpty()
        ? options.code
        : import::derivePluginCode(write.name, import::takenPluginCodes(options.target));
write.language = options.language;
write.replace = options.force;
write.peakDb = options.peak;
write.progress = progress;
return write;
}

// The key map's picture, when asked for: its path, or empty when it cannot be written.
juce::String plotKeyMap(const ImportOptions& options, const import::Plan& plan,
                        const juce::String& name, const juce::String& program, std::ostream& err)
{
    if (!options.plot.has_value())
        return {};
    if (!import::writeKeyMap(plan, name, *options.plot))
    {
        err << program << ": cannot write " << options.plot->getFullPathName() << "\n";
        return {};
    }
    return options.plot->getFullPathName();
}

void printReport(const import::Imported& imported, const juce::String& plotted, bool json,
                 std::ostream& out)
{
    if (json)
    {
        out << juce::JSON::toString(import::importJson(imported, plotted)) << "\n";
        return;
    }
    import::printImport(imported, out);
    if (plotted.isNotEmpty())
        out << "Key map: " << plotted << "\n";
}

// A folder's places are named from inside it, a file's from beside it.
juce::File placesFrom(const juce::File& source)
{
    return source.isDirectory() ? source : source.getParentDirectory();
}

} // namespace

ImportOptions importOptions(const ImportArguments& arguments)
{
    ImportOptions options;
    readIdentityOptions(arguments, options);
    readPlanOptions(arguments, options);
    readSourceOptions(arguments, options);
    options.json = arguments.json;
    options.force = arguments.force;
    options.wholeLibrary = !arguments.onePerSlot;
    readPaths(arguments, options);
    refuseMismatches(options);
    return options;
}

int importLibrary(const ImportOptions& options, const juce::String& program, std::ostream& out,
                  std::ostream& err)
{
    // Fonts for the pictures and the plot live in a framework singleton that this cleans up again.
    juce::ScopedJuceInitialiser_GUI framework;
    const Progress progress = [&err](const juce::String& line) { err << line << std::endl; };
    const auto* format = import::formatOf(options.source);
    try
    {
        const auto reading = readOptions(options, progress);
        auto [library, plan] = readAndPlan(options, *format, reading);

        const auto write = writeOptions(options, library, progress);
        const auto written = import::writeInstrument(library, plan, options.target, write);
        const auto report = check::checkInstrument(options.target);
        const auto plotted = plotKeyMap(options, written.plan, write.name, program, err);
        printReport({library, written.plan, written, write, report}, plotted, options.json, out);
        return report.problemCount() == 0 ? done : failed;
    }
    catch (const import::SourceError& error)
    {
        err << program << ": " << error.place.text(placesFrom(options.source)) << ": "
            << error.message << "\n";
        return failed;
    }
    catch (const std::exception& error)
    {
        err << program << ": " << error.what() << "\n";
        return failed;
    }
}

} // namespace nusk::cli
