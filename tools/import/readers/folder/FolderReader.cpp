#include "readers/folder/FolderReader.h"

#include "library/Controllers.h"
#include "library/Recording.h"

#include <Check.h>
#include <InstrumentRules.h>

#include <cmath>

namespace nusk::import
{

namespace
{

constexpr const char* recordingPatterns = "*.wav;*.wave;*.flac;*.ogg;*.oga;*.aif;*.aiff;*.aifc";
// Analysing more than this much of a recording adds nothing to its median pitch.
constexpr double analysedSeconds = 10.0;
// At least this share of a recording's audible slices must carry a pitch for it to count.
constexpr double pitchedShare = 0.5;
constexpr int firstPad = 36;
// A hostile folder must not make the importer read forever.
constexpr int mostFiles = 4096;

int noteFromName(const juce::String& word)
{
    if (word.length() < 2 || word.length() > 4)
        return -1;
    static const int offsets[] = {9, 11, 0, 2, 4, 5, 7}; // a b c d e f g
    const auto letter = juce::CharacterFunctions::toLowerCase(word[0]);
    if (letter < 'a' || letter > 'g')
        return -1;
    int note = offsets[letter - 'a'];
    int index = 1;
    if (word[index] == '#' || word[index] == 's')
        ++note, ++index;
    else if (word[index] == 'b' && index + 1 < word.length())
        --note, ++index;
    const auto octaveText = word.substring(index);
    if (octaveText.isEmpty() || !octaveText.trimCharactersAtStart("-").containsOnly("0123456789") ||
        octaveText.trimCharactersAtStart("-").length() != 1 || octaveText.lastIndexOfChar('-') > 0)
        return -1;
    const int value = note + 12 * (octaveText.getIntValue() + 1);
    return value >= 0 && value <= 127 ? value : -1;
}

int noteFromNumber(const juce::String& word)
{
    if (word.length() != 3 || !word.containsOnly("0123456789"))
        return -1;
    const int value = word.getIntValue();
    return value <= 127 ? value : -1;
}

} // namespace

int rootFromFileName(const juce::String& fileNameWithoutExtension)
{
    juce::StringArray words;
    words.addTokens(fileNameWithoutExtension, " _-.,()[]", "");
    words.removeEmptyStrings();
    // A note name wins over a number; the last one written wins over earlier ones, as libraries
    // put the note after the instrument's name.
    for (int i = words.size(); --i >= 0;)
        if (const int note = noteFromName(words[i]); note >= 0)
            return note;
    for (int i = words.size(); --i >= 0;)
        if (const int note = noteFromNumber(words[i]); note >= 0)
            return note;
    return -1;
}

double heardNote(const juce::File& recording)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto reader = openRecording(formats, recording);
    if (reader == nullptr || !(reader->sampleRate >= 8000.0 && reader->sampleRate <= 192000.0))
        return -1;
    const auto frames = static_cast<int>(std::min<juce::int64>(
        reader->lengthInSamples, static_cast<juce::int64>(analysedSeconds * reader->sampleRate)));
    if (frames <= 0)
        return -1;
    juce::AudioBuffer<float> audio(2, frames);
    audio.clear();
    reader->read(&audio, 0, frames, 0, true, true);
    nusk::Sample sample;
    sample.sampleRate = reader->sampleRate;
    const auto finite = [&](int channel)
    {
        std::vector<float> values(audio.getReadPointer(channel),
                                  audio.getReadPointer(channel) + frames);
        for (auto& value : values)
            if (!std::isfinite(value))
                value = 0.0f;
        return values;
    };
    sample.left = finite(0);
    sample.right = finite(1);
    sample.analyse();
    const auto figures = check::measure(sample);
    if (figures.medianPeriod <= 0 || figures.pitchedSlices < pitchedShare * figures.audibleSlices)
        return -1;
    return figures.medianNote;
}

Library readRecordingFolder(const juce::File& folder,
                            const std::function<void(const juce::String&)>& progress)
{
    Library library;
    library.format = "folder";
    library.source = folder;
    library.name = folder.getFileName();
    if (!folder.isDirectory())
        throw SourceError({folder, 0}, "not a folder");

    auto files = folder.findChildFiles(juce::File::findFiles, false, recordingPatterns);
    if (files.size() > mostFiles)
        throw SourceError({folder, 0}, "holds " + juce::String(files.size()) +
                                           " recordings; at most " + juce::String(mostFiles) +
                                           " are read");
    files.sort();
    if (files.isEmpty())
        throw SourceError({folder, 0}, "holds no WAV, FLAC, Ogg Vorbis or AIFF recording");

    std::vector<Region> unpitched;
    for (const auto& file : files)
    {
        Region region;
        region.place = {file, 0};
        region.file = file;
        region.root = rootFromFileName(file.getFileNameWithoutExtension());
        if (region.root < 0)
        {
            const auto heard = heardNote(file);
            if (progress)
                progress("analysed " + file.getFileName() + ": " +
                         (heard >= 0 ? "hears " + check::noteName(juce::roundToInt(heard))
                                     : juce::String("no steady pitch")));
            if (heard >= 0 && heard <= 127.49)
            {
                region.root = juce::roundToInt(heard);
                // What is left of the pitch after rounding plays it in tune at its root.
                region.pitchSemitones = region.root - heard;
            }
        }
        if (region.root < 0)
        {
            unpitched.push_back(region);
            continue;
        }
        library.regions.push_back(region);
    }

    if (library.regions.empty())
    {
        // Nothing has a pitch: a kit of pads, one key each in file-name order.
        int key = firstPad;
        for (auto& region : unpitched)
        {
            if (key > 127)
            {
                ++library.ignored["recordings past the last key"];
                continue;
            }
            region.loKey = region.hiKey = region.root = key++;
            region.pitchKeytrack = 0; // no pitch: a pad, however many there are
            library.regions.push_back(region);
        }
        library.notes.add("no recording has a pitch in its name or its sound: each plays on a "
                          "key of its own from " +
                          check::noteName(firstPad) + " up, in file-name order");
        answerLevelAndPan(library, "as players connect them; pads do not bend");
        return library;
    }
    // Each recording plays the keys nearer its root than any other's, as the engine's key map does.
    std::stable_sort(library.regions.begin(), library.regions.end(),
                     [](const Region& a, const Region& b) { return a.root < b.root; });
    for (std::size_t i = 0; i < library.regions.size(); ++i)
    {
        auto& region = library.regions[i];
        region.loKey = 0;
        region.hiKey = 127;
        for (std::size_t j = i; j-- > 0;)
            if (library.regions[j].root < region.root)
            {
                region.loKey = (library.regions[j].root + region.root) / 2 + 1;
                break;
            }
        for (std::size_t j = i + 1; j < library.regions.size(); ++j)
            if (library.regions[j].root > region.root)
            {
                region.hiKey = (region.root + library.regions[j].root) / 2;
                break;
            }
    }
    for (const auto& region : unpitched)
        library.notes.add(region.file.getFileName() +
                          " has no root in its name and no steady pitch: left out");
    if (!unpitched.empty())
        library.ignored["recordings without a pitch"] += static_cast<int>(unpitched.size());
    answerLevelAndPan(library, "as players connect them to recordings that state nothing");
    return library;
}

} // namespace nusk::import
