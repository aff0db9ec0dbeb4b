#include "readers/Formats.h"

#include "readers/folder/FolderReader.h"
#include "readers/hydrogen/HydrogenReader.h"
#include "readers/sfz/SfzReader.h"

namespace nusk::import
{

namespace
{

bool isSfz(const juce::File& source)
{
    return !source.isDirectory() && source.getFileExtension().toLowerCase() == ".sfz";
}

Library readSfzSource(const juce::File& source, const ReadOptions& options)
{
    return readSfz(source, options.libraryRoot.value_or(source.getParentDirectory()));
}

bool isHydrogenKit(const juce::File& source)
{
    return source.isDirectory() ? source.getChildFile("drumkit.xml").existsAsFile()
                                : source.getFileName().equalsIgnoreCase("drumkit.xml");
}

Library readHydrogenSource(const juce::File& source, const ReadOptions&)
{
    return readHydrogenKit(source);
}

bool isSoundFont(const juce::File& source)
{
    const auto extension = source.getFileExtension().toLowerCase();
    return !source.isDirectory() && (extension == ".sf2" || extension == ".sf3");
}

Library describeSoundFontSource(const juce::File& source, const ReadOptions& options)
{
    // Every velocity range described; only the notes the plan keeps are rendered.
    auto soundFont = options.soundFont;
    soundFont.layers = true;
    return describeSoundFontPreset(source, soundFont);
}

void renderSoundFontRegions(const juce::File& source, const ReadOptions& options, Library& library,
                            const std::vector<Region*>& regions)
{
    auto soundFont = options.soundFont;
    soundFont.layers = true;
    renderRegions(source, soundFont, library, regions);
}

bool isRecordingFolder(const juce::File& source)
{
    return source.isDirectory() && !isHydrogenKit(source);
}

Library readFolderSource(const juce::File& source, const ReadOptions& options)
{
    return readRecordingFolder(source, options.progress);
}

} // namespace

const std::vector<Format>& formats()
{
    static const std::vector<Format> all{
        {"SFZ", isSfz, readSfzSource, nullptr, true, false},
        {"Hydrogen drumkit", isHydrogenKit, readHydrogenSource, nullptr, false, false},
        {"SoundFont", isSoundFont, describeSoundFontSource, renderSoundFontRegions, false, true},
        {"folder", isRecordingFolder, readFolderSource, nullptr, false, false},
    };
    return all;
}

const Format* formatOf(const juce::File& source)
{
    for (const auto& format : formats())
        if (format.recognises(source))
            return &format;
    return nullptr;
}

} // namespace nusk::import
