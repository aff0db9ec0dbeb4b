#include "ImportDoor.h"

#include "HydrogenReader.h"
#include "SfzReader.h"
#include "SoundFontReader.h"
#include "TestFiles.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace nusk::fuzz
{

namespace
{

bool isNote(int note, int lowest = 0)
{
    return note >= lowest && note <= 127;
}

// What the planner and writer rely on in every library a reader accepts.
void checkAccepted(const import::Library& library, const juce::File& root)
{
    for (const auto& region : library.regions)
    {
        const bool usable =
            (region.rendered != nullptr || region.file.isAChildOf(root)) && isNote(region.loKey) &&
            isNote(region.hiKey) && isNote(region.root, -1) && isNote(region.keyswitch, -1) &&
            isNote(region.loVel) && isNote(region.hiVel) && std::isfinite(region.gainDb) &&
            std::isfinite(region.pitchSemitones) && region.offset >= 0 && region.end >= -1;
        if (!usable)
            std::abort();
    }
    if (!isNote(library.defaultKeyswitch, -1))
        std::abort();
}

void writeFile(const juce::File& file, const std::string& bytes)
{
    file.replaceWithData(bytes.data(), bytes.size());
}

} // namespace

void readLibrary(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);

    // The library's top folder is one above the file read, so "../x" may stay inside and
    // "../../x" may not.
    test::ScratchFolder scratch;
    const auto root = scratch.folder.getChildFile("library");
    const auto program = root.getChildFile("prog");
    program.createDirectory();

    // One case per reader; a new reader adds its case and raises `readers`.
    constexpr int readers = 3;
    try
    {
        switch (data[0] % readers)
        {
        case 0: // SFZ
        {
            static const std::string separator = "\n~~~~\n";
            const auto split = source.find(separator);
            writeFile(program.getChildFile("main.sfz"), source.substr(0, split));
            writeFile(program.getChildFile("inc.sfz"),
                      split == std::string::npos ? std::string()
                                                 : source.substr(split + separator.size()));
            checkAccepted(import::readSfz(program.getChildFile("main.sfz"), root), root);
            break;
        }
        case 1: // Hydrogen drumkit
        {
            const auto kit = root.getChildFile("kit");
            kit.createDirectory();
            writeFile(kit.getChildFile("drumkit.xml"), source);
            checkAccepted(import::readHydrogenKit(kit.getChildFile("drumkit.xml")), root);
            break;
        }
        case 2: // SoundFont: its structure only, as rendering takes the synthesiser's time
        {
            const auto font = root.getChildFile("x.sf2");
            writeFile(font, source);
            const auto presets = import::soundFontPresets(font);
            import::SoundFontOptions options;
            if (!presets.isEmpty())
            {
                options.bank = presets[0].upToFirstOccurrenceOf(":", false, false).getIntValue();
                options.program = presets[0].fromFirstOccurrenceOf(":", false, false).getIntValue();
            }
            for (const auto& region : import::describeSoundFontPreset(font, options).regions)
                if (!isNote(region.loKey) || !isNote(region.hiKey) || !isNote(region.root) ||
                    region.root < region.loKey || region.root > region.hiKey)
                    std::abort();
            break;
        }
        default:
            break;
        }
    }
    catch (const import::SourceError&)
    {
        // Refusing a source, with its place, is what a reader should do with a bad one.
    }
}

} // namespace nusk::fuzz
