#include "NewCommand.h"

#include "Usage.h"

#include <write/Pictures.h>
#include <write/Texts.h>
#include <write/Writer.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <ostream>

namespace nusk::cli
{

const char* const newUsage =
    "FOLDER\n"
    "  Writes a starting instrument folder: identity.json, instrument.json, samples/ with one\n"
    "  placeholder recording, the window's texts (copy.json, language-options.json,\n"
    "  translation-notices.json), its pictures (icon.png, studio.png, cover.png) and a README.md\n"
    "  that says what to fill in each. The folder builds and plays as it is, so every step can\n"
    "  be tried before the recordings are there; `nusk import` writes the same files from a\n"
    "  sample library.\n"
    "  FOLDER      the folder to write: new, or empty; its name becomes the instrument's\n"
    "  -h, --help  this text\n"
    "  Exit status: 0 when the folder is written, 1 when it cannot be, 2 on bad usage (FOLDER is "
    "a\n"
    "  file or holds something).\n";

namespace
{

// The instrument's name from the folder's: "tower_bells" becomes "Tower Bells".
juce::String nameFromFolder(const juce::File& folder)
{
    juce::StringArray words;
    words.addTokens(folder.getFileName().replaceCharacters("_-.", "   "), " ", "");
    words.removeEmptyStrings();
    for (auto& word : words)
        word = word.substring(0, 1).toUpperCase() + word.substring(1);
    const auto name = words.joinIntoString(" ").substring(0, 64).trim();
    return name.isEmpty() ? juce::String("New Instrument") : name;
}

juce::String identityJson(const juce::String& name, const juce::String& code)
{
    auto identity = std::make_unique<juce::DynamicObject>();
    identity->setProperty("name", name);
    identity->setProperty("pluginCode", code);
    return juce::JSON::toString(juce::var(identity.release())) + "\n";
}

constexpr const char* manifest = R"({
  "playback": "keyboard",
  "language": "en",
  "version": "0.1",
  "samples": [
    { "name": "Placeholder A4", "note": 69, "gain": -9.0, "release": 0.3 }
  ]
}
)";

// One second of A4 fading out, at half scale: enough to hear that a note plays.
bool writePlaceholder(const juce::File& file)
{
    constexpr double rate = 48000.0;
    juce::AudioBuffer<float> tone(1, static_cast<int>(rate));
    for (int i = 0; i < tone.getNumSamples(); ++i)
    {
        const auto seconds = i / rate;
        tone.setSample(
            0, i,
            static_cast<float>(0.5 * std::exp(-3.0 * seconds) *
                               std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * seconds)));
    }
    file.getParentDirectory().createDirectory();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (stream->failedToOpen())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, 1, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer(tone, 0, tone.getNumSamples()) && writer->flush();
}

juce::String readme(const juce::String& name)
{
    return "# " + name + R"(

A starting instrument folder. It builds and plays as it is, with one placeholder recording; fill
in each file below, then check, hear and build it:

    nusk check .               # what the plug-in will load, change or leave out
    nusk render . --out a.wav  # the demo phrase through it
    nusk build . --install     # VST3, LV2 and app, installed for you

| File | What to fill |
|---|---|
| `identity.json` | `name`: the instrument's name, as hosts list it; `pluginCode`: four ASCII letters or digits, unlike every other instrument of yours; optionally `packageName`, the package and command name. |
| `instrument.json` | the manifest: `playback` (`keyboard` or `pads`), `version`, and in `samples` one entry per recording, in the order of `samples/`: its `name`, the MIDI `note` it was recorded at, `gain` in dB and `release` in seconds. |
| `samples/` | the recordings, as `000.wav`, `001.wav`, ... (WAV, up to 32). `000.wav` is a placeholder tone: replace it. |
| `copy.json` | the window's texts in each language; every language has an information line naming the instrument. |
| `language-options.json` | the languages the window offers and their names. |
| `translation-notices.json` | the notice shown with each language that is a translation. |
| `icon.png`, `studio.png`, `cover.png` | the window's pictures: the icon, your studio's mark and the cover, drawn here with the name. |

A sample library you already have (SFZ, Hydrogen drumkit, SoundFont, a folder of recordings)
makes all of this at once: `nusk import SOURCE FOLDER`. See `nusk --help` and `man nusk`.
)";
}

struct StartingFile
{
    const char* name;
    juce::String text;
};

} // namespace

void newArguments(const juce::File& folder)
{
    if (folder.existsAsFile())
        throw UsageError{folder.getFullPathName() + " is a file, not a folder"};
    if (folder.isDirectory() &&
        folder.getNumberOfChildFiles(
            juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*") > 0)
        throw UsageError{folder.getFullPathName() + " already holds files: give a new folder"};
}

int newInstrument(const juce::File& folder, const juce::String& program, std::ostream& out,
                  std::ostream& err)
{
    // Fonts for the pictures live in a framework singleton that this cleans up again.
    juce::ScopedJuceInitialiser_GUI framework;
    const auto name = nameFromFolder(folder);
    const auto code = import::derivePluginCode(name, import::takenPluginCodes(folder));
    const auto texts = import::instrumentTexts(name, {});
    const StartingFile files[] = {
        {"identity.json", identityJson(name, code)},
        {"instrument.json", manifest},
        {"copy.json", texts.copy},
        {"language-options.json", texts.languageOptions},
        {"translation-notices.json", texts.translationNotices},
        {"README.md", readme(name)},
    };
    const auto refuse = [&](const juce::String& what)
    {
        err << program << ": cannot write " << what << "\n";
        return failed;
    };
    if (!folder.createDirectory())
        return refuse(folder.getFullPathName());
    for (const auto& file : files)
        if (!folder.getChildFile(file.name).replaceWithText(file.text, false, false, "\n"))
            return refuse(folder.getChildFile(file.name).getFullPathName());
    if (!writePlaceholder(folder.getChildFile("samples/000.wav")))
        return refuse(folder.getChildFile("samples/000.wav").getFullPathName());
    if (!import::writePictures(folder, name, true))
        return refuse("the pictures into " + folder.getFullPathName());
    out << "Wrote \"" << name << "\" (plug-in code " << code << ") into "
        << folder.getFullPathName() << ": fill in what its README.md lists, then nusk check "
        << folder.getFullPathName() << "\n";
    return done;
}

} // namespace nusk::cli
