#include "ImportDoor.h"

#include "plan/Plan.h"
#include "plan/WholeLibrary.h"
#include "readers/Formats.h"

#include "TestFiles.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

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
        if (plan.slots.empty() || plan.slots.size() > static_cast<std::size_t>(nusk::maxSlots))
            std::abort();
        for (const auto& slot : plan.slots)
            if (!isNote(slot.root) || !(slot.gainDb >= -60 && slot.gainDb <= 6) ||
                !(slot.pitch >= -24 && slot.pitch <= 24) || slot.velocityLow < 1 ||
                slot.velocityLow > slot.velocityHigh || slot.velocityHigh > 127 ||
                slot.roundRobin < 0)
                std::abort();
    }
    // The whole library: within the slots and the recordings an instrument holds, every
    // recording on real keys and velocities, with finite offsets.
    const auto whole = import::planWholeLibrary(library, {});
    std::size_t recordings = 0;
    for (const auto& slot : whole.slots)
        for (const auto& r : slot.recordings)
        {
            ++recordings;
            if (!isNote(r.root) || !isNote(r.loKey) || !isNote(r.hiKey) || r.loKey > r.hiKey ||
                r.velocityLow < 1 || r.velocityLow > r.velocityHigh || r.velocityHigh > 127 ||
                r.roundRobin < 0 || !std::isfinite(r.gainDb) || !std::isfinite(r.tuneCents))
                std::abort();
        }
    if (whole.slots.empty() || whole.slots.size() > static_cast<std::size_t>(nusk::maxSlots) ||
        recordings > static_cast<std::size_t>(nusk::maxRecordings))
        std::abort();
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

// A format whose notes are rendered only once planned: what its reader describes, before any
// recording exists.
void checkDescribed(const import::Library& library)
{
    for (const auto& region : library.regions)
        if (!isNote(region.loKey) || !isNote(region.hiKey) || !isNote(region.root) ||
            region.root < region.loKey || region.root > region.hiKey)
            std::abort();
}

// Writes an input as one format's source in `program` and returns the source to read.
using SourceWriter = juce::File (*)(const std::string& source, const juce::File& program,
                                    import::ReadOptions& options);

// One writer per format, in the table's order, so that the kept inputs keep their reader: a new
// format adds its writer here.
const std::vector<SourceWriter>& sourceWriters()
{
    static const std::vector<SourceWriter> writers{
        // SFZ: prog/main.sfz and, after a line "~~~~", prog/inc.sfz for it to include.
        [](const std::string& source, const juce::File& program, import::ReadOptions&)
        {
            static const std::string separator = "\n~~~~\n";
            const auto split = source.find(separator);
            writeFile(program.getChildFile("main.sfz"), source.substr(0, split));
            writeRecording(program.getChildFile("a.wav"));
            writeFile(program.getChildFile("inc.sfz"),
                      split == std::string::npos ? std::string()
                                                 : source.substr(split + separator.size()));
            return program.getChildFile("main.sfz");
        },
        // A Hydrogen drumkit.
        [](const std::string& source, const juce::File& program, import::ReadOptions&)
        {
            const auto kit = program.getSiblingFile("kit");
            kit.createDirectory();
            writeFile(kit.getChildFile("drumkit.xml"), source);
            return kit.getChildFile("drumkit.xml");
        },
        // A SoundFont, at its first preset: its structure only, as rendering takes the
        // synthesiser's time.
        [](const std::string& source, const juce::File& program, import::ReadOptions& options)
        {
            const auto font = program.getSiblingFile("x.sf2");
            writeFile(font, source);
            const auto presets = import::soundFontPresets(font);
            if (!presets.isEmpty())
            {
                options.soundFont.bank =
                    presets[0].upToFirstOccurrenceOf(":", false, false).getIntValue();
                options.soundFont.program =
                    presets[0].fromFirstOccurrenceOf(":", false, false).getIntValue();
            }
            return font;
        },
        // A folder of recordings: file names up to each separator, then the bytes.
        [](const std::string& source, const juce::File& program, import::ReadOptions&)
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
            return program;
        },
    };
    return writers;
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

    try
    {
        import::ReadOptions options;
        options.libraryRoot = root;
        const auto& writers = sourceWriters();
        const auto written = writers[data[0] % writers.size()](source, program, options);
        const auto* format = import::formatOf(written);
        if (format == nullptr)
            std::abort(); // the table must know every source a reader reads
        const auto library = format->read(written, options);
        if (format->renderPlanned != nullptr)
            checkDescribed(library);
        else
            checkAccepted(library, root);
    }
    catch (const import::SourceError&)
    {
        // Refusing a source, with its place, is what a reader should do with a bad one.
    }
}

} // namespace nusk::fuzz
