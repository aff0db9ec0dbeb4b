#include "readers/soundfont/SoundFontReader.h"

#include "library/Sounding.h"
#include "plan/Layers.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace nusk::import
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
    int modulators = 0;

    bool has(int generator) const { return set[static_cast<std::size_t>(generator)]; }
    std::uint16_t raw(int generator) const { return amount[static_cast<std::size_t>(generator)]; }
    int value(int generator, int fallback) const
    {
        return has(generator) ? static_cast<std::int16_t>(raw(generator)) : fallback;
    }
};

struct Range
{
    int lo = 0, hi = 127;
    bool empty() const { return lo > hi; }
    bool holds(int v) const { return v >= lo && v <= hi; }
    bool operator<(const Range& other) const
    {
        return lo != other.lo ? lo < other.lo : hi < other.hi;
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
    std::vector<std::uint8_t> pbag, pgen, ibag, igen;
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

    // The zones of bags [first, last): generators and modulator counts, checked.
    std::vector<Zone> zones(const std::vector<std::uint8_t>& bags,
                            const std::vector<std::uint8_t>& generators, std::size_t modCount,
                            std::size_t first, std::size_t last, const char* what) const
    {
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
            zone.modulators = static_cast<int>(modEnd - modStart);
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
    font.pmodCount = table("pmod", 10, 1).size() / 10;
    font.pgen = table("pgen", 4, 1);
    const auto inst = table("inst", 22, 1);
    for (std::size_t at = 0; at < inst.size(); at += 22)
    {
        font.instrumentNames.push_back(fixedText(&inst[at], 20));
        font.instrumentBags.push_back(u16(&inst[at + 20]));
    }
    font.ibag = table("ibag", 4, 1);
    font.imodCount = table("imod", 10, 1).size() / 10;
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

// ---------------------------------------------------------------------------------------------
// What a preset plays: each pairing of a preset zone with an instrument zone.

struct Sounding
{
    Range keys, velocities;
    int root = 60;
    bool loops = false;
    int envelopeSettings = 0, filterSettings = 0, modulators = 0;
    // The volume envelope, preset offsets added: timecents, and sustain in centibels.
    double delay = -12000, attack = -12000, hold = -12000, decay = -12000, sustain = 0;
    double keyToHold = 0, keyToDecay = 0;
    double release = -12000; // timecents

    // Seconds from note-on until the envelope holds its sustain level at `key`.
    double settleSeconds(int key) const
    {
        auto seconds = [](double timecents) { return std::pow(2.0, timecents / 1200.0); };
        const double keyShift = 60 - key;
        return seconds(delay) + seconds(attack) + seconds(hold + keyToHold * keyShift) +
               seconds(decay + keyToDecay * keyShift) * std::clamp(sustain / 1000.0, 0.0, 1.0);
    }
};

struct PresetLayout
{
    const Font::Preset* preset = nullptr;
    std::vector<Sounding> zones;
    Range keys{128, -1}; // the union of the zones' keys
    std::map<juce::String, int> ignored;
};

PresetLayout layoutOf(const Font& font, int bank, int program)
{
    PresetLayout layout;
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
    layout.preset = &font.presets[index];

    auto count = [&](const juce::String& what, int n)
    {
        if (n > 0)
            layout.ignored[what] += n;
    };
    // A first zone without the generator that ends a zone is the global zone of the list.
    auto split = [](std::vector<Zone>& zones, int terminal) -> std::optional<Zone>
    {
        if (!zones.empty() && !zones.front().has(terminal))
        {
            auto global = zones.front();
            zones.erase(zones.begin());
            return global;
        }
        return std::nullopt;
    };

    auto presetZones = font.zones(font.pbag, font.pgen, font.pmodCount, layout.preset->firstBag,
                                  font.presets[index + 1].firstBag, "preset");
    const auto presetGlobal = split(presetZones, instrumentGen);
    std::size_t pairs = 0;
    for (const auto& presetZone : presetZones)
    {
        if (!presetZone.has(instrumentGen))
        {
            count("preset zone without an instrument", 1);
            continue;
        }
        const std::size_t instrument = presetZone.raw(instrumentGen);
        if (instrument + 1 >= font.instrumentBags.size())
        {
            count("preset zone naming a missing instrument", 1);
            continue;
        }
        auto instrumentZones =
            font.zones(font.ibag, font.igen, font.imodCount, font.instrumentBags[instrument],
                       font.instrumentBags[instrument + 1], "instrument");
        const auto instrumentGlobal = split(instrumentZones, sampleIdGen);
        const Zone* pg = presetGlobal ? &*presetGlobal : nullptr;
        const Zone* ig = instrumentGlobal ? &*instrumentGlobal : nullptr;

        for (const auto& zone : instrumentZones)
        {
            if (++pairs > maxZonePairs)
                font.fail("is damaged: its preset pairs more than a million zones");
            if (!zone.has(sampleIdGen))
            {
                count("instrument zone without a sample", 1);
                continue;
            }
            const std::size_t sampleIndex = zone.raw(sampleIdGen);
            if (sampleIndex >= font.samples.size())
            {
                count("instrument zone naming a missing sample", 1);
                continue;
            }
            const auto& sample = font.samples[sampleIndex];
            if ((sample.type & 0x8000) != 0)
            {
                count("zone playing a sample from ROM", 1);
                continue;
            }

            Sounding sounding;
            sounding.keys =
                intersect(rangeOf(presetZone, pg, keyRange), rangeOf(zone, ig, keyRange));
            sounding.velocities =
                intersect(rangeOf(presetZone, pg, velRange), rangeOf(zone, ig, velRange));
            if (sounding.keys.empty() || sounding.velocities.empty())
                continue;

            // Instrument values replace the instrument's global ones; preset values add to them.
            auto local = [&](int generator, int fallback) {
                return zone.value(generator,
                                  ig != nullptr ? ig->value(generator, fallback) : fallback);
            };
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
                sounding.modulators += level->modulators;
                // Rendered dry, one note at a time.
                count("generator reverbEffectsSend", level->has(reverbEffectsSend) ? 1 : 0);
                count("generator chorusEffectsSend", level->has(chorusEffectsSend) ? 1 : 0);
                count("generator exclusiveClass", level->has(exclusiveClass) ? 1 : 0);
            }

            layout.keys.lo = std::min(layout.keys.lo, sounding.keys.lo);
            layout.keys.hi = std::max(layout.keys.hi, sounding.keys.hi);
            layout.zones.push_back(sounding);
        }
    }
    if (layout.zones.empty())
        font.fail("preset " + presetLabel(*layout.preset) + " plays no sample");
    return layout;
}

// The notes to render: the recorded roots the preset plays at the velocity, each moved into its
// zone's keys (a zone may sound away from its root), thinned evenly to 32.
std::vector<int> chooseRoots(const PresetLayout& layout, int velocity)
{
    constexpr std::size_t maxRoots = 32;
    std::set<int> distinct;
    for (bool anyVelocity : {false, true})
    {
        for (const auto& zone : layout.zones)
            if (anyVelocity || zone.velocities.holds(velocity))
                distinct.insert(std::clamp(zone.root, zone.keys.lo, zone.keys.hi));
        if (!distinct.empty())
            break;
    }
    std::vector<int> roots(distinct.begin(), distinct.end());

    if (roots.size() == 1)
    {
        // One recording for every key: notes every few semitones, the recorded one among them.
        const int root = roots.front();
        for (int step = 3;; ++step)
        {
            roots.clear();
            for (int note = root - ((root - layout.keys.lo) / step) * step; note <= layout.keys.hi;
                 note += step)
                roots.push_back(note);
            if (roots.size() <= maxRoots)
                break;
        }
    }
    if (roots.size() > maxRoots)
    {
        std::vector<int> thinned;
        for (std::size_t i = 0; i < maxRoots; ++i)
            thinned.push_back(
                roots[(i * (roots.size() - 1) + (maxRoots - 1) / 2) / (maxRoots - 1)]);
        roots = thinned;
    }
    return roots;
}

juce::String noteName(int note)
{
    return juce::MidiMessage::getMidiNoteName(note, true, true, 4);
}

// ---------------------------------------------------------------------------------------------
// Rendering.

// fluidsynth's own level. Its float output never clips, and a font's level means nothing outside
// it, so the notes are scaled together afterwards to peak where recordings of the other formats do.
constexpr double synthGain = 0.2;
constexpr double blockSeconds = 0.01, maxHeldSeconds = 8, maxTotalSeconds = 29.5;
constexpr double steadySeconds = 0.25, silentSeconds = 1, leadSeconds = 0.002;
// The engine has no loops: a sound that sustains is held this long at least, so a held chord of an
// organ or strings keeps sounding for as long as musicians usually hold one.
constexpr double sustainedSeconds = 4;
// A held note's loop: at most this long, at least half of it, matched over this stretch.
constexpr double loopSeconds = 0.5, loopMatchSeconds = 0.02;
const float settledRatio = std::pow(10.0f, -60.0f / 20.0f);
const float releasedRatio = std::pow(10.0f, -90.0f / 20.0f);
const float onsetRatio = std::pow(10.0f, -80.0f / 20.0f);
const float loudestPeak = std::pow(10.0f, -3.0f / 20.0f);

// fluidsynth reports through a process-wide logger: its errors become the message of ours.
struct FluidLog
{
    FluidLog()
    {
        lock = std::unique_lock<std::mutex>(mutex());
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, &FluidLog::capture, this);
    }
    ~FluidLog()
    {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, fluid_default_log_function, nullptr);
    }
    FluidLog(const FluidLog&) = delete;
    FluidLog& operator=(const FluidLog&) = delete;

    static void capture(int level, const char* message, void* data)
    {
        auto& log = *static_cast<FluidLog*>(data);
        if (level <= FLUID_ERR && message != nullptr && log.errors.size() < 4)
            log.errors.add(juce::String::fromUTF8(message));
    }
    static std::mutex& mutex()
    {
        static std::mutex shared;
        return shared;
    }

    std::unique_lock<std::mutex> lock;
    juce::StringArray errors;
};

struct Synth
{
    Synth(const juce::File& file, FluidLog& log, double rate)
    {
        settings = new_fluid_settings();
        if (settings == nullptr)
            throw SourceError({file, 0}, "cannot be rendered: the synthesiser did not start");
        fluid_settings_setnum(settings, "synth.sample-rate", rate);
        fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid_settings_setint(settings, "synth.chorus.active", 0);
        fluid_settings_setnum(settings, "synth.gain", synthGain);
        fluid_settings_setint(settings, "synth.cpu-cores", 1);
        synth = new_fluid_synth(settings);
        if (synth == nullptr)
            throw SourceError({file, 0}, "cannot be rendered: the synthesiser did not start");
        font = fluid_synth_sfload(synth, file.getFullPathName().toRawUTF8(), 0);
        if (font == FLUID_FAILED)
            throw SourceError({file, 0},
                              "is refused by the synthesiser" +
                                  (log.errors.isEmpty() ? juce::String()
                                                        : ": " + log.errors.joinIntoString("; ")));
    }
    ~Synth()
    {
        if (synth != nullptr)
            delete_fluid_synth(synth);
        if (settings != nullptr)
            delete_fluid_settings(settings);
    }
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    int font = FLUID_FAILED;
};

struct Rendered
{
    juce::AudioBuffer<float> audio;
    float peak = 0;
    // A note the preset holds while its key is down: frames of `audio` that loop while held,
    // ending where the key was let go, so that the font's own release follows the loop.
    bool held = false;
    juce::int64 loopStart = 0, loopEnd = 0;
};

float peakOf(const std::vector<float>& left, const std::vector<float>& right, std::size_t from,
             std::size_t to)
{
    float peak = 0;
    for (auto i = from; i < to; ++i)
        peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    return peak;
}

double rmsOf(const std::vector<float>& left, const std::vector<float>& right, std::size_t from,
             std::size_t to)
{
    double sum = 0;
    for (auto i = from; i < to; ++i)
        sum += static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i];
    return std::sqrt(sum / static_cast<double>(2 * std::max<std::size_t>(1, to - from)));
}

// The length, between `shortest` and `longest` frames, of the loop that ends at `end` whose start
// sounds most like its end: the frames before each are what the loop's crossing blends.
std::size_t loopLength(const std::vector<float>& left, const std::vector<float>& right,
                       std::size_t end, std::size_t shortest, std::size_t longest,
                       std::size_t window)
{
    std::size_t best = longest;
    double bestScore = -2;
    for (auto length = shortest; length <= longest && length + window <= end; ++length)
    {
        double both = 0, here = 0, there = 0;
        for (auto i = end - window; i < end; ++i)
        {
            const auto j = i - length;
            both +=
                static_cast<double>(left[i]) * left[j] + static_cast<double>(right[i]) * right[j];
            here +=
                static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i];
            there +=
                static_cast<double>(left[j]) * left[j] + static_cast<double>(right[j]) * right[j];
        }
        const auto score = both / std::sqrt(std::max(1e-30, here * there));
        if (score > bestScore)
        {
            bestScore = score;
            best = length;
        }
    }
    return best;
}

// Holds the note until its sound has settled, releases it and keeps what sounds, from just before
// its onset to 90 dB below its peak. Empty when the note makes no sound.
Rendered renderNote(Synth& synth, int key, int velocity, double settleSeconds, double rate)
{
    auto framesOf = [rate](double seconds) { return static_cast<std::size_t>(seconds * rate); };
    const auto blockFrames = std::max<std::size_t>(1, framesOf(blockSeconds));
    const auto maxHeldFrames = framesOf(maxHeldSeconds), maxTotalFrames = framesOf(maxTotalSeconds);
    const auto steadyWindow = framesOf(steadySeconds), silentFrames = framesOf(silentSeconds);
    const auto leadFrames = framesOf(leadSeconds);

    std::vector<float> left, right;
    std::size_t frames = 0;
    float peak = 0;
    auto renderBlock = [&]
    {
        left.resize(frames + blockFrames);
        right.resize(frames + blockFrames);
        fluid_synth_write_float(synth.synth, static_cast<int>(blockFrames), left.data(),
                                static_cast<int>(frames), 1, right.data(), static_cast<int>(frames),
                                1);
        const float blockPeak = peakOf(left, right, frames, frames + blockFrames);
        frames += blockFrames;
        peak = std::max(peak, blockPeak);
        return blockPeak;
    };

    const auto settleFrames =
        framesOf(std::min(std::max(settleSeconds, sustainedSeconds), maxHeldSeconds));
    fluid_synth_noteon(synth.synth, 0, key, velocity);
    bool held = false;
    for (;;)
    {
        const float blockPeak = renderBlock();
        if (peak == 0 && frames >= silentFrames)
            break;
        if (peak > 0 && blockPeak < peak * settledRatio)
            break;
        // The envelope holds its sustain and the level shows it: what the loop plays is in.
        if (frames >= settleFrames + 2 * steadyWindow)
        {
            const auto recent = rmsOf(left, right, frames - steadyWindow, frames);
            const auto before =
                rmsOf(left, right, frames - 2 * steadyWindow, frames - steadyWindow);
            held = recent > 0 && before > 0 && std::abs(20 * std::log10(recent / before)) < 1.0;
            if (held)
                break;
        }
        if (frames >= maxHeldFrames)
            break;
    }
    const auto releasedAt = frames;
    fluid_synth_noteoff(synth.synth, 0, key);
    while (peak > 0 && frames < maxTotalFrames)
    {
        const float blockPeak = renderBlock();
        if (blockPeak < peak * releasedRatio ||
            fluid_synth_get_active_voice_count(synth.synth) == 0)
            break;
    }
    fluid_synth_all_sounds_off(synth.synth, 0);

    Rendered rendered;
    if (peak <= 0)
        return rendered;
    std::size_t onset = 0;
    while (onset < frames &&
           std::max(std::abs(left[onset]), std::abs(right[onset])) < peak * onsetRatio)
        ++onset;
    std::size_t end = frames;
    while (end > onset &&
           std::max(std::abs(left[end - 1]), std::abs(right[end - 1])) < peak * releasedRatio)
        --end;
    const auto start = onset > leadFrames ? onset - leadFrames : 0;
    end = std::min(end, start + maxTotalFrames);
    const auto length = static_cast<int>(end - start);
    rendered.audio.setSize(2, length);
    rendered.audio.copyFrom(0, 0, left.data() + start, length);
    rendered.audio.copyFrom(1, 0, right.data() + start, length);
    rendered.peak = peak;
    // The steady stretch before the key was let go loops; its length follows the sound's period.
    const auto longest = framesOf(loopSeconds);
    if (held && releasedAt <= end && releasedAt >= start + 2 * longest)
    {
        const auto period =
            loopLength(left, right, releasedAt, longest / 2, longest, framesOf(loopMatchSeconds));
        rendered.held = true;
        rendered.loopStart = static_cast<juce::int64>(releasedAt - period - start);
        rendered.loopEnd = static_cast<juce::int64>(releasedAt - start);
    }
    return rendered;
}

juce::String decibels(double gain)
{
    return juce::String(20 * std::log10(gain), 1) + " dB";
}

} // namespace

juce::StringArray soundFontPresets(const juce::File& soundFont)
{
    return presetList(readFont(soundFont));
}

Library describeSoundFontPreset(const juce::File& soundFont, const SoundFontOptions& options)
{
    const auto font = readFont(soundFont);
    const auto layout = layoutOf(font, options.bank, options.program);
    const int velocity = std::clamp(options.velocity, 1, 127);

    Library library;
    library.format = "SoundFont";
    library.source = soundFont;
    library.name = layout.preset->name;
    library.description = font.comment;
    library.author = font.engineer;
    library.licence = font.copyright;
    library.ignored = layout.ignored;

    std::vector<int> roots;
    for (int root : options.roots)
        if (root >= 0 && root <= 127)
            roots.push_back(root);
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    if (roots.empty())
        roots = chooseRoots(layout, velocity);

    int otherLayers = 0, loops = 0; // the most velocity layers one note leaves out
    for (std::size_t i = 0; i < roots.size(); ++i)
    {
        const int root = roots[i];
        Region note;
        note.place = {soundFont, 0};
        note.name = noteName(root);
        note.root = root;
        note.loKey = i == 0 ? std::min(layout.keys.lo, root) : (roots[i - 1] + root) / 2 + 1;
        note.hiKey =
            i + 1 == roots.size() ? std::max(layout.keys.hi, root) : (root + roots[i + 1]) / 2;

        // The velocities at which a different set of zones sounds at this note: each is a layer.
        std::set<int> bounds{1, 128};
        for (const auto& zone : layout.zones)
            if (zone.keys.holds(root))
            {
                bounds.insert(std::clamp(zone.velocities.lo, 1, 128));
                bounds.insert(std::clamp(zone.velocities.hi + 1, 1, 128));
            }
        std::vector<Range> ranges;
        std::vector<std::vector<std::size_t>> zonesOf;
        for (auto at = bounds.begin(); std::next(at) != bounds.end(); ++at)
        {
            const Range range{*at, *std::next(at) - 1};
            std::vector<std::size_t> zones;
            for (std::size_t z = 0; z < layout.zones.size(); ++z)
                if (layout.zones[z].keys.holds(root) && layout.zones[z].velocities.holds(range.lo))
                    zones.push_back(z);
            if (zones.empty())
                continue;
            if (!zonesOf.empty() && zonesOf.back() == zones)
                ranges.back().hi = range.hi;
            else
            {
                ranges.push_back(range);
                zonesOf.push_back(std::move(zones));
            }
        }
        const auto played = std::find_if(ranges.begin(), ranges.end(),
                                         [velocity](const Range& r) { return r.holds(velocity); });
        otherLayers = std::max(otherLayers,
                               static_cast<int>(ranges.size()) - (played != ranges.end() ? 1 : 0));
        bool anyLoop = false;
        for (std::size_t layer = 0; layer < ranges.size(); ++layer)
        {
            const bool atVelocity = ranges[layer].holds(velocity);
            if (!options.layers && !atVelocity)
                continue;
            auto region = note;
            if (options.layers)
            {
                region.loVel = ranges[layer].lo;
                region.hiVel = ranges[layer].hi;
            }
            // What sounds in this range: its loops and settings are in the recording only as they
            // played for one note at one velocity.
            for (const auto z : zonesOf[layer])
            {
                const auto& zone = layout.zones[z];
                auto add = [&](const char* kind, int n)
                {
                    if (n > 0)
                        region.dropped[kind] += n;
                };
                add("loops", zone.loops ? 1 : 0);
                add("envelopes", zone.envelopeSettings);
                add("filters", zone.filterSettings);
                add("modulators", zone.modulators);
            }
            if (!options.layers && ranges.size() > 1)
                region.dropped["velocity layers"] = static_cast<int>(ranges.size()) - 1;
            anyLoop = anyLoop || region.dropped.count("loops") > 0;
            library.regions.push_back(region);
        }
        loops += anyLoop ? 1 : 0;
    }

    library.notes.add(
        options.layers
            ? "Each note was rendered once per velocity range of the preset (at velocity " +
                  juce::String(velocity) +
                  " where the range holds it, else at its middle), held until its sound settled "
                  "and then released."
            : "Each note was rendered at velocity " + juce::String(velocity) +
                  ", held until its sound settled and then released.");
    if (loops > 0)
        library.notes.add(juce::String(loops) + " of the " +
                          juce::String(static_cast<int>(roots.size())) +
                          " notes loop in the font.");
    if (otherLayers > 0 && !options.layers)
        library.notes.add("Up to " + juce::String(otherLayers) +
                          " velocity layers a note has sound only at other velocities than " +
                          juce::String(velocity) + " and are not in its recording.");
    return library;
}

namespace
{

// The velocity a region of a described preset is rendered at.
int renderVelocity(const Region& region, int velocity)
{
    return velocity >= region.loVel && velocity <= region.hiVel ? velocity
                                                                : (region.loVel + region.hiVel) / 2;
}

// Renders every region in `regions` into its `rendered`, scaled together; the regions that make
// no sound get none.
void renderRegions(const juce::File& soundFont, const SoundFontOptions& options, Library& library,
                   const std::vector<Region*>& regions)
{
    const auto font = readFont(soundFont);
    const auto layout = layoutOf(font, options.bank, options.program);
    const int velocity = std::clamp(options.velocity, 1, 127);

    FluidLog log;
    // The synthesiser's own limits on its rate.
    const double rate = std::clamp(options.sampleRate, 8000.0, 96000.0);
    if (rate != options.sampleRate)
        library.notes.add("Rendered at " + juce::String(rate, 0) +
                          " Hz, the nearest rate the "
                          "synthesiser renders at.");
    Synth synth(soundFont, log, rate);
    if (fluid_synth_program_select(synth.synth, 0, synth.font, options.bank, options.program) !=
        FLUID_OK)
        throw SourceError({soundFont, 0}, "preset " + juce::String(options.bank) + ":" +
                                              juce::String(options.program) +
                                              " is refused by the synthesiser");

    std::vector<Rendered> notes;
    std::vector<Region*> sounding;
    float loudest = 0;
    juce::StringArray silent;
    for (auto* region : regions)
    {
        const int at = renderVelocity(*region, velocity);
        double settle = 0;
        for (const auto& zone : layout.zones)
            if (zone.keys.holds(region->root) && zone.velocities.holds(at))
                settle = std::max(settle, zone.settleSeconds(region->root));

        auto rendered = renderNote(synth, region->root, at, settle, rate);
        const auto label =
            noteName(region->root) + (at != velocity ? " at velocity " + juce::String(at) : "");
        // FluidSynth ends every note at note-off over the preset's release.
        region->noteOff.followsNote = true;
        for (const auto& zone : layout.zones)
            if (zone.keys.holds(region->root) && zone.velocities.holds(at))
                region->noteOff.release.seconds =
                    std::max(region->noteOff.release.seconds, std::pow(2.0, zone.release / 1200.0));
        if (rendered.held)
        {
            region->noteOff.loopMode = nusk::LoopMode::sustain;
            region->noteOff.loopStart = rendered.loopStart;
            region->noteOff.loopEnd = rendered.loopEnd;
            region->noteOff.loopFrom = "the held note as rendered";
            region->dropped.erase("loops");
        }
        if (rendered.audio.getNumSamples() == 0)
        {
            silent.add(label);
            continue;
        }
        if (options.progress)
            options.progress("rendered " + label + " (" +
                             juce::String(rendered.audio.getNumSamples() / rate, 1) + " s)");
        loudest = std::max(loudest, rendered.peak);
        notes.push_back(std::move(rendered));
        sounding.push_back(region);
    }
    const auto held = std::count_if(sounding.begin(), sounding.end(),
                                    [](const Region* region)
                                    { return region->noteOff.loopMode != nusk::LoopMode::none; });
    if (held > 0)
        library.notes.add(juce::String(static_cast<int>(held)) + " of the " +
                          juce::String(static_cast<int>(sounding.size())) +
                          " notes sound on while held: each loops the end of its held part "
                          "until its key is let go, then rings out as the preset releases it.");
    if (!silent.isEmpty())
        library.notes.add("Silent at velocity " + juce::String(velocity) +
                          ", left out: " + silent.joinIntoString(", ") + ".");
    if (sounding.empty())
        throw SourceError({soundFont, 0}, "preset " + presetLabel(*layout.preset) +
                                              " makes no sound at velocity " +
                                              juce::String(velocity));

    // One level for every note keeps the preset's balance between them.
    const float scale = loudestPeak / loudest;
    library.notes.add("The notes were scaled together by " + decibels(scale) +
                      " so that the loudest peaks at -3 dBFS" +
                      (loudest > 1
                           ? juce::String(" (the synthesiser's own level would have clipped).")
                           : juce::String(".")));
    for (std::size_t i = 0; i < sounding.size(); ++i)
    {
        auto audio = std::make_shared<RenderedAudio>();
        audio->audio = std::move(notes[i].audio);
        audio->audio.applyGain(scale);
        audio->sampleRate = rate;
        audio->bitsPerSample = font.has24 ? 24 : 16;
        sounding[i]->rendered = std::move(audio);
    }
}

} // namespace

Library renderSoundFont(const juce::File& soundFont, const SoundFontOptions& options)
{
    auto library = describeSoundFontPreset(soundFont, options);
    std::vector<Region*> all;
    for (auto& region : library.regions)
        all.push_back(&region);
    renderRegions(soundFont, options, library, all);
    std::vector<Region> kept;
    for (auto& region : library.regions)
        if (region.rendered != nullptr)
            kept.push_back(std::move(region));
    library.regions = std::move(kept);
    return library;
}

void renderPlannedNotes(const juce::File& soundFont, const SoundFontOptions& options,
                        Library& library, Plan& plan)
{
    std::vector<Region*> planned;
    std::vector<int> loopsDropped;
    for (auto& slot : plan.slots)
    {
        planned.push_back(&slot.region);
        const auto loops = slot.region.dropped.find("loops");
        loopsDropped.push_back(loops != slot.region.dropped.end() ? loops->second : 0);
    }
    renderRegions(soundFont, options, library, planned);
    std::vector<PlannedSlot> kept;
    for (std::size_t index = 0; index < plan.slots.size(); ++index)
    {
        auto& slot = plan.slots[index];
        if (slot.region.rendered == nullptr)
            continue;
        // The plan was made before the notes were heard: a note held on a loop keeps that loop,
        // so it is no longer a loop left behind, and its release is the preset's.
        slot.noteOff = slotNoteOff(slot.region.noteOff, PlayerState{});
        if (loopsDropped[index] > 0 && slot.region.dropped.count("loops") == 0)
            if ((plan.leftBehind["loops"] -= loopsDropped[index]) <= 0)
                plan.leftBehind.erase("loops");
        kept.push_back(std::move(slot));
    }
    plan.slots = std::move(kept);
    closeGaps(plan.slots);
}

} // namespace nusk::import
