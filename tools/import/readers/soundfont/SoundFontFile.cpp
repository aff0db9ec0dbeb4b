#include "readers/soundfont/SoundFontFile.h"

#include "readers/soundfont/SoundFontReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace nusk::import::soundfont
{

namespace
{

// ---------------------------------------------------------------------------------------------
// The font's structure, read with every size and index checked against what the file holds.

// Preset and instrument tables of real fonts take a few megabytes; a table beyond this is damage.
constexpr juce::int64 maxTableBytes = 64 << 20;
// Texts of the INFO list are 256 bytes by the format's rules, comments 64 KiB.
constexpr juce::int64 maxTextBytes = 65536;
// Preset zones times instrument zones one preset may pair; real presets pair a few thousand.
constexpr std::size_t maxZonePairs = 1 << 20;
// Modulators the pairs of one preset apply in all; real presets apply a few thousand.
constexpr std::size_t maxAppliedModulators = 1 << 20;

enum Generator : std::uint16_t
{
    initialFilterFc = 8,
    initialFilterQ = 9,
    modLfoToFilterFc = 10,
    modEnvToFilterFc = 11,
    chorusEffectsSend = 15,
    reverbEffectsSend = 16,
    delayModEnv = 25,
    delayVolEnv = 33,
    attackVolEnv = 34,
    holdVolEnv = 35,
    decayVolEnv = 36,
    sustainVolEnv = 37,
    releaseVolEnv = 38,
    keynumToVolEnvHold = 39,
    keynumToVolEnvDecay = 40,
    instrumentGen = 41,
    keyRange = 43,
    velRange = 44,
    exclusiveClass = 57,
    sampleIdGen = 53,
    sampleModes = 54,
    overridingRootKey = 58,
    generatorCount = 61,
};

std::uint16_t u16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

juce::String fourCC(const std::uint8_t* p)
{
    juce::String id;
    for (int i = 0; i < 4; ++i)
        id << (p[i] >= 32 && p[i] < 127 ? juce::String::charToString(static_cast<char>(p[i]))
                                        : "?");
    return id;
}

// A zero-terminated text of at most `length` bytes.
juce::String fixedText(const std::uint8_t* p, std::size_t length)
{
    std::size_t end = 0;
    while (end < length && p[end] != 0)
        ++end;
    return juce::String::fromUTF8(reinterpret_cast<const char*>(p), static_cast<int>(end)).trim();
}

// One zone's generators, each set or not.
struct Zone
{
    std::array<bool, generatorCount> set{};
    std::array<std::uint16_t, generatorCount> amount{};
    std::vector<Modulator> modulators;
    int repeatedModulators = 0, undefinedModulators = 0; // left out of `modulators`
    std::size_t bag = 0;

    bool has(int generator) const { return set[static_cast<std::size_t>(generator)]; }
    std::uint16_t raw(int generator) const { return amount[static_cast<std::size_t>(generator)]; }
    int value(int generator, int fallback) const
    {
        return has(generator) ? static_cast<std::int16_t>(raw(generator)) : fallback;
    }
};

Range rangeOf(const Zone& local, const Zone* global, int generator)
{
    const Zone* zone = local.has(generator)                          ? &local
                       : global != nullptr && global->has(generator) ? global
                                                                     : nullptr;
    if (zone == nullptr)
        return {};
    const auto amount = zone->raw(generator);
    return {amount & 0xff, std::min(127, amount >> 8)};
}

Range intersect(Range a, Range b)
{
    return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)};
}

struct SampleHeader
{
    int originalPitch = 60;
    int type = 0;
};

struct Font
{
    juce::File file;
    juce::String comment, engineer, copyright;
    int major = 2;
    bool has24 = false;

    struct Preset
    {
        juce::String name;
        int program = 0, bank = 0;
        std::size_t firstBag = 0;
    };
    std::vector<Preset> presets; // with the terminal record, whose bag ends the last preset
    std::vector<juce::String> instrumentNames;
    std::vector<std::size_t> instrumentBags; // with the terminal record
    std::vector<std::uint8_t> pbag, pgen, ibag, igen, pmod, imod;
    std::size_t pmodCount = 0, imodCount = 0;
    std::vector<SampleHeader> samples; // without the terminal record

    [[noreturn]] void fail(const juce::String& message) const
    {
        throw SourceError({file, 0}, message);
    }

    // Each list of indexes into the next table runs forward and stays inside it, as the format's
    // terminal records promise; checked once so that every later walk can trust them.
    void checkIndexes() const
    {
        auto forward =
            [&](const std::vector<std::size_t>& starts, std::size_t limit, const char* what)
        {
            for (std::size_t i = 0; i < starts.size(); ++i)
                if (starts[i] > limit || (i > 0 && starts[i] < starts[i - 1]))
                    fail(juce::String("is damaged: its ") + what + " indexes run out of order");
        };
        auto bagStarts = [](const std::vector<std::uint8_t>& bags, std::size_t field)
        {
            std::vector<std::size_t> starts;
            for (std::size_t at = field; at + 2 <= bags.size(); at += 4)
                starts.push_back(u16(&bags[at]));
            return starts;
        };
        std::vector<std::size_t> presetBags;
        for (const auto& preset : presets)
            presetBags.push_back(preset.firstBag);
        forward(presetBags, pbag.size() / 4 - 1, "preset zone");
        forward(instrumentBags, ibag.size() / 4 - 1, "instrument zone");
        forward(bagStarts(pbag, 0), pgen.size() / 4, "preset generator");
        forward(bagStarts(pbag, 2), pmodCount, "preset modulator");
        forward(bagStarts(ibag, 0), igen.size() / 4, "instrument generator");
        forward(bagStarts(ibag, 2), imodCount, "instrument modulator");
    }

    // The zones of bags [first, last): generators and modulators, checked. Instrument
    // modulators are numbered after the preset's, so that each record has one number.
    std::vector<Zone> zones(const std::vector<std::uint8_t>& bags,
                            const std::vector<std::uint8_t>& generators,
                            const std::vector<std::uint8_t>& modulators, std::size_t first,
                            std::size_t last, const char* what) const
    {
        const auto modCount = modulators.size() / 10;
        const auto firstOrigin = &modulators == &imod ? pmodCount : 0;
        const auto bagCount = bags.size() / 4;
        const auto generatorTotal = generators.size() / 4;
        if (first > last || last >= bagCount)
            fail(juce::String("damaged ") + what + " zone list");
        std::vector<Zone> result;
        for (auto bag = first; bag < last; ++bag)
        {
            const std::size_t genStart = u16(&bags[bag * 4]), genEnd = u16(&bags[bag * 4 + 4]);
            const std::size_t modStart = u16(&bags[bag * 4 + 2]), modEnd = u16(&bags[bag * 4 + 6]);
            if (genStart > genEnd || genEnd > generatorTotal || modStart > modEnd ||
                modEnd > modCount)
                fail(juce::String("damaged ") + what + " generator list");
            Zone zone;
            zone.bag = &bags == &ibag ? pbag.size() / 4 + bag : bag;
            std::vector<Modulator> stated;
            for (auto m = modStart; m < modEnd; ++m)
            {
                const auto modulator =
                    readModulator(&modulators[m * 10], static_cast<int>(firstOrigin + m));
                if (isDefined(modulator))
                    stated.push_back(modulator);
                else
                    ++zone.undefinedModulators;
            }
            zone.modulators = withoutRepeats(stated, zone.repeatedModulators);
            for (auto g = genStart; g < genEnd; ++g)
            {
                const auto oper = u16(&generators[g * 4]);
                if (oper < generatorCount)
                {
                    zone.set[oper] = true;
                    zone.amount[oper] = u16(&generators[g * 4 + 2]);
                }
            }
            result.push_back(zone);
        }
        return result;
    }
};

bool isKnownChunk(const juce::String& id)
{
    static const juce::StringArray known{"LIST", "ifil", "isng", "INAM", "irom", "iver",
                                         "ICRD", "IENG", "IPRD", "ICOP", "ICMT", "ISFT",
                                         "smpl", "sm24", "phdr", "pbag", "pmod", "pgen",
                                         "inst", "ibag", "imod", "igen", "shdr"};
    return known.contains(id);
}

// Reads the chunks of one RIFF list or of the file itself, each checked against its parent.
class ChunkReader
{
public:
    ChunkReader(const juce::File& file, juce::FileInputStream& stream, juce::int64 fileSize)
        : file_(file), stream_(stream), fileSize_(fileSize)
    {
    }

    std::vector<std::uint8_t> read(juce::int64 offset, juce::int64 size)
    {
        if (offset < 0 || size < 0 || offset + size > fileSize_)
            fail("is truncated");
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        if (!stream_.setPosition(offset) ||
            stream_.read(bytes.data(), static_cast<int>(size)) != static_cast<int>(size))
            fail("cannot be read");
        return bytes;
    }

    struct Chunk
    {
        juce::String id;
        juce::int64 data = 0, size = 0;
    };

    // The chunks between `start` and `end`.
    std::vector<Chunk> chunks(juce::int64 start, juce::int64 end, const juce::String& parent)
    {
        std::vector<Chunk> found;
        for (auto at = start; at + 8 <= end;)
        {
            const auto header = read(at, 8);
            Chunk chunk{fourCC(header.data()), at + 8, u32(header.data() + 4)};
            if (chunk.data + chunk.size > end)
                fail("is truncated: chunk '" + chunk.id + "' in '" + parent + "' claims " +
                     juce::String(chunk.size) + " bytes, " + juce::String(end - chunk.data) +
                     " remain");
            found.push_back(chunk);
            // RIFF pads odd chunks to even sizes, but some writers of compressed fonts leave an
            // odd sample chunk unpadded: a known chunk right after it says which.
            at = chunk.data + chunk.size;
            if ((chunk.size & 1) != 0 &&
                !(at + 4 <= end && isKnownChunk(fourCC(read(at, 4).data()))))
                ++at;
        }
        return found;
    }

    [[noreturn]] void fail(const juce::String& message) const
    {
        throw SourceError({file_, 0}, message);
    }

private:
    juce::File file_;
    juce::FileInputStream& stream_;
    juce::int64 fileSize_;
};

Font readFont(const juce::File& file)
{
    Font font;
    font.file = file;
    juce::FileInputStream stream(file);
    if (!stream.openedOk())
        font.fail("cannot be opened");
    const auto fileSize = stream.getTotalLength();
    ChunkReader reader(file, stream, fileSize);
    if (fileSize < 12)
        font.fail("is not a SoundFont: too short for a RIFF header");

    const auto header = reader.read(0, 12);
    if (fourCC(header.data()) != "RIFF")
        font.fail("is not a SoundFont: not a RIFF file");
    if (fourCC(header.data() + 8) != "sfbk")
        font.fail("is not a SoundFont: a RIFF file of form '" + fourCC(header.data() + 8) + "'");
    const auto riffEnd = 8 + static_cast<juce::int64>(u32(header.data() + 4));
    if (riffEnd > fileSize)
        font.fail("is truncated: its RIFF chunk claims " + juce::String(riffEnd) +
                  " bytes, the file has " + juce::String(fileSize));

    std::map<juce::String, ChunkReader::Chunk> tables;
    bool hasSamples = false;
    for (const auto& list : reader.chunks(12, riffEnd, "sfbk"))
    {
        if (list.id != "LIST" || list.size < 4)
            continue;
        const auto type = fourCC(reader.read(list.data, 4).data());
        for (const auto& chunk : reader.chunks(list.data + 4, list.data + list.size, type))
        {
            if (type == "INFO")
            {
                const auto bytes = reader.read(chunk.data, std::min(chunk.size, maxTextBytes));
                const auto text = fixedText(bytes.data(), bytes.size());
                if (chunk.id == "ifil" && bytes.size() >= 4)
                    font.major = u16(bytes.data());
                else if (chunk.id == "ICMT")
                    font.comment = text;
                else if (chunk.id == "IENG")
                    font.engineer = text;
                else if (chunk.id == "ICOP")
                    font.copyright = text;
            }
            else if (type == "sdta")
            {
                hasSamples = hasSamples || (chunk.id == "smpl" && chunk.size > 0);
                font.has24 = font.has24 || (chunk.id == "sm24" && chunk.size > 0);
            }
            else if (type == "pdta")
            {
                tables[chunk.id] = chunk;
            }
        }
    }
    if (!hasSamples)
        font.fail("is not a usable SoundFont: it holds no sample data");

    // Each table: whole records, the terminal record included.
    auto table = [&](const char* id, juce::int64 recordSize, std::size_t minRecords)
    {
        const auto found = tables.find(id);
        if (found == tables.end())
            font.fail(juce::String("is not a usable SoundFont: it has no '") + id + "' table");
        const auto& chunk = found->second;
        if (chunk.size % recordSize != 0 ||
            chunk.size / recordSize < static_cast<juce::int64>(minRecords))
            font.fail(juce::String("is damaged: its '") + id + "' table of " +
                      juce::String(chunk.size) + " bytes is not whole records of " +
                      juce::String(recordSize));
        if (chunk.size > maxTableBytes)
            font.fail(juce::String("is damaged: its '") + id + "' table claims " +
                      juce::File::descriptionOfSizeInBytes(chunk.size));
        return reader.read(chunk.data, chunk.size);
    };

    const auto phdr = table("phdr", 38, 2);
    for (std::size_t at = 0; at < phdr.size(); at += 38)
        font.presets.push_back({fixedText(&phdr[at], 20), u16(&phdr[at + 20]), u16(&phdr[at + 22]),
                                u16(&phdr[at + 24])});
    font.pbag = table("pbag", 4, 1);
    font.pmod = table("pmod", 10, 1);
    font.pmodCount = font.pmod.size() / 10;
    font.pgen = table("pgen", 4, 1);
    const auto inst = table("inst", 22, 1);
    for (std::size_t at = 0; at < inst.size(); at += 22)
    {
        font.instrumentNames.push_back(fixedText(&inst[at], 20));
        font.instrumentBags.push_back(u16(&inst[at + 20]));
    }
    font.ibag = table("ibag", 4, 1);
    font.imod = table("imod", 10, 1);
    font.imodCount = font.imod.size() / 10;
    font.igen = table("igen", 4, 1);
    font.checkIndexes();
    const auto shdr = table("shdr", 46, 1);
    for (std::size_t at = 0; at + 46 < shdr.size(); at += 46)
        font.samples.push_back({shdr[at + 40], u16(&shdr[at + 44])});
    return font;
}

juce::String presetLabel(const Font::Preset& preset)
{
    return juce::String(preset.bank) + ":" + juce::String(preset.program) + " " + preset.name;
}

juce::StringArray presetList(const Font& font)
{
    std::vector<const Font::Preset*> sorted;
    for (std::size_t i = 0; i + 1 < font.presets.size(); ++i)
        sorted.push_back(&font.presets[i]);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto* a, const auto* b)
                     { return a->bank != b->bank ? a->bank < b->bank : a->program < b->program; });
    juce::StringArray list;
    for (const auto* preset : sorted)
        list.add(presetLabel(*preset));
    return list;
}

struct PresetLayout
{
    const Font::Preset* preset = nullptr;
    std::vector<PresetZone> zones;
    Range keys{128, -1}; // the union of the zones' keys
    std::map<juce::String, int> ignored;
    std::set<std::size_t> countedBags; // zones whose unread modulators are counted
    std::size_t appliedModulators = 0;
};

void countIgnored(PresetLayout& layout, const juce::String& what, int n)
{
    if (n > 0)
        layout.ignored[what] += n;
}

// The index of the preset, or a refusal that lists the presets the font holds.
std::size_t findPreset(const Font& font, int bank, int program)
{
    std::size_t index = 0;
    for (; index + 1 < font.presets.size(); ++index)
        if (font.presets[index].bank == bank && font.presets[index].program == program)
            break;
    if (index + 1 >= font.presets.size())
    {
        const auto presets = presetList(font);
        juce::StringArray shown;
        for (int i = 0; i < std::min(8, presets.size()); ++i)
            shown.add(presets[i]);
        font.fail("has no preset " + juce::String(bank) + ":" + juce::String(program) +
                  "; it holds " +
                  (presets.isEmpty()
                       ? juce::String("none")
                       : shown.joinIntoString(", ") +
                             (presets.size() > shown.size()
                                  ? " and " + juce::String(presets.size() - shown.size()) + " more"
                                  : juce::String())));
    }
    return index;
}

// A first zone without the generator that ends a zone is the global zone of the list.
std::optional<Zone> splitGlobal(std::vector<Zone>& zones, int terminal)
{
    if (!zones.empty() && !zones.front().has(terminal))
    {
        auto global = zones.front();
        zones.erase(zones.begin());
        return global;
    }
    return std::nullopt;
}

// What a preset zone paired with an instrument zone plays (each with its list's global zone, or
// null), or nothing when their ranges do not meet.
std::optional<PresetZone> pairZones(const Zone& presetZone, const Zone* pg, const Zone& zone,
                                    const Zone* ig, const SampleHeader& sample,
                                    PresetLayout& layout)
{
    PresetZone sounding;
    sounding.keys = intersect(rangeOf(presetZone, pg, keyRange), rangeOf(zone, ig, keyRange));
    sounding.velocities = intersect(rangeOf(presetZone, pg, velRange), rangeOf(zone, ig, velRange));
    if (sounding.keys.empty() || sounding.velocities.empty())
        return std::nullopt;

    // Instrument values replace the instrument's global ones; preset values add to them.
    auto local = [&](int generator, int fallback)
    { return zone.value(generator, ig != nullptr ? ig->value(generator, fallback) : fallback); };
    auto offset = [&](int generator)
    { return presetZone.value(generator, pg != nullptr ? pg->value(generator, 0) : 0); };
    auto both = [&](int generator) { return local(generator, -12000) + offset(generator); };

    const int overriding = local(overridingRootKey, -1);
    sounding.root = overriding >= 0 && overriding <= 127 ? overriding
                    : sample.originalPitch <= 127        ? sample.originalPitch
                                                         : 60;
    sounding.loops = (local(sampleModes, 0) & 1) != 0;
    sounding.delay = both(delayVolEnv);
    sounding.attack = both(attackVolEnv);
    sounding.hold = both(holdVolEnv);
    sounding.decay = both(decayVolEnv);
    sounding.sustain = local(sustainVolEnv, 0) + offset(sustainVolEnv);
    sounding.release = both(releaseVolEnv);
    sounding.keyToHold = local(keynumToVolEnvHold, 0) + offset(keynumToVolEnvHold);
    sounding.keyToDecay = local(keynumToVolEnvDecay, 0) + offset(keynumToVolEnvDecay);

    const std::array<const Zone*, 4> levels{&presetZone, pg, &zone, ig};
    for (const auto* level : levels)
    {
        if (level == nullptr)
            continue;
        // The volume envelope's release is the slot's own; the rest is in the recording.
        for (int g = delayModEnv; g <= keynumToVolEnvDecay; ++g)
            sounding.envelopeSettings += level->has(g) && g != releaseVolEnv ? 1 : 0;
        for (int g : {initialFilterFc, initialFilterQ, modLfoToFilterFc, modEnvToFilterFc})
            sounding.filterSettings += level->has(g) ? 1 : 0;
        if (layout.countedBags.insert(level->bag).second)
        {
            countIgnored(layout, "modulator the format does not define",
                         level->undefinedModulators);
            countIgnored(layout, "modulator repeated in its zone", level->repeatedModulators);
        }
        // Rendered dry, one note at a time.
        countIgnored(layout, "generator reverbEffectsSend", level->has(reverbEffectsSend) ? 1 : 0);
        countIgnored(layout, "generator chorusEffectsSend", level->has(chorusEffectsSend) ? 1 : 0);
        countIgnored(layout, "generator exclusiveClass", level->has(exclusiveClass) ? 1 : 0);
    }

    // Counted before they are combined, so that a font past the limit costs no more than it.
    for (const auto* level : levels)
        layout.appliedModulators += level != nullptr ? level->modulators.size() : 0;
    if (layout.appliedModulators > maxAppliedModulators)
        return sounding; // the font is refused
    const auto applied =
        modulatorsOf(ig != nullptr ? &ig->modulators : nullptr, zone.modulators,
                     pg != nullptr ? &pg->modulators : nullptr, presetZone.modulators);
    sounding.controllers = controllerModulation(applied);
    sounding.modulators = static_cast<int>(sounding.controllers.rendered.size());
    return sounding;
}

PresetLayout layoutOf(const Font& font, int bank, int program)
{
    PresetLayout layout;
    const auto index = findPreset(font, bank, program);
    layout.preset = &font.presets[index];

    auto presetZones = font.zones(font.pbag, font.pgen, font.pmod, layout.preset->firstBag,
                                  font.presets[index + 1].firstBag, "preset");
    const auto presetGlobal = splitGlobal(presetZones, instrumentGen);
    std::map<std::size_t, std::pair<std::vector<Zone>, std::optional<Zone>>> instruments;
    std::size_t pairs = 0;
    for (const auto& presetZone : presetZones)
    {
        if (!presetZone.has(instrumentGen))
        {
            countIgnored(layout, "preset zone without an instrument", 1);
            continue;
        }
        const std::size_t instrument = presetZone.raw(instrumentGen);
        if (instrument + 1 >= font.instrumentBags.size())
        {
            countIgnored(layout, "preset zone naming a missing instrument", 1);
            continue;
        }
        // Read once however many preset zones share the instrument.
        auto read = instruments.find(instrument);
        if (read == instruments.end())
        {
            auto zones =
                font.zones(font.ibag, font.igen, font.imod, font.instrumentBags[instrument],
                           font.instrumentBags[instrument + 1], "instrument");
            auto global = splitGlobal(zones, sampleIdGen);
            read = instruments.emplace(instrument, std::make_pair(std::move(zones), global)).first;
        }
        const auto& [instrumentZones, instrumentGlobal] = read->second;
        const Zone* pg = presetGlobal ? &*presetGlobal : nullptr;
        const Zone* ig = instrumentGlobal ? &*instrumentGlobal : nullptr;

        for (const auto& zone : instrumentZones)
        {
            if (++pairs > maxZonePairs)
                font.fail("is damaged: its preset pairs more than a million zones");
            if (!zone.has(sampleIdGen))
            {
                countIgnored(layout, "instrument zone without a sample", 1);
                continue;
            }
            const std::size_t sampleIndex = zone.raw(sampleIdGen);
            if (sampleIndex >= font.samples.size())
            {
                countIgnored(layout, "instrument zone naming a missing sample", 1);
                continue;
            }
            const auto& sample = font.samples[sampleIndex];
            if ((sample.type & 0x8000) != 0)
            {
                countIgnored(layout, "zone playing a sample from ROM", 1);
                continue;
            }
            const auto sounding = pairZones(presetZone, pg, zone, ig, sample, layout);
            if (layout.appliedModulators > maxAppliedModulators)
                font.fail("is damaged: its preset applies more than a million modulators");
            if (!sounding)
                continue;
            layout.keys.lo = std::min(layout.keys.lo, sounding->keys.lo);
            layout.keys.hi = std::max(layout.keys.hi, sounding->keys.hi);
            layout.zones.push_back(*sounding);
        }
    }
    if (layout.zones.empty())
        font.fail("preset " + presetLabel(*layout.preset) + " plays no sample");
    return layout;
}

} // namespace

Preset readPreset(const juce::File& file, int bank, int program)
{
    const auto font = readFont(file);
    auto layout = layoutOf(font, bank, program);
    return {layout.preset->name,
            presetLabel(*layout.preset),
            font.comment,
            font.engineer,
            font.copyright,
            font.has24,
            std::move(layout.zones),
            layout.keys,
            std::move(layout.ignored)};
}

} // namespace nusk::import::soundfont

namespace nusk::import
{

juce::StringArray soundFontPresets(const juce::File& soundFont)
{
    return soundfont::presetList(soundfont::readFont(soundFont));
}

} // namespace nusk::import
