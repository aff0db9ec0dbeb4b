#include "SfzReader.h"

#include "LibraryPath.h"
#include "SfzText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>

namespace nusk::import
{

namespace
{

constexpr std::size_t maxRegions = 100000;
// Distinct names kept in the report; a hostile file could otherwise make millions.
constexpr std::size_t maxIgnoredKinds = 4096;

enum Level
{
    control,
    global,
    master,
    group,
    region,
    levelCount
};

std::optional<Level> levelOf(std::string header)
{
    static const std::array<const char*, levelCount> names{"control", "global", "master", "group",
                                                           "region"};
    for (auto& c : header)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (int level = 0; level < levelCount; ++level)
        if (header == names[static_cast<std::size_t>(level)])
            return static_cast<Level>(level);
    return std::nullopt;
}

const std::array<const char*, 4> droppedKinds{"loops", "envelopes", "filters", "controllers"};

// The feature the engine does not play that an opcode belongs to (an index into droppedKinds), or
// -1 when it belongs to none of them (it is still counted as ignored).
int droppedKind(const std::string& name)
{
    const auto starts = [&name](const char* prefix) { return name.rfind(prefix, 0) == 0; };
    const auto digitAt = [&name](std::size_t i)
    { return i < name.size() && name[i] >= '0' && name[i] <= '9'; };
    if (starts("loop"))
        return 0;
    if (starts("ampeg_") || starts("pitcheg_") || starts("fileg_") || (starts("eg") && digitAt(2)))
        return 1;
    if ((starts("fil") && (digitAt(3) || (name.size() > 3 && name[3] == '_'))) ||
        starts("cutoff") || starts("resonance"))
        return 2;
    if (name.find("cc") != std::string::npos)
        return 3;
    return -1;
}

// Opcodes whose levels add up, in dB or as a percentage of full level.
bool isLevel(const std::string& name)
{
    static const std::set<std::string> names{
        "volume",         "gain",         "amplitude",        "global_volume",
        "master_volume",  "group_volume", "global_amplitude", "master_amplitude",
        "group_amplitude"};
    return names.count(name) > 0;
}

bool isAmplitude(const std::string& name)
{
    static const std::string suffix = "amplitude";
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

juce::String shown(const SfzToken& token)
{
    return utf8(token.name + "=" + sfzExcerpt(token.value));
}

std::optional<long long> integer(std::string_view text)
{
    if (text.size() > 1 && text[0] == '+' && text[1] != '-')
        text.remove_prefix(1);
    long long value = 0;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failed != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> number(std::string_view text)
{
    if (text.size() > 1 && text[0] == '+' && text[1] != '-')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failed != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A MIDI number, or a note name as SFZ writes it: a letter in either case, an optional sharp or
// flat (#, b, ♯, ♭) and an octave from -1 on, C4 being 60. Accidentals count from the written
// letter, so B#3 is 60 and Cb4 is 59, as they sound.
std::optional<long long> note(std::string_view text)
{
    if (const auto value = integer(text))
        return value;
    if (text.empty())
        return std::nullopt;
    static const std::array<int, 7> pitchOfLetter{9, 11, 0, 2, 4, 5, 7}; // a to g
    const auto letter = text[0] >= 'A' && text[0] <= 'Z' ? text[0] - 'A' + 'a' : text[0];
    if (letter < 'a' || letter > 'g')
        return std::nullopt;
    long long pitch = pitchOfLetter[static_cast<std::size_t>(letter - 'a')];
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '#')
        ++pitch, text.remove_prefix(1);
    else if (!text.empty() && (text[0] == 'b' || text[0] == 'B'))
        --pitch, text.remove_prefix(1);
    else if (text.rfind("\u266f", 0) == 0)
        ++pitch, text.remove_prefix(3);
    else if (text.rfind("\u266d", 0) == 0)
        --pitch, text.remove_prefix(3);
    const auto digits = text.substr(!text.empty() && text[0] == '-' ? 1 : 0);
    if (digits.empty() || digits.size() > 2 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return (*integer(text) + 1) * 12 + pitch;
}

// What the headers so far say about the regions under them.
struct Settings
{
    Region region; // keys, velocities, trigger, frames, round robin and keyswitch as written
    std::string sample;
    std::string defaultPath;
    int noteOffset = 0;
    int octaveOffset = 0;
    std::map<std::string, double> levels; // each level opcode as last written
    double transpose = 0;
    double tune = 0;          // cents
    std::vector<int> dropped; // ids of opcodes of features the engine does not play, sorted

    Settings() { region.root = 60; } // SFZ's pitch_keycenter when none is written
};

class SfzParser
{
public:
    SfzParser(const juce::File& sfzFile, const juce::File& libraryRoot, Library& out)
        : sfz(sfzFile), root(libraryRoot), library(out)
    {
        for (int kind = 0; kind < static_cast<int>(droppedKinds.size()); ++kind)
            kindOfId.push_back(kind); // the first ids stand for names past the limit
    }

    void take(const SfzToken& token)
    {
        if (token.kind == SfzToken::Kind::header)
            enterHeader(token);
        else if (token.kind == SfzToken::Kind::stray)
        {
            count("text that is not an opcode");
            noteOnce("stray", token.place.text(sfz.getParentDirectory()) + ": \"" +
                                  utf8(token.value) +
                                  "\" is not an opcode (name=value); such text was skipped.");
        }
        else if (skipping)
            return;
        else if (current < 0)
        {
            count("opcode " + utf8(token.name));
            noteOnce("before",
                     "Opcodes before the first header belong to no region and were skipped (" +
                         token.place.text(sfz.getParentDirectory()) + ").");
        }
        else
            apply(levels[static_cast<std::size_t>(current)], token);
    }

    void finish() { endRegion(); }

private:
    const juce::File sfz;
    const juce::File root;
    Library& library;

    std::array<Settings, levelCount> levels;
    std::array<bool, levelCount> open{};
    int current = -1;      // the level opcodes go to; -1 before the first header
    bool skipping = false; // under a header that is not read
    Place regionPlace;

    std::map<std::string, int> droppedIds;
    std::vector<int> kindOfId;
    std::set<std::string> noted;

    void enterHeader(const SfzToken& token)
    {
        endRegion();
        const auto level = levelOf(token.name);
        skipping = !level;
        if (!level)
        {
            const auto key = "header <" + utf8(token.name) + ">";
            if (count(key))
                library.notes.add(key.fromFirstOccurrenceOf(" ", false, false) +
                                  " headers are not read; what they hold was skipped.");
            return;
        }
        // A header starts its level afresh from the levels above it and closes those below.
        int parent = *level - 1;
        while (parent >= 0 && !open[static_cast<std::size_t>(parent)])
            --parent;
        levels[*level] = parent >= 0 ? levels[static_cast<std::size_t>(parent)] : Settings();
        for (int below = *level; below < levelCount; ++below)
            open[static_cast<std::size_t>(below)] = below == *level;
        current = *level;
        if (*level == region)
            regionPlace = token.place;
    }

    void apply(Settings& s, const SfzToken& t)
    {
        const auto& name = t.name;
        auto& r = s.region;
        if (name == "sample")
        {
            if (t.value.empty())
                throw SourceError(t.place, "sample names no file");
            s.sample = t.value;
        }
        else if (name == "default_path")
            s.defaultPath = t.value;
        else if (name == "note_offset")
            s.noteOffset = static_cast<int>(whole(t, -127, 127));
        else if (name == "octave_offset")
            s.octaveOffset = static_cast<int>(whole(t, -10, 10));
        else if (name == "key")
            r.loKey = r.hiKey = r.root = key(s, t, true);
        else if (name == "lokey")
            r.loKey = key(s, t, true);
        else if (name == "hikey")
            r.hiKey = key(s, t, true);
        else if (name == "pitch_keycenter")
            // "sample": the root note the recording's file states, which the writer reads.
            r.root = t.value == "sample" ? -1 : key(s, t, false);
        else if (name == "lovel")
            r.loVel = static_cast<int>(whole(t, 0, 127));
        else if (name == "hivel")
            r.hiVel = static_cast<int>(whole(t, 0, 127));
        else if (name == "trigger")
            r.trigger = trigger(t);
        else if (name == "seq_position")
            r.seqPosition = static_cast<int>(whole(t, 1, 100));
        else if (name == "lorand")
            r.loRand = fraction(t, 0, 1);
        else if (name == "hirand")
            r.hiRand = fraction(t, 0, 1);
        else if (name == "sw_last")
            r.keyswitch = key(s, t, false);
        else if (name == "sw_default")
            library.defaultKeyswitch = key(s, t, false);
        else if (isLevel(name))
            s.levels[name] = isAmplitude(name) ? fraction(t, 0, 1e6) : fraction(t, -1e6, 1e6);
        else if (name == "transpose")
            s.transpose = static_cast<double>(whole(t, -127, 127));
        else if (name == "tune")
            s.tune = fraction(t, -1e6, 1e6);
        else if (name == "offset")
            r.offset = whole(t, 0, std::numeric_limits<juce::int64>::max());
        else if (name == "end")
            r.end = whole(t, -1, std::numeric_limits<juce::int64>::max());
        else
        {
            // Keyswitch ranges only tell a player which keys are not notes: checked, then left.
            if (name == "sw_lokey" || name == "sw_hikey")
                key(s, t, false);
            count("opcode " + utf8(name));
            // Control settings (labels, initial controller values) belong to no region.
            if (current != control)
                drop(s, name);
        }
    }

    long long whole(const SfzToken& t, long long lowest, long long highest) const
    {
        const auto value = integer(t.value);
        if (!value)
            throw SourceError(t.place, shown(t) + " is not a whole number");
        return inRange(t, *value, lowest, highest);
    }

    double fraction(const SfzToken& t, double lowest, double highest) const
    {
        const auto value = number(t.value);
        if (!value)
            throw SourceError(t.place, shown(t) + " is not a number");
        if (*value < lowest || *value > highest)
            throw SourceError(t.place, shown(t) + " is outside " + juce::String(lowest) + " to " +
                                           juce::String(highest));
        return *value;
    }

    template <typename Number>
    Number inRange(const SfzToken& t, Number value, Number lowest, Number highest) const
    {
        if (value < lowest || value > highest)
            throw SourceError(t.place, shown(t) + " is outside " + juce::String(lowest) + " to " +
                                           juce::String(highest));
        return value;
    }

    // A note, moved by the control's note_offset and octave_offset. -1, where allowed, is SFZ's
    // "no key plays this region" and is not moved.
    int key(const Settings& s, const SfzToken& t, bool noneAllowed) const
    {
        const auto value = note(t.value);
        if (!value)
            throw SourceError(t.place, shown(t) +
                                           " is not a note (a MIDI number or a name such as c4, "
                                           "f#3, eb5)");
        if (noneAllowed && *value == -1)
            return -1;
        const auto moved = *value + s.noteOffset + 12 * s.octaveOffset;
        if (moved < 0 || moved > 127)
            throw SourceError(t.place,
                              shown(t) + " is outside the MIDI notes 0 to 127" +
                                  (moved != *value ? " after note_offset and octave_offset" : ""));
        return static_cast<int>(moved);
    }

    static Trigger trigger(const SfzToken& t)
    {
        const auto value = utf8(t.value).toLowerCase();
        if (value == "attack")
            return Trigger::attack;
        if (value == "release" || value == "release_key")
            return Trigger::release;
        if (value == "first")
            return Trigger::first;
        if (value == "legato")
            return Trigger::legato;
        throw SourceError(t.place, shown(t) + " is not a trigger (attack, release, release_key, "
                                              "first or legato)");
    }

    // True when the name is new to the report.
    bool count(const juce::String& key)
    {
        auto& ignored = library.ignored;
        if (ignored.count(key) == 0 && ignored.size() >= maxIgnoredKinds)
        {
            ++ignored["other opcodes and headers"];
            return false;
        }
        return ++ignored[key] == 1;
    }

    void noteOnce(const std::string& key, const juce::String& text)
    {
        if (noted.insert(key).second)
            library.notes.add(text);
    }

    void drop(Settings& s, const std::string& name)
    {
        const auto kind = droppedKind(name);
        if (kind < 0)
            return;
        auto id = kind;
        if (const auto known = droppedIds.find(name); known != droppedIds.end())
            id = known->second;
        else if (droppedIds.size() < maxIgnoredKinds)
        {
            id = static_cast<int>(kindOfId.size());
            droppedIds.emplace(name, id);
            kindOfId.push_back(kind);
        }
        const auto at = std::lower_bound(s.dropped.begin(), s.dropped.end(), id);
        if (at == s.dropped.end() || *at != id)
            s.dropped.insert(at, id);
    }

    void endRegion()
    {
        if (current == region && !skipping)
            addRegion(levels[region]);
        current = -1;
    }

    void addRegion(const Settings& s)
    {
        const auto place = [this] { return regionPlace.text(sfz.getParentDirectory()); };
        if (s.sample.empty())
        {
            count("region without a sample");
            noteOnce("no sample", "Regions without a sample were left out (" + place() + ").");
            return;
        }
        if (s.sample[0] == '*')
        {
            count("sample " + utf8(s.sample));
            noteOnce("generator", "Regions that play a built-in sound (*sine, *noise, ...) have no "
                                  "recording and were left out (" +
                                      place() + ").");
            return;
        }
        if (s.region.loKey < 0 || s.region.hiKey < 0)
        {
            count("region played by no key");
            noteOnce("no key",
                     "Regions that no key plays (a key of -1) were left out (" + place() + ").");
            return;
        }
        const auto written = utf8(s.defaultPath + s.sample);
        const auto path = resolveInsideLibrary(written, sfz.getParentDirectory(), root);
        if (path.problem.isNotEmpty())
            throw SourceError(regionPlace, "sample \"" + written + "\" " + path.problem + " (" +
                                               libraryOptionHint + ")");
        if (library.regions.size() >= maxRegions)
            throw SourceError(regionPlace, sfz.getFileName() + " holds more than " +
                                               juce::String(maxRegions) +
                                               " regions, more than the importer reads");

        auto out = s.region;
        out.place = regionPlace;
        out.file = path.file;
        for (const auto& [name, value] : s.levels)
            out.gainDb += isAmplitude(name) ? amplitudeDb(value) : value;
        out.pitchSemitones = s.transpose + s.tune / 100.0;
        for (const auto id : s.dropped)
            ++out.dropped[droppedKinds[static_cast<std::size_t>(
                kindOfId[static_cast<std::size_t>(id)])]];
        library.regions.push_back(std::move(out));
    }

    // A percentage of full level; silence is taken as SFZ's lowest volume.
    static double amplitudeDb(double percent)
    {
        return percent > 0 ? std::max(-144.0, 20.0 * std::log10(percent / 100.0)) : -144.0;
    }
};

} // namespace

Library readSfz(const juce::File& sfzFile, const juce::File& libraryRoot)
{
    if (!sfzFile.isAChildOf(libraryRoot))
        throw SourceError({sfzFile, 0}, "the library folder " + libraryRoot.getFullPathName() +
                                            " does not hold the SFZ file");
    Library library;
    library.format = "SFZ";
    library.source = sfzFile;
    library.name = sfzFile.getFileNameWithoutExtension();

    SfzParser parser(sfzFile, libraryRoot, library);
    readSfzText(
        sfzFile, libraryRoot, [&parser](const SfzToken& token) { parser.take(token); },
        library.notes);
    parser.finish();
    return library;
}

} // namespace nusk::import
