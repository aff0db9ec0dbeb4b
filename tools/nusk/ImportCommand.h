#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// nusk import: turns a sample library (SFZ, Hydrogen drumkit, SoundFont preset, a folder of
// recordings) into an instrument folder, and says what the instrument leaves behind.
namespace nusk::cli
{

// The options as the command line gives them; an option not given stays empty.
struct ImportArguments
{
    std::vector<std::string> paths; // SOURCE FOLDER
    std::optional<std::string> name, code, velocity, layers, roundRobins, library, preset, roots,
        rate, peak, language, plot;
    bool json = false;
    bool force = false;
    bool onePerSlot = false;
};

// The usage text after "usage: PROGRAM ".
extern const char* const importUsage;

struct ImportOptions
{
    juce::File source;
    juce::File target;
    juce::String name; // empty: the source's own
    juce::String code; // empty: made from the name
    juce::String language = "en";
    std::optional<int> velocity; // empty: the importer's mezzo-forte
    int layers = 0;              // 0: the defaults for the kind of instrument
    int roundRobins = 0;
    std::optional<juce::File> libraryRoot;
    std::optional<juce::File> plot;
    // SoundFont: the preset, the notes and the rate to render them at.
    std::optional<std::pair<int, int>> preset;
    std::vector<int> roots;
    std::optional<double> rate;
    std::optional<double> peak;
    bool json = false;
    bool force = false;
    bool wholeLibrary = true; // every recording the library sounds, many per slot
};

// Reads the arguments as the options they are; refuses (UsageError) what cannot be one, a source
// of no kind the importer reads, options for another kind of source and a FOLDER in the way.
ImportOptions importOptions(const ImportArguments& arguments);

// Reads, plans, writes and checks; prints the report to `out` and progress to `err`. Returns done
// when the folder is written and the checker finds nothing, failed when the source cannot be
// imported (nothing is written) or the checker finds a problem.
int importLibrary(const ImportOptions& options, const juce::String& program, std::ostream& out,
                  std::ostream& err);

} // namespace nusk::cli
