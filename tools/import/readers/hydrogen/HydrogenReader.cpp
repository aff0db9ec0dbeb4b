#include "readers/hydrogen/HydrogenReader.h"

#include "library/Controllers.h"

#include "BoundedXml.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <unordered_map>

namespace nusk::import
{

namespace
{

// A drumkit description is a few hundred kilobytes at most; anything far larger is not one.
constexpr juce::int64 maxKitBytes = 16 << 20;
// Kits nest five levels deep, in a few thousand elements with hardly an attribute; the limits keep
// the framework's recursive parser's stack small and its time short.
constexpr int maxNesting = 64;
constexpr int maxElements = 200000;
constexpr int maxAttributes = 16384;
// Hydrogen's MIDI input plays the instrument at index i of the kit from note 36 + i.
constexpr int firstPadNote = 36;
// Hydrogen's envelope when a kit leaves it alone: the sample plays as recorded.
constexpr double defaultAttack = 0, defaultDecay = 0, defaultSustain = 1, defaultRelease = 1000;
constexpr double silentDb = -60;
constexpr double hydrogenRate = 44100;

// Lines of the parsed elements, or none when the scan and the parser disagree about the elements:
// XmlDocument keeps no positions, so the n-th element it builds is matched to the n-th start tag.
std::unordered_map<const juce::XmlElement*, int> elementLines(const juce::XmlElement& root,
                                                              const XmlScan& scan)
{
    std::unordered_map<const juce::XmlElement*, int> lines;
    std::size_t next = 0;
    bool agree = true;
    std::function<void(const juce::XmlElement&)> visit = [&](const juce::XmlElement& element)
    {
        if (!agree)
            return;
        if (next >= scan.startTags.size() || scan.startTags[next].name != element.getTagName())
        {
            agree = false;
            return;
        }
        lines[&element] = scan.startTags[next++].line;
        for (const auto* child : element.getChildIterator())
            if (!child->isTextElement())
                visit(*child);
    };
    visit(root);
    if (!agree || next != scan.startTags.size())
        lines.clear();
    return lines;
}

const juce::XmlElement* child(const juce::XmlElement& parent, const char* name)
{
    for (const auto* element : parent.getChildIterator())
        if (!element->isTextElement() && element->getTagNameWithoutNamespace() == name)
            return element;
    return nullptr;
}

std::vector<const juce::XmlElement*> children(const juce::XmlElement& parent, const char* name)
{
    std::vector<const juce::XmlElement*> found;
    for (const auto* element : parent.getChildIterator())
        if (!element->isTextElement() && element->getTagNameWithoutNamespace() == name)
            found.push_back(element);
    return found;
}

juce::String textOf(const juce::XmlElement& parent, const char* name)
{
    const auto* element = child(parent, name);
    return element != nullptr ? element->getAllSubText().trim() : juce::String();
}

// The number an element holds; `fallback` when it is missing or not a finite number.
double numberOf(const juce::XmlElement& parent, const char* name, double fallback)
{
    const auto text = textOf(parent, name);
    if (text.isEmpty())
        return fallback;
    const auto utf8 = text.toStdString();
    char* end = nullptr;
    const double value = std::strtod(utf8.c_str(), &end);
    return end != utf8.c_str() && std::isfinite(value) ? value : fallback;
}

bool isTrue(const juce::XmlElement& parent, const char* name)
{
    return textOf(parent, name).equalsIgnoreCase("true");
}

// Kits keep their description as rich text from Hydrogen's editor: the words without the markup.
juce::String plainText(juce::String html)
{
    for (const char* block : {"head", "style", "script"})
    {
        for (;;)
        {
            const auto open = html.indexOfIgnoreCase("<" + juce::String(block));
            if (open < 0)
                break;
            const auto closing = "</" + juce::String(block) + ">";
            const auto close = html.indexOfIgnoreCase(open, closing);
            html = html.substring(0, open) +
                   (close < 0 ? juce::String() : " " + html.substring(close + closing.length()));
        }
    }
    juce::String words;
    bool inTag = false;
    for (const auto c : html)
    {
        if (c == '<')
            inTag = true;
        else if (c == '>' && inTag)
        {
            inTag = false;
            words << ' ';
        }
        else if (!inTag)
            words << juce::String::charToString(c);
    }
    words = words.replace("&lt;", "<")
                .replace("&gt;", ">")
                .replace("&quot;", "\"")
                .replace("&#39;", "'")
                .replace("&nbsp;", " ")
                .replace("&amp;", "&");
    juce::String collapsed;
    bool space = false;
    for (const auto c : words)
    {
        if (juce::CharacterFunctions::isWhitespace(c))
        {
            space = collapsed.isNotEmpty();
            continue;
        }
        if (space)
            collapsed << ' ';
        space = false;
        collapsed << juce::String::charToString(c);
    }
    return collapsed;
}

// The kit's file for a name written in it. A kit is a download: its names must stay inside its
// folder, both as written and once links are followed.
juce::File fileInsideKit(const juce::File& folder, const juce::String& written, const Place& where)
{
    const auto path = written.replaceCharacter('\\', '/');
    if (path.startsWithChar('/') || (path.length() >= 2 && path[1] == ':'))
        throw SourceError(where,
                          "file \"" + written +
                              "\" is an absolute path; a kit names its files inside its folder");
    juce::StringArray parts;
    for (const auto& part : juce::StringArray::fromTokens(path, "/", ""))
    {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
        {
            if (parts.isEmpty())
                throw SourceError(where, "file \"" + written + "\" lies outside the kit's folder");
            parts.remove(parts.size() - 1);
            continue;
        }
        parts.add(part);
    }
    if (parts.isEmpty())
        throw SourceError(where, "file \"" + written + "\" names no file");
    const auto file = folder.getChildFile(parts.joinIntoString("/"));

    std::error_code folderError, fileError;
    const auto realFolder =
        std::filesystem::weakly_canonical(folder.getFullPathName().toStdString(), folderError);
    const auto realFile =
        std::filesystem::weakly_canonical(file.getFullPathName().toStdString(), fileError);
    if (!folderError && !fileError)
    {
        const auto relative = realFile.lexically_relative(realFolder);
        if (relative.empty() || *relative.begin() == "..")
            throw SourceError(where, "file \"" + written + "\" leads outside the kit's folder");
    }
    return file;
}

// A layer as the kit writes it, in whichever form.
struct Layer
{
    const juce::XmlElement* element = nullptr;
    juce::String filename;
    double min = 0, max = 1, gain = 1, pitch = 0;
};

// Settings of an instrument that the engine does not play, counted by kind for each of its pads.
std::map<juce::String, int> droppedSettings(const juce::XmlElement& instrument)
{
    std::map<juce::String, int> dropped;
    auto count = [&](const char* kind, bool present)
    {
        if (present)
            ++dropped[kind];
    };
    auto differs = [&](const char* name, double standard) {
        return child(instrument, name) != nullptr &&
               numberOf(instrument, name, standard) != standard;
    };

    count("envelopes", differs("Attack", defaultAttack));
    count("envelopes", differs("Decay", defaultDecay));
    count("envelopes", differs("Sustain", defaultSustain));
    // With note-off the release is the fade it plays; without, the sample plays to its end.
    count("envelopes", differs("Release", defaultRelease) && !isTrue(instrument, "isStopNote"));
    count("filters", isTrue(instrument, "filterActive"));
    // Older kits pan with two gains, equal when centred; newer ones with one value.
    count("pan", differs("pan", 0) ||
                     numberOf(instrument, "pan_L", 1) != numberOf(instrument, "pan_R", 1));
    count("random pitch", differs("randomPitchFactor", 0));
    count("choke groups", numberOf(instrument, "muteGroup", -1) >= 0);
    count("choke groups", numberOf(instrument, "isHihat", -1) >= 0);
    count("choke groups", textOf(instrument, "exclude").isNotEmpty());
    count("muted", isTrue(instrument, "isMuted"));
    count("velocity response", textOf(instrument, "applyVelocity").equalsIgnoreCase("false"));
    for (const char* send : {"FX1Level", "FX2Level", "FX3Level", "FX4Level"})
        count("effect sends", differs(send, 0));
    return dropped;
}

// Hydrogen stops an instrument at note-off only when the kit says so, over its envelope's
// release, counted in frames of Hydrogen's default rate.
SourceNoteOff noteOffOf(const juce::XmlElement& instrument)
{
    SourceNoteOff noteOff;
    noteOff.followsNote = isTrue(instrument, "isStopNote");
    noteOff.release.seconds =
        std::max(0.0, numberOf(instrument, "Release", defaultRelease)) / hydrogenRate;
    return noteOff;
}

// The kit's description, read within bounds, with the line each element starts on.
struct KitXml
{
    juce::File file;
    std::unique_ptr<juce::XmlElement> root;
    std::unordered_map<const juce::XmlElement*, int> lines;

    Place placeOf(const juce::XmlElement* element) const
    {
        const auto found = lines.find(element);
        return Place{file, found != lines.end() ? found->second : 0};
    }
};

KitXml readKitXml(const juce::File& xmlFile)
{
    const Place wholeFile{xmlFile, 0};
    if (!xmlFile.existsAsFile())
        throw SourceError(wholeFile, "no such file");
    if (xmlFile.getSize() > maxKitBytes)
        throw SourceError(wholeFile, "is " +
                                         juce::File::descriptionOfSizeInBytes(xmlFile.getSize()) +
                                         ", far more than a drumkit description (16 MB at most)");
    juce::MemoryBlock bytes;
    if (!xmlFile.loadFileAsData(bytes) || static_cast<juce::int64>(bytes.getSize()) > maxKitBytes)
        throw SourceError(wholeFile, "cannot be read");

    auto text = std::string_view(static_cast<const char*>(bytes.getData()), bytes.getSize());
    if (text.rfind("\xef\xbb\xbf", 0) == 0)
        text.remove_prefix(3);
    const auto scan = scanXml(
        text, {static_cast<std::size_t>(maxKitBytes), maxNesting, maxElements, maxAttributes});
    if (!scan.accepted())
        throw SourceError({xmlFile, scan.line}, "cannot be read as XML: it " + scan.refusal);

    juce::XmlDocument document(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    KitXml kit{xmlFile, document.getDocumentElement(), {}};
    if (kit.root == nullptr)
        throw SourceError(wholeFile, "is not XML (" + document.getLastParseError() + ")");
    if (kit.root->getTagNameWithoutNamespace() != "drumkit_info")
        throw SourceError(wholeFile, "is not a Hydrogen drumkit: its root is <" +
                                         kit.root->getTagName() + ">, not <drumkit_info>");
    kit.lines = elementLines(*kit.root, scan);
    return kit;
}

// The kit's own texts.
Library kitLibrary(const juce::XmlElement& root, const juce::File& source)
{
    Library library;
    library.format = "Hydrogen drumkit";
    library.source = source;
    library.name = textOf(root, "name");
    library.author = textOf(root, "author");
    library.licence = textOf(root, "license");
    if (library.licence.isEmpty())
        library.licence = textOf(root, "licence");
    library.description = plainText(textOf(root, "info"));
    if (textOf(root, "image").isNotEmpty())
        ++library.ignored["kit picture <image>"];
    return library;
}

// The kit's mixer channels ("components"), each with a volume its layers play through.
std::map<int, double> componentVolumesOf(const juce::XmlElement& root)
{
    std::map<int, double> volumes;
    if (const auto* list = child(root, "componentList"))
        for (const auto* component : children(*list, "drumkitComponent"))
            volumes[juce::roundToInt(numberOf(*component, "id", 0))] =
                numberOf(*component, "volume", 1);
    return volumes;
}

// An instrument's layers and the gain of the component they sound through.
struct InstrumentLayers
{
    std::vector<Layer> layers;
    double componentGain = 1;
};

// Layers: in components (newer kits), directly in the instrument, or one file per instrument
// (older kits). Components of one instrument sound together; one pad keeps one.
InstrumentLayers layersOf(const juce::XmlElement& instrument,
                          const std::map<int, double>& componentVolumes, Library& library)
{
    InstrumentLayers found;
    auto& layers = found.layers;
    auto addLayers = [&](const juce::XmlElement& holder)
    {
        for (const auto* element : children(holder, "layer"))
        {
            Layer layer;
            // Errors about the file point at the line that names it.
            const auto* filename = child(*element, "filename");
            layer.element = filename != nullptr ? filename : element;
            layer.filename = textOf(*element, "filename");
            layer.min = numberOf(*element, "min", 0);
            layer.max = numberOf(*element, "max", 1);
            layer.gain = numberOf(*element, "gain", 1);
            layer.pitch = numberOf(*element, "pitch", 0);
            layers.push_back(layer);
        }
    };
    for (const auto* component : children(instrument, "instrumentComponent"))
    {
        if (!layers.empty())
        {
            const auto extra = static_cast<int>(children(*component, "layer").size());
            if (extra > 0)
                library.ignored["layer of a further component"] += extra;
            continue;
        }
        addLayers(*component);
        const auto id = juce::roundToInt(numberOf(*component, "component_id", 0));
        const auto volume = componentVolumes.find(id);
        found.componentGain = numberOf(*component, "gain", 1) *
                              (volume != componentVolumes.end() ? volume->second : 1);
    }
    if (layers.empty())
        addLayers(instrument);
    if (layers.empty() && child(instrument, "filename") != nullptr)
    {
        Layer whole;
        whole.element = child(instrument, "filename");
        whole.filename = textOf(instrument, "filename");
        layers.push_back(whole);
    }
    return found;
}

// One instrument of the kit, as Hydrogen plays it.
struct Pad
{
    const juce::XmlElement& instrument;
    juce::String name;
    juce::String label; // "instrument 3 ("Snare")", for the notes and errors
    int note = 0;
    juce::String algorithm; // how layers sharing a velocity range are picked
    bool byVelocityOnly() const { return algorithm != "RANDOM" && algorithm != "ROUND_ROBIN"; }
};

// A region per layer of a pad.
std::vector<Region> padRegions(const Pad& pad, const InstrumentLayers& found, const KitXml& kit,
                               Library& library)
{
    const auto& instrument = pad.instrument;
    const double instrumentGain =
        numberOf(instrument, "volume", 1) * numberOf(instrument, "gain", 1) * found.componentGain;
    const double pitchOffset = numberOf(instrument, "pitchOffset", 0);
    const auto dropped = droppedSettings(instrument);
    const bool byVelocityOnly = pad.byVelocityOnly();
    const auto folder = kit.file.getParentDirectory();

    // Hydrogen takes the first layer whose range holds the velocity, so a later layer keeps
    // only the velocities no earlier one claims.
    std::array<bool, 128> claimed{};
    std::vector<Region> regions;
    for (std::size_t layerIndex = 0; layerIndex < found.layers.size(); ++layerIndex)
    {
        const auto& layer = found.layers[layerIndex];
        const auto where = kit.placeOf(layer.element);
        if (layer.filename.isEmpty())
            throw SourceError(where, "layer " + juce::String(static_cast<int>(layerIndex) + 1) +
                                         " of " + pad.label + " names no file");

        Region region;
        region.place = where;
        region.file = fileInsideKit(folder, layer.filename, where);
        region.name = pad.name;
        region.loKey = region.hiKey = region.root = pad.note;
        region.pitchKeytrack = 0; // a drum, however many the kit holds
        // Velocities are fractions of 127, both ends included.
        region.loVel = std::max(1, static_cast<int>(std::ceil(layer.min * 127 - 1e-6)));
        region.hiVel = std::min(127, static_cast<int>(std::floor(layer.max * 127 + 1e-6)));
        if (byVelocityOnly)
        {
            while (region.loVel <= region.hiVel && claimed[static_cast<std::size_t>(region.loVel)])
                ++region.loVel;
            while (region.hiVel >= region.loVel && claimed[static_cast<std::size_t>(region.hiVel)])
                --region.hiVel;
        }
        if (region.loVel > region.hiVel)
        {
            ++library.ignored["layer no velocity reaches"];
            continue;
        }
        if (byVelocityOnly)
            for (int v = region.loVel; v <= region.hiVel; ++v)
                claimed[static_cast<std::size_t>(v)] = true;

        const double gain = instrumentGain * layer.gain;
        if (gain > 0 && std::isfinite(gain))
        {
            region.gainDb = 20 * std::log10(gain);
        }
        else
        {
            region.gainDb = silentDb;
            library.notes.add("Layer \"" + layer.filename + "\" of " + pad.label +
                              " plays at level 0; it is kept at " + juce::String(silentDb) +
                              " dB.");
        }
        region.pitchSemitones = layer.pitch + pitchOffset;
        region.dropped = dropped;
        region.noteOff = noteOffOf(instrument);
        regions.push_back(std::move(region));
    }
    return regions;
}

// Layers sharing a velocity range take turns (round robin) or are picked at random.
void takeTurns(std::vector<Region>& regions, const juce::String& algorithm)
{
    std::map<std::pair<int, int>, std::vector<Region*>> sameRange;
    for (auto& region : regions)
        sameRange[{region.loVel, region.hiVel}].push_back(&region);
    for (auto& entry : sameRange)
    {
        const auto& group = entry.second;
        const auto count = static_cast<int>(group.size());
        for (int turn = 0; turn < count; ++turn)
        {
            auto& region = *group[static_cast<std::size_t>(turn)];
            if (algorithm == "ROUND_ROBIN")
            {
                region.seqPosition = turn + 1;
                region.seqLength = count;
            }
            else
            {
                region.loRand = static_cast<double>(turn) / count;
                region.hiRand = static_cast<double>(turn + 1) / count;
            }
        }
    }
}

// What the kit as a whole holds that its pads do not say.
void noteKitFindings(Library& library, int withoutFile, std::size_t instruments,
                     bool outNotesDiffer)
{
    if (withoutFile > 0)
    {
        library.ignored["instrument without a file"] += withoutFile;
        library.notes.add(juce::String(withoutFile) + " of the kit's " +
                          juce::String(static_cast<int>(instruments)) +
                          " instruments have no file; their notes stay silent.");
    }
    if (library.ignored.count("layer of a further component") > 0)
        library.notes.add("Some instruments sound several components together; each pad keeps "
                          "the first component's layers.");
    if (outNotesDiffer)
        library.notes.add("The kit's own MIDI notes (<midiOutNote>) differ from the order Hydrogen "
                          "plays it from by default; pads follow that order, from note 36.");
}

} // namespace

Library readHydrogenKit(const juce::File& drumkitXmlOrFolder)
{
    const auto xmlFile = drumkitXmlOrFolder.isDirectory()
                             ? drumkitXmlOrFolder.getChildFile("drumkit.xml")
                             : drumkitXmlOrFolder;
    const auto kit = readKitXml(xmlFile);
    const auto& root = *kit.root;
    auto library = kitLibrary(root, drumkitXmlOrFolder);
    const auto componentVolumes = componentVolumesOf(root);

    const auto* list = child(root, "instrumentList");
    const auto instruments = children(list != nullptr ? *list : root, "instrument");
    if (instruments.empty())
        throw SourceError({xmlFile, 0}, "holds no instruments");

    int withoutFile = 0;
    bool outNotesDiffer = false;
    for (std::size_t index = 0; index < instruments.size(); ++index)
    {
        const auto& instrument = *instruments[index];
        const auto name = textOf(instrument, "name");
        const Pad pad{instrument, name,
                      "instrument " + juce::String(static_cast<int>(index) + 1) +
                          (name.isNotEmpty() ? " (\"" + name + "\")" : juce::String()),
                      firstPadNote + static_cast<int>(index),
                      textOf(instrument, "sampleSelectionAlgo").toUpperCase()};

        if (child(instrument, "midiOutNote") != nullptr &&
            juce::roundToInt(numberOf(instrument, "midiOutNote", pad.note)) != pad.note)
            outNotesDiffer = true;

        const auto found = layersOf(instrument, componentVolumes, library);
        if (found.layers.empty())
        {
            // Kits fill unused places of their list with empty instruments; they keep their note.
            ++withoutFile;
            continue;
        }
        if (pad.note > 127)
        {
            library.notes.add(pad.label.substring(0, 1).toUpperCase() + pad.label.substring(1) +
                              " would sound from note " + juce::String(pad.note) +
                              ", beyond MIDI's last note; it is left out.");
            ++library.ignored["instrument beyond note 127"];
            continue;
        }

        auto regions = padRegions(pad, found, kit, library);
        if (!pad.byVelocityOnly())
            takeTurns(regions, pad.algorithm);
        for (auto& region : regions)
            library.regions.push_back(std::move(region));
    }

    noteKitFindings(library, withoutFile, instruments.size(), outNotesDiffer);
    if (library.regions.empty())
        throw SourceError({xmlFile, 0}, "holds no instrument with a file to play");
    answerLevelAndPan(library, "as players connect them; a kit's pads do not bend");
    return library;
}

} // namespace nusk::import
