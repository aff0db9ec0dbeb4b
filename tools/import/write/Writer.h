// write/: the instrument folder on disk: the recordings cut, looped (Loops.h) and levelled
// (LevelRule.h), the manifest and identity, the window's texts (Texts.h, texts/) and pictures
// (Pictures.h), written into a temporary folder and renamed into place. It uses library/ and
// plan/, never a reader.
#pragma once

#include "plan/Plan.h"
#include "write/LevelRule.h"
#include "write/Loops.h"

#include <functional>
#include <optional>

namespace nusk::import
{

struct WriteOptions
{
    juce::String name;       // the instrument's name (identity.json, the window, the pictures)
    juce::String pluginCode; // four ASCII letters or digits
    juce::String language = "en";
    bool replace = false; // an existing folder is replaced; otherwise its presence is an error
    // When set, one gain for every recording so the loudest peaks here (dBFS): levels between the
    // recordings stay as the source has them.
    std::optional<double> peakDb;
    std::function<void(const juce::String&)> progress; // one line per recording; may be empty
};

// What became of one slot's recording on the way into the folder.
struct WrittenSlot
{
    double sampleRate = 0;
    int channels = 0; // as written (a source with more keeps its first two)
    int sourceChannels = 0;
    int bitsPerSample = 16;
    juce::int64 frames = 0;
    double seconds = 0;
    bool cut = false; // shortened (30 s or the memory budget), ending in a fade
    // Note-off: the release and loop as written, or why the source's loop is not kept.
    WrittenNoteOff noteOff;
    bool filtered = false; // the source's static filter is in the audio
    // The whole-library form: each of the slot's recordings as written, in the plan's order.
    std::vector<WrittenSlot> recordings;
};

struct Written
{
    juce::File folder;
    Plan plan; // the plan as written: silent recordings are left out
    std::vector<WrittenSlot> slots;
    LeftBehind leftBehind; // what writing the recordings left out
    Levelling levelling;   // the one gain every slot got for headroom
    juce::StringArray notes;
};

// Longest a written recording may be, and the fade that ends a cut one.
constexpr double longestSeconds = 30.0;
constexpr double cutFadeSeconds = 0.02;

// Writes the complete instrument folder for `plan` at `target`: identity.json, instrument.json,
// samples/NNN.wav (for a slot of many recordings, its selected one, which players without the
// extension play) and a slot's recordings under samples/NNN/, the window's texts, the pictures and
// NOTICE. Every slot's gain is lowered by one amount where the loudest chord or fill would clip
// (levelForHeadroom). Everything is made in a folder beside the target and renamed into place at
// the end, so a failure (a SourceError for the source, a std::runtime_error for the disk) leaves
// nothing behind and an existing folder untouched.
Written writeInstrument(const Library& library, const Plan& plan, const juce::File& target,
                        const WriteOptions& options);

// The plug-in code an imported instrument gets when the maker names none: four letters from its
// name, first one upper case, different from every code in `taken`.
juce::String derivePluginCode(const juce::String& name, const juce::StringArray& taken);

// The codes of the instruments beside `target` (their identity.json) and of the family's own
// instruments, which an imported one must not repeat.
juce::StringArray takenPluginCodes(const juce::File& target);

} // namespace nusk::import
