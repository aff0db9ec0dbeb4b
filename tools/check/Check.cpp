#include "Check.h"

#include "Dynamics.h"
#include "Headroom.h"
#include "LibraryCheck.h"

#include "ReleaseCheck.h"
#include <StreamPlan.h>

#include <BoundedJson.h>
#include <EffectParameters.h>
#include <InstrumentDescription.h>
#include <ParameterLayout.h>

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace nusk::check
{

int Report::problemCount() const
{
    return static_cast<int>(std::count_if(findings.begin(), findings.end(),
                                          [](const Finding& f) { return f.problem; }));
}

juce::File resourcesFolder(const juce::File& path)
{
    if (path.getFileExtension().equalsIgnoreCase(".vst3") ||
        path.getChildFile("Contents").isDirectory())
        return path.getChildFile("Contents").getChildFile("Resources");
    return path;
}

juce::String noteName(int note)
{
    static const char* const names[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                        "F#", "G",  "G#", "A",  "A#", "B"};
    const int octave = static_cast<int>(std::floor(note / 12.0)) - 1;
    return juce::String(names[((note % 12) + 12) % 12]) + juce::String(octave);
}

Figures measure(const nusk::Sample& sample)
{
    Figures figures;
    const auto frames = sample.left.size();
    figures.seconds = static_cast<double>(frames) / sample.sampleRate;
    for (std::size_t i = 0; i < frames; ++i)
        figures.peak =
            std::max({figures.peak, std::fabs(sample.left[i]), std::fabs(sample.right[i])});

    std::vector<double> periods;
    for (const auto& slice : sample.slices)
    {
        figures.audibleSlices += slice.audible ? 1 : 0;
        if (slice.period > 0)
            periods.push_back(slice.period);
    }
    figures.slices = static_cast<int>(sample.slices.size());
    figures.pitchedSlices = static_cast<int>(periods.size());
    if (!periods.empty())
    {
        std::sort(periods.begin(), periods.end());
        const auto middle = periods.size() / 2;
        figures.medianPeriod = periods.size() % 2 == 1
                                   ? periods[middle]
                                   : 0.5 * (periods[middle - 1] + periods[middle]);
        figures.medianHz = sample.sampleRate / figures.medianPeriod;
        figures.medianNote = 69.0 + 12.0 * std::log2(figures.medianHz / 440.0);
    }
    return figures;
}

namespace
{

constexpr const char* manifestName = "instrument.json";
constexpr const char* pictureNames[] = {"icon.png", "studio.png", "cover.png"};
// The route the window opens in when neither the saved state nor the manifest names one.
constexpr const char* builtInRoute = "es";

class Findings
{
public:
    explicit Findings(std::vector<Finding>& destination) : list(destination) {}

    void problem(const juce::String& where, const juce::String& message)
    {
        list.push_back({true, where, message});
    }
    void note(const juce::String& where, const juce::String& message)
    {
        list.push_back({false, where, message});
    }

private:
    std::vector<Finding>& list;
};

bool has(const juce::var& object, const char* key)
{
    const auto* properties = object.getDynamicObject();
    return properties != nullptr && properties->hasProperty(key);
}

// The framework counts arrays as objects too; a JSON object is what has properties.
bool isJsonObject(const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

bool isNumber(const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

juce::String typeName(const juce::var& value)
{
    if (value.isString())
        return "a string";
    if (value.isBool())
        return "true or false";
    if (value.isInt() || value.isInt64())
        return "a whole number";
    if (value.isDouble())
        return "a number with a decimal point";
    if (value.isArray())
        return "an array";
    if (value.isObject())
        return "an object";
    return "null";
}

// A value as the maker wrote it in the file.
juce::String written(const juce::var& value)
{
    return juce::JSON::toString(value, true);
}

// Plain decimals without trailing zeros: -3.2, 6, 0.05.
juce::String decimal(double value, int places = 2)
{
    auto text = juce::String(value, places);
    if (text.containsChar('.'))
        text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    return text == "-0" ? juce::String("0") : text;
}

// What a parameter holds before anyone touches it: its default, clamped and snapped to its steps.
float startingValue(const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1(parameter.getDefaultValue());
}

void checkKeys(const juce::var& object, const juce::StringArray& known, const juce::String& where,
               Findings& findings)
{
    auto* properties = object.getDynamicObject();
    if (properties == nullptr)
        return;
    for (const auto& property : properties->getProperties())
    {
        const auto key = property.name.toString();
        if (!known.contains(key))
            findings.problem(where,
                             "\"" + key + "\" is not a key the plug-in reads: it is ignored");
    }
}

juce::var readJson(const juce::File& file, const juce::String& whenMissing, Findings& findings)
{
    const auto name = file.getFileName();
    if (!file.existsAsFile())
    {
        findings.problem(name, "missing: " + whenMissing);
        return {};
    }
    juce::var parsed;
    const auto result = nusk::parseBoundedJson(file.loadFileAsString(), parsed);
    if (result.failed())
        findings.problem(name, "not valid JSON (" + result.getErrorMessage() + "): " + whenMissing);
    // The value the plug-in and the window work with, read exactly as they read it.
    return nusk::parseBoundedJson(file);
}

void checkManifest(const juce::var& manifest, Report& report, Findings& findings)
{
    const auto where = juce::String(manifestName);
    if (!isJsonObject(manifest))
    {
        if (!manifest.isVoid())
            findings.problem(where, "the root is " + typeName(manifest) +
                                        ", not an object: the plug-in loads with no samples");
        return;
    }
    checkKeys(manifest,
              {"samples", "selectedSample", "playback", "mappedSampleCount", "language", "version",
               "controllers"},
              where, findings);
    // The MIDI controllers it answers, each true or an object of its settings.
    const auto controllers = manifest["controllers"];
    checkKeys(controllers, {"pitchBend", "modWheel", "volume", "expression", "pan"},
              where + " \"controllers\"", findings);
    const std::pair<const char*, juce::StringArray> settings[] = {
        {"pitchBend", {"down", "up", "step"}},
        {"modWheel", {"vibrato"}},
        {"volume", {"default"}},
        {"expression", {"default"}},
        {"pan", {"default", "law"}}};
    for (const auto& [controller, keys] : settings)
        checkKeys(controllers[controller], keys, where + " \"controllers\" \"" + controller + "\"",
                  findings);

    const auto samples = manifest["samples"];
    report.entries = samples.isArray() ? samples.size() : 0;
    if (!has(manifest, "samples"))
        findings.problem(where, "no \"samples\": the instrument has no sounds");
    else if (!samples.isArray())
        findings.problem(where, "\"samples\" is " + typeName(samples) +
                                    ", not an array: the instrument has no sounds");
    else if (report.entries == 0)
        findings.problem(where, "\"samples\" is empty: the instrument has no sounds");
    else if (report.entries > nusk::maxSlots)
        findings.problem(where, "\"samples\" has " + juce::String(report.entries) +
                                    " entries; only the first " + juce::String(nusk::maxSlots) +
                                    " become slots, entries " + juce::String(nusk::maxSlots) +
                                    " to " + juce::String(report.entries - 1) + " are ignored");

    const auto playback = manifest["playback"];
    if (!has(manifest, "playback"))
        findings.note(where, "no \"playback\": a pads instrument (each note plays only the samples "
                             "rooted on it)");
    else if (!report.keyboard && playback.toString().trim().equalsIgnoreCase("keyboard"))
        findings.problem(where, "\"playback\" is " + written(playback) +
                                    ": only exactly \"keyboard\" makes a keyboard instrument, "
                                    "so this one plays as pads");
    else if (!playback.isString())
        findings.problem(where, "\"playback\" is " + typeName(playback) +
                                    ", not a string: the instrument plays as pads");

    const auto mapped = manifest["mappedSampleCount"];
    if (has(manifest, "mappedSampleCount") &&
        !(vorrel::isPlainInteger(mapped) && static_cast<int>(mapped) == report.mappedSlots))
        findings.problem(where, "\"mappedSampleCount\" " + written(mapped) +
                                    " is not a whole number from 1 to " +
                                    juce::String(report.slots) + ": the key map uses all " +
                                    juce::String(report.slots) + " slots");

    const auto selected = manifest["selectedSample"];
    const bool keyMapAsked = vorrel::isPlainInteger(selected) && static_cast<int>(selected) == -1;
    if (has(manifest, "selectedSample") && report.startChoiceIndex == 0 && !keyMapAsked)
        findings.problem(where, "\"selectedSample\" " + written(selected) +
                                    " is not a whole-number slot index from 0 to " +
                                    juce::String(report.slots - 1) +
                                    ": the Sample control starts on \"Key map\"");

    for (const auto* key : {"language", "version"})
        if (has(manifest, key) && !manifest[key].isString())
            findings.problem(where, "\"" + juce::String(key) + "\" is " + typeName(manifest[key]) +
                                        ", not a string: read as \"" + manifest[key].toString() +
                                        "\"");
    if (!has(manifest, "language"))
        findings.note(where, "no \"language\": the window opens in \"" +
                                 juce::String(builtInRoute) + "\"");
}

// Compares what each slot's entry asks for with the values its controls really start at.
void checkEntries(const juce::var& manifest,
                  const std::vector<std::unique_ptr<juce::RangedAudioParameter>>& parameters,
                  Report& report, Findings& findings)
{
    std::map<juce::String, const juce::RangedAudioParameter*> byId;
    for (const auto& parameter : parameters)
        byId[parameter->getParameterID()] = parameter.get();
    const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(byId.at("sample"));

    for (int slot = 0; slot < report.slots; ++slot)
    {
        const auto where = "slot " + juce::String(slot);
        const auto entry = manifest["samples"][slot];
        auto& slotReport = report.slotReports[static_cast<std::size_t>(slot)];
        slotReport.choice = choice->choices[slot + 1];
        slotReport.name = entry["name"];
        if (!isJsonObject(entry))
        {
            findings.problem(where, "the entry is " + typeName(entry) +
                                        ", not an object: the slot has no name and starts at "
                                        "its default settings");
        }
        else
        {
            checkKeys(entry,
                      juce::StringArray(vorrel::entryKeys.data(),
                                        static_cast<int>(vorrel::entryKeys.size())),
                      where, findings);
            slotReport.keys = vorrel::readEntryKeys(entry);
            if (!has(entry, "name"))
                findings.problem(where, "no \"name\": its choice in the Sample control is empty");
            else if (!slotReport.name.isString())
                findings.problem(where, "\"name\" is " + typeName(slotReport.name) +
                                            ", not a string: shown as \"" + slotReport.choice +
                                            "\"");
            else if (slotReport.choice != slotReport.name.toString())
                findings.problem(where, "shown as \"" + slotReport.choice +
                                            "\": an earlier choice has the same name");
        }

        struct Control
        {
            const char* key;
            const char* unit;
        };
        for (const auto& control :
             {Control{"gain", " dB"}, Control{"pitch", " st"}, Control{"note", ""}})
        {
            const auto& parameter = *byId.at(vorrel::slotParameterId(slot, control.key));
            const auto start = startingValue(parameter);
            const auto value = entry[control.key];
            const auto range = parameter.getNormalisableRange();
            const juce::String startText = decimal(start) + control.unit +
                                           (juce::String(control.key) == "note"
                                                ? " (" + noteName(juce::roundToInt(start)) + ")"
                                                : juce::String());
            if (!has(entry, control.key))
            {
                // Absent: the documented default, nothing to say.
            }
            else if (!isNumber(value))
                findings.problem(where, "\"" + juce::String(control.key) + "\" " + written(value) +
                                            " is " + typeName(value) +
                                            ", not a number: the slot starts at " + startText);
            else if (std::abs(static_cast<double>(value) - start) > 1e-4)
            {
                const bool outside = static_cast<double>(value) < range.start ||
                                     static_cast<double>(value) > range.end;
                findings.problem(where, "\"" + juce::String(control.key) + "\" " + written(value) +
                                            (outside ? " lies outside " + decimal(range.start) +
                                                           " to " + decimal(range.end)
                                                     : " is not on the control's steps of " +
                                                           decimal(range.interval, 3)) +
                                            ": the slot starts at " + startText);
            }

            if (juce::String(control.key) == "gain")
                slotReport.gain = start;
            else if (juce::String(control.key) == "pitch")
                slotReport.pitch = start;
            else
                slotReport.note = juce::roundToInt(start);
        }
    }
}

// The first bytes of a file, for telling a maker what kind of data sits behind a ".wav" name.
juce::String leadingBytes(const juce::File& file)
{
    juce::MemoryBlock head;
    if (auto stream = file.createInputStream())
        stream->readIntoMemoryBlock(head, 12);
    if (head.isEmpty())
        return "it is empty";
    const auto* bytes = static_cast<const unsigned char*>(head.getData());
    if (head.getSize() >= 12 && (head.matches("RIFF", 4) || std::memcmp(bytes, "RF64", 4) == 0) &&
        std::memcmp(bytes + 8, "WAVE", 4) == 0)
        return "it is a WAVE file in an encoding the plug-in cannot decode, or a damaged one";
    juce::String shown;
    for (std::size_t i = 0; i < juce::jmin<std::size_t>(4, head.getSize()); ++i)
        shown << (bytes[i] >= 32 && bytes[i] < 127 ? juce::String::charToString(bytes[i])
                                                   : juce::String("."));
    return "it starts with \"" + shown + "\", not with a WAVE header";
}

juce::String rejection(const vorrel::SlotLoad& load)
{
    using vorrel::Acceptance;
    const auto rate = decimal(load.sampleRate) + " Hz";
    switch (load.acceptance)
    {
    case Acceptance::rateTooHigh:
        return "its rate of " + rate + " is above 192000 Hz";
    case Acceptance::empty:
        return "it holds no frames";
    case Acceptance::rateTooLow:
        return "its rate of " + rate + " is below 8000 Hz";
    case Acceptance::unsupportedChannels:
        return "it has " + juce::String(load.channels) + " channels; only mono or stereo load";
    case Acceptance::tooLong:
        return "it lasts " + decimal(static_cast<double>(load.frames) / load.sampleRate, 5) +
               " s (" + juce::String(load.frames) + " frames at " + rate + "); at most 30 s (" +
               juce::String(static_cast<std::int64_t>(std::floor(30.0 * load.sampleRate))) +
               " frames) load";
    case Acceptance::overBudget:
        return "it needs " + juce::String(vorrel::bytesPerFrame * load.frames) +
               " bytes of memory, but the earlier slots hold " + juce::String(load.budgetUsed) +
               " of the " + juce::String(vorrel::sampleBudgetBytes) + " bytes all samples share (" +
               juce::String(vorrel::sampleBudgetBytes - load.budgetUsed) + " bytes left)";
    case Acceptance::accepted:
        break;
    }
    return {};
}

void checkRecordings(const vorrel::InstrumentDescription& description, Report& report,
                     Findings& findings)
{
    // The library's slots read their "recordings", not samples/NNN.wav.
    std::array<bool, nusk::maxSlots> library{};
    for (int slot = 0; slot < report.slots; ++slot)
        library[static_cast<std::size_t>(slot)] =
            description.slots[static_cast<std::size_t>(slot)].hasRecordings;
    const auto loads =
        vorrel::loadRecordings(report.resources, report.slots, *report.recordings, library);
    for (int slot = 0; slot < report.slots; ++slot)
    {
        auto& slotReport = report.slotReports[static_cast<std::size_t>(slot)];
        const auto& load = loads[static_cast<std::size_t>(slot)];
        slotReport.load = load;
        const auto file = vorrel::sampleFile(report.resources, slot);
        const auto where = "slot " + juce::String(slot);
        const auto path = "samples/" + file.getFileName();
        switch (load.outcome)
        {
        case vorrel::SlotLoad::Outcome::missing:
        {
            juce::String hint;
            for (const auto& other :
                 file.getParentDirectory().findChildFiles(juce::File::findFiles, false))
                if (other.getFileName().equalsIgnoreCase(file.getFileName()))
                    hint = " (there is \"" + other.getFileName() + "\"; names are case-sensitive)";
            findings.problem(where, path + " is missing" + hint + ": the slot stays silent");
            break;
        }
        case vorrel::SlotLoad::Outcome::undecodable:
            findings.problem(where, path + " cannot be read: " + leadingBytes(file) +
                                        "; the slot stays silent");
            break;
        case vorrel::SlotLoad::Outcome::rejected:
            findings.problem(where,
                             path + " is rejected: " + rejection(load) + "; the slot stays silent");
            break;
        case vorrel::SlotLoad::Outcome::loaded:
        {
            report.budgetUsed = load.budgetUsed + vorrel::bytesPerFrame * load.frames;
            const auto& sample = (*report.recordings)[static_cast<std::size_t>(slot)];
            report.heldBytes += static_cast<std::int64_t>(sample.heldBytes());
            slotReport.figures = measure(sample);
            if (load.nonFiniteValues > 0)
                findings.problem(where, path + " holds " + juce::String(load.nonFiniteValues) +
                                            " NaN or infinite values: they play as silence");
            if (slotReport.figures.peak == 0.0f)
                findings.problem(where, path + " is silent throughout: the slot plays nothing");
            const auto& figures = slotReport.figures;
            const auto heard = juce::roundToInt(figures.medianNote);
            if (report.keyboard && figures.pitchedSlices > 0 &&
                std::abs(figures.medianNote - slotReport.note) > 0.5)
                findings.note(where, "the analysis hears " + noteName(heard) + " (" +
                                         decimal(figures.medianHz, 1) +
                                         " Hz) but the root note is " + noteName(slotReport.note) +
                                         " (" + juce::String(slotReport.note) + ")");
            break;
        }
        case vorrel::SlotLoad::Outcome::notListed:
            break;
        }
    }

    // Files in samples/ that no slot reads, nor any of the library's recordings.
    juce::StringArray recordingFiles;
    for (int slot = 0; slot < report.slots; ++slot)
        for (const auto& recording : description.slots[static_cast<std::size_t>(slot)].recordings)
            recordingFiles.add(recording.file);
    const auto folder = report.resources.getChildFile("samples");
    auto files = folder.findChildFiles(juce::File::findFiles, false);
    files.sort();
    for (const auto& file : files)
    {
        const auto name = file.getFileName();
        if (name.startsWithChar('.') || recordingFiles.contains("samples/" + name))
            continue;
        const bool slotName = name.length() == 7 && name.endsWith(".wav") &&
                              name.substring(0, 3).containsOnly("0123456789");
        const int index = slotName ? name.substring(0, 3).getIntValue() : -1;
        if (index >= 0 && index < report.slots)
            continue;
        const auto range =
            report.slots == 0
                ? juce::String("lists no slots")
                : "lists " + juce::String(report.slots) + " slots (000.wav to " +
                      vorrel::sampleFile(report.resources, report.slots - 1).getFileName() + ")";
        findings.problem("samples/", name + " is never read: " +
                                         (slotName ? "the manifest " + range
                                                   : juce::String("slot files are named by slot "
                                                                  "index, 000.wav to 031.wav")));
    }
}

juce::StringArray copyKeys()
{
    juce::StringArray keys;
    for (const auto* key : vorrel::windowCopyKeys)
        keys.add(key);
    for (const auto& effect : nusk::effectParameters)
        keys.add(effect.copyKey);
    return keys;
}

void checkLanguages(const juce::var& manifest, Report& report, Findings& findings)
{
    const auto folder = report.resources;
    const auto options = readJson(folder.getChildFile("language-options.json"),
                                  "the language box is empty", findings);
    const auto copy =
        readJson(folder.getChildFile("copy.json"), "every text of the window is empty", findings);
    const auto notices = readJson(folder.getChildFile("translation-notices.json"),
                                  "the information text ends without a notice", findings);
    if (!options.isVoid() && !options.isArray())
        findings.problem("language-options.json", "the root is " + typeName(options) +
                                                      ", not an array: the language box "
                                                      "is empty");
    if (!copy.isVoid() && !isJsonObject(copy))
        findings.problem("copy.json", "the root is " + typeName(copy) +
                                          ", not an object: every text of the window is empty");

    const auto keys = copyKeys();
    juce::StringArray routes;
    for (int i = 0; i < options.size(); ++i)
    {
        const auto option = options[i];
        const auto where = "language-options.json [" + juce::String(i) + "]";
        LanguageReport language;
        language.route = option["route"].toString();
        language.native = option["native"].toString();
        language.rightToLeft = option["dir"].toString() == "rtl";
        if (!isJsonObject(option))
        {
            findings.problem(where, "is " + typeName(option) +
                                        ", not an object: it lists a "
                                        "nameless language with no texts");
            continue;
        }
        checkKeys(option, {"route", "native", "dir"}, where, findings);
        if (language.route.isEmpty())
        {
            findings.problem(where, "no \"route\": picking it shows no texts");
            continue;
        }
        if (language.native.isEmpty())
            findings.problem(where, "no \"native\" name: its line in the language box is empty");
        if (!language.rightToLeft && option["dir"].toString().trim().equalsIgnoreCase("rtl"))
            findings.problem(where, "\"dir\" is " + written(option["dir"]) +
                                        ": only exactly \"rtl\" mirrors the window, so \"" +
                                        language.route + "\" reads left to right");
        if (routes.contains(language.route))
        {
            findings.problem(where, "\"" + language.route +
                                        "\" is listed twice: the later entry's direction wins "
                                        "and the box selects only that one");
            continue;
        }
        routes.add(language.route);

        const juce::Identifier route(language.route);
        const auto texts = copy[route];
        const auto copyWhere = "copy.json [" + language.route + "]";
        if (isJsonObject(copy) && !isJsonObject(texts))
        {
            findings.problem(copyWhere, "no texts for \"" + language.route +
                                            "\": every text of the window is empty in it");
            language.missingKeys = keys;
        }
        else if (isJsonObject(copy))
        {
            juce::StringArray wrongType, empty;
            for (const auto& key : keys)
            {
                const auto text = texts[juce::Identifier(key)];
                if (!has(texts, key.toRawUTF8()))
                    language.missingKeys.add(key);
                else if (!text.isString())
                    wrongType.add(key);
                else if (text.toString().trim().isEmpty())
                    empty.add(key);
            }
            // The window shows the keyboard mode's name where the single-sample help is missing.
            const bool helpFallsBack = language.missingKeys.contains("sampleHelp") &&
                                       !language.missingKeys.contains("keyboardMode");
            if (!language.missingKeys.isEmpty())
                findings.problem(
                    copyWhere,
                    "missing " + language.missingKeys.joinIntoString(", ") +
                        ": those texts are empty" +
                        (helpFallsBack ? " (sampleHelp shows keyboardMode instead)" : ""));
            if (!wrongType.isEmpty())
                findings.problem(copyWhere, "not strings: " + wrongType.joinIntoString(", ") +
                                                ": shown as their JSON text, or empty");
            if (!empty.isEmpty())
                findings.problem(copyWhere, "empty texts: " + empty.joinIntoString(", "));
        }
        language.hasNotice = notices[route].toString().isNotEmpty();
        if (isJsonObject(notices) && !language.hasNotice)
            findings.problem("translation-notices.json",
                             "no notice for \"" + language.route +
                                 "\": the information text ends with an empty paragraph");
        report.languages.push_back(language);
    }

    if (auto* routesInCopy = copy.getDynamicObject())
        for (const auto& property : routesInCopy->getProperties())
            if (!routes.contains(property.name.toString()))
                findings.note("copy.json", "texts for \"" + property.name.toString() +
                                               "\", which language-options.json does not list: "
                                               "nobody can pick them");

    report.defaultRoute =
        has(manifest, "language") ? manifest["language"].toString() : juce::String(builtInRoute);
    const bool defaultHasTexts = report.defaultRoute.isNotEmpty() &&
                                 isJsonObject(copy[juce::Identifier(report.defaultRoute)]);
    if (options.isArray() && !routes.contains(report.defaultRoute))
        findings.problem(manifestName,
                         "the window first opens in \"" + report.defaultRoute +
                             "\", which language-options.json does not list: no language is "
                             "selected" +
                             (defaultHasTexts ? juce::String() : " and every text is empty"));
}

void checkPictures(Report& report, Findings& findings)
{
    for (const auto* name : pictureNames)
    {
        PictureReport picture;
        picture.file = name;
        const auto file = report.resources.getChildFile(name);
        picture.exists = file.existsAsFile();
        const auto image = juce::ImageFileFormat::loadFrom(file);
        picture.width = image.isValid() ? image.getWidth() : 0;
        picture.height = image.isValid() ? image.getHeight() : 0;
        if (!picture.exists)
            findings.problem(name, "missing: the window leaves its place empty");
        else if (!image.isValid())
            findings.problem(name, "cannot be decoded as a picture: the window leaves its place "
                                   "empty");
        report.pictures.push_back(picture);
    }
}

// Where a finding sits in the report: the folder, the manifest, the slots in order, the samples
// folder, then the texts and pictures.
int rank(const Finding& finding)
{
    const auto& where = finding.where;
    if (where == "Resources" || where == "identity.json")
        return 0;
    if (where == manifestName)
        return 1;
    if (where.startsWith("slot "))
        return 10 + where.fromFirstOccurrenceOf(" ", false, false).getIntValue();
    if (where == "samples/")
        return 100;
    return 200;
}

} // namespace

Report checkInstrument(const juce::File& resources, bool sourceFolder)
{
    Report report;
    report.resources = resources;
    Findings findings(report.findings);

    if (sourceFolder)
    {
        report.identity = readIdentity(resources);
        if (report.identity->problem.isNotEmpty())
            findings.problem("identity.json",
                             report.identity->problem + ": the build stops when CMake configures");
    }

    if (!resources.isDirectory())
        findings.problem("Resources", "the folder " + resources.getFullPathName() +
                                          " does not exist: the plug-in loads with no instrument");

    const auto manifest = readJson(resources.getChildFile(manifestName),
                                   "the plug-in loads with no samples", findings);
    const auto description = vorrel::describeInstrument(manifest);
    report.keyboard = description.keyboard;
    report.slots = description.slotCount;
    report.mappedSlots = description.mappedSlotCount;
    report.slotReports.resize(static_cast<std::size_t>(report.slots));
    for (int slot = 0; slot < report.slots; ++slot)
        report.slotReports[static_cast<std::size_t>(slot)].slot = slot;

    // The plug-in's own parameters tell which choice and which values each control starts at.
    const auto parameters = vorrel::createParameters(description);
    for (const auto& parameter : parameters)
        if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(parameter.get()))
        {
            report.startChoiceIndex = juce::roundToInt(startingValue(*choice));
            report.startChoice = choice->choices[report.startChoiceIndex];
        }

    checkManifest(manifest, report, findings);
    checkEntries(manifest, parameters, report, findings);
    checkRecordings(description, report, findings);
    checkLibrary(description, report, report.findings);
    const auto plan = vorrel::planStreaming(description, *report.recordings, *report.library);
    report.memoryBudgetMiB = description.memoryBudgetMiB;
    report.streamedRecordings = static_cast<int>(plan.slots.size() + plan.pool.size());
    report.heldWhenStreaming = plan.heldBytes;
    checkDynamics(manifest, report);
    checkNoteReleases(manifest, report);
    if (const auto warning = headroomWarning(report); warning.isNotEmpty())
        findings.note(manifestName, warning);
    checkLanguages(manifest, report, findings);
    checkPictures(report, findings);

    // Slot by slot in slot order, whichever check found what.
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [](const Finding& a, const Finding& b) { return rank(a) < rank(b); });
    return report;
}

} // namespace nusk::check
