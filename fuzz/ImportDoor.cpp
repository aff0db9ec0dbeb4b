#include "ImportDoor.h"

#include "TestFiles.h"
#include "plan/Plan.h"
#include "readers/folder/FolderReader.h"
#include "readers/hydrogen/HydrogenReader.h"
#include "readers/sfz/SfzReader.h"
#include "readers/soundfont/SoundFontReader.h"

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
    for (const auto& [controller, value] : library.controllerDefaults)
        if (controller < 0 || !(value >= 0 && value <= 127))
            std::abort();
    for (const auto& region : library.regions)
        if (!(region.amplitude >= 0 && std::isfinite(region.amplitude)) ||
            !std::isfinite(region.pitchKeytrack))
            std::abort();
    // The planner takes whatever a reader accepted; nothing playable is its only refusal.
    // One layer at the maker's velocity, and every layer and turn that fits, as the tool plans.
    for (const auto& options :
         {import::PlanOptions{import::defaultVelocity, 1, 1}, import::PlanOptions{}})
    {
        const auto plan = import::planInstrument(library, options);
        if (plan.slots.empty() || plan.slots.size() > import::maxImportedSlots)
            std::abort();
        for (const auto& slot : plan.slots)
            if (!isNote(slot.root) || !(slot.gainDb >= -60 && slot.gainDb <= 6) ||
                !(slot.pitch >= -24 && slot.pitch <= 24) || slot.velocityLow < 1 ||
                slot.velocityLow > slot.velocityHigh || slot.velocityHigh > 127 ||
                slot.roundRobin < 0)
                std::abort();
    }
}

void writeFile(const juce::File& file, const std::string& bytes)
{
    file.replaceWithData(bytes.data(), bytes.size());
}

// A short recording an SFZ input may name ("a.wav"), so its regions reach the planner's judgement
// instead of stopping at a missing file.
void writeRecording(const juce::File& file)
{
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), 48000, 1, 16, {}, 0));
    if (writer == nullptr)
        return;
    stream.release();
    juce::AudioBuffer<float> audio(1, 480);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample(0, i, 0.5f * std::sin(0.05f * static_cast<float>(i)));
    writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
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
    constexpr int readers = 4;
    try
    {
        switch (data[0] % readers)
        {
        case 0: // SFZ
        {
            static const std::string separator = "\n~~~~\n";
            const auto split = source.find(separator);
            writeFile(program.getChildFile("main.sfz"), source.substr(0, split));
            writeRecording(program.getChildFile("a.wav"));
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
        case 3: // a folder of recordings: file names up to each separator, then the bytes
        {
            static const std::string separator = "\n~~~~\n";
            std::size_t at = 0;
            for (int file = 0; file < 4 && at < source.size(); ++file)
            {
                const auto nameEnd = source.find('\n', at);
                const auto end = source.find(separator, nameEnd);
                const auto name = juce::File::createLegalFileName(juce::String::fromUTF8(
                    source.data() + at, static_cast<int>(std::min(nameEnd, source.size()) - at)));
                if (nameEnd == std::string::npos || name.isEmpty())
                    break;
                writeFile(program.getChildFile(name + ".wav"),
                          source.substr(nameEnd + 1, end == std::string::npos ? std::string::npos
                                                                              : end - nameEnd - 1));
                at = end == std::string::npos ? source.size() : end + separator.size();
            }
            checkAccepted(import::readRecordingFolder(program), root);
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
