#pragma once

#include "Identity.h"

#include <InstrumentRules.h>
#include <LibraryLoader.h>

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

namespace nusk::check
{

// One thing the checker has to say. A problem is something the plug-in will ignore, reject, clamp
// or leave empty; a note is worth knowing but changes nothing.
struct Finding
{
    bool problem = true;
    juce::String where; // "instrument.json", "slot 3", "copy.json [en]", ...
    juce::String message;
};

// The figures of a recording as the loader left it, from the analysis the plug-in itself runs.
struct Figures
{
    double seconds = 0;
    float peak = 0; // largest magnitude over both channels
    int slices = 0;
    int audibleSlices = 0;
    int pitchedSlices = 0;
    double medianPeriod = 0; // frames; 0 when no slice has a pitch
    double medianHz = 0;
    double medianNote = 0; // MIDI note number, fractional
};

struct SlotReport
{
    int slot = 0;
    juce::var name;      // as written, or void when absent
    juce::String choice; // the text the "Sample" control shows for it
    float gain = 0;      // the values the slot's controls start at
    float pitch = 0;
    int note = 0;
    vorrel::EntryKeys keys; // its velocity range and round-robin place, as the loader reads them
    int turn = 0;           // its turn in its round-robin set, from 1; 0 when it plays in none
    int turns = 0;          // how many slots take turns in that set
    vorrel::SlotLoad load;
    Figures figures;
    // A slot of the whole library plays its "recordings" instead of its file: how many it lists
    // and how many loaded.
    bool holdsLibrary = false;
    int recordings = 0;
    int loadedRecordings = 0;
};

struct LanguageReport
{
    juce::String route;
    juce::String native;
    bool rightToLeft = false;
    juce::StringArray missingKeys;
    bool hasNotice = false;
};

struct PictureReport
{
    juce::String file;
    bool exists = false;
    int width = 0; // 0 when it cannot be decoded
    int height = 0;
};

struct Report
{
    juce::File resources;
    // What a build from this folder is called; none for a built bundle, whose identity is compiled
    // in.
    std::optional<Identity> identity;
    bool keyboard = false;
    int entries = 0; // "samples" entries as written, before the slot cap
    int slots = 0;
    int mappedSlots = 0;
    int startChoiceIndex = 0; // the "Sample" control's starting choice, 0 being the key map
    juce::String startChoice;
    juce::String defaultRoute;
    std::int64_t budgetUsed = 0; // as the budget counts: two floats a frame
    std::int64_t heldBytes = 0;  // the memory the loaded recordings take, at their own resolution
    int memoryBudgetMiB = 0;     // the manifest's "memoryBudget"; 0 without one
    int streamedRecordings = 0;  // recordings that stream past that budget
    std::int64_t heldWhenStreaming = 0; // what then stays in memory
    std::vector<SlotReport> slotReports;
    std::vector<LanguageReport> languages;
    std::vector<PictureReport> pictures;
    std::vector<Finding> findings;
    // The decoded and analysed recordings, exactly as the plug-in would hold them.
    std::unique_ptr<vorrel::Recordings> recordings = std::make_unique<vorrel::Recordings>();
    // The whole library's pool and tables, loaded as the plug-in loads them; empty without one.
    std::unique_ptr<vorrel::LoadedLibrary> library = std::make_unique<vorrel::LoadedLibrary>();

    int problemCount() const;
};

// The Resources folder a path names: the folder itself, or Contents/Resources of a .vst3 bundle.
juce::File resourcesFolder(const juce::File& path);

// Loads the instrument as the plug-in does and says what it will use, change or leave out. A source
// folder (not a built bundle's) also says what its build will be called.
Report checkInstrument(const juce::File& resources, bool sourceFolder = true);

// The figures of a loaded, analysed recording.
Figures measure(const nusk::Sample& sample);

// A MIDI note number as a name with its octave, middle C (60) being C4.
juce::String noteName(int note);

} // namespace nusk::check
