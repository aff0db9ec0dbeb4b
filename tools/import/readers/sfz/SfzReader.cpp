#include "readers/sfz/SfzReader.h"

#include "library/Controllers.h"
#include "library/LibraryPath.h"
#include "library/Recording.h"
#include "readers/sfz/SfzText.h"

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

const std::array<const char*, 6> droppedKinds{
    "loops",       "envelopes", "filters that move while a note sounds",
    "controllers", "LFOs",      "pan and stereo width per region"};

// The feature the engine does not play that an opcode belongs to (an index into droppedKinds), or
// -1 when it belongs to none of them (it is still counted as ignored).
int droppedKind(const std::string& name)
{
    const auto starts = [&name](const char* prefix) { return name.rfind(prefix, 0) == 0; };
    const auto digitAt = [&name](std::size_t i)
    { return i < name.size() && name[i] >= '0' && name[i] <= '9'; };
    if (starts("loop"))
        return -1; // judged per region from its loop mode and its recording
    if (starts("lfo") || starts("amplfo_") || starts("pitchlfo_") || starts("fillfo_"))
        return 4;
    if (name == "pan" || name == "position" || name == "width")
        return 5;
    if (starts("ampeg_") || starts("pitcheg_") || starts("fileg_") || (starts("eg") && digitAt(2)))
        return 1;
    if ((starts("fil") && (digitAt(3) || (name.size() > 3 && name[3] == '_'))) ||
        starts("cutoff") || starts("resonance"))
        return 2; // the static filter's own opcodes are read before this is asked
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

// A value that cannot be used: the opcode is skipped, with a note naming its place.
struct BadValue
{
    juce::String message;
};

// The number at the end of an opcode's name after `prefix` ("locc64" -> 64), when it is one.
std::optional<int> numberAfter(const std::string& name, const std::string& prefix, int highest)
{
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const auto value = integer(std::string_view(name).substr(prefix.size()));
    if (!value || *value < 0 || *value > highest || name[prefix.size()] == '+')
        return std::nullopt;
    return static_cast<int>(*value);
}

// Opcodes whose names say they are conditions on the player's state; one the reader does not
// judge makes its region uncertain rather than always playing.
bool looksLikeCondition(const std::string& name)
{
    const auto starts = [&name](const char* prefix) { return name.rfind(prefix, 0) == 0; };
    return (starts("lo") && !starts("loop") && !starts("lop")) ||
           (starts("hi") && !starts("hint_")) || starts("on_lo") || starts("on_hi") ||
           starts("start_lo") || starts("start_hi") || starts("sw_");
}

// What <control> sets: it replaces these and nothing else.
struct Control
{
    std::string defaultPath;
    int noteOffset = 0;
    int octaveOffset = 0;
};

// What the headers so far say about the regions under them.
struct Settings
{
    Region region; // keys, velocities, trigger, frames, round robin and keyswitch as written
    std::string sample;
    std::optional<std::string> defaultPath; // written outside <control>, as some libraries do
    std::map<std::string, double> levels;   // each level opcode as last written
    double transpose = 0;
    double tune = 0;          // cents
    std::vector<int> dropped; // ids of opcodes of features the engine does not play, sorted

    // Conditions by what they ask about ("cc64", "bend"), each opcode setting one end.
    std::map<std::string, StateRange> ranges;
    std::map<std::string, Crossfade> fades; // "xfin_vel", "xfout_cc1", ...
    std::string velocityCurve = "power", keyCurve = "power", controllerCurve = "power";
    std::map<int, double> volumeByCc, amplitudeByCc, pitchByCc, velocityTrackByCc;
    // The curve each controller's amount runs through, by target ("amplitude", "volume",
    // "pitch", "ampeg_release", "amp_veltrack") and controller.
    std::map<std::pair<std::string, int>, int> curveOf;
    std::optional<double> velocityTrack;       // amp_veltrack, percent
    std::map<int, double> velocityCurvePoints; // amp_velcurve_N
    double releaseDecayDb = 0;                 // rt_decay
    StaticFilter filter;
    bool filterMoves = false;                  // fil_keytrack or fil_veltrack away from 0
    std::map<int, juce::String> triggeredByCc; // on_locc/on_hicc: the controller starts it
    std::set<std::string> unknownConditions;
    std::string loopMode;
    // Note-off: the amplitude envelope and release as written, and the loop's frames (loop_end
    // inclusive, as the format writes it).
    SourceNoteOff noteOff;
    std::optional<juce::int64> loopStart, loopEnd;
    bool pitchFromSample = false;
    bool playsNothing =
        false; // end=-1 written: the region plays nothing (-1 unwritten: to the end)

    // SFZ's pitch_keycenter and ampeg_release when none is written.
    Settings()
    {
        region.root = 60;
        noteOff.release.seconds = 0.001;
    }
};

// A file the library names in another letter case than the disk holds (libraries made on
// systems that ignore case), found one folder at a time below `root`.
juce::File findIgnoringCase(const juce::File& wanted, const juce::File& root)
{
    const auto relative = wanted.getRelativePathFrom(root);
    juce::File at = root;
    for (const auto& part : juce::StringArray::fromTokens(relative, "/", ""))
    {
        if (part.isEmpty())
            continue;
        auto exact = at.getChildFile(part);
        if (exact.exists())
        {
            at = exact;
            continue;
        }
        juce::File found;
        for (const auto& entry : juce::RangedDirectoryIterator(at, false, "*",
                                                               juce::File::findFilesAndDirectories |
                                                                   juce::File::ignoreHiddenFiles))
            if (entry.getFile().getFileName().equalsIgnoreCase(part))
            {
                found = entry.getFile();
                break;
            }
        if (found == juce::File())
            return {};
        at = found;
    }
    return at.existsAsFile() && at.isAChildOf(root) ? at : juce::File();
}

class SfzParser
{
public:
    SfzParser(const juce::File& sfzFile, const juce::File& libraryRoot, Library& out)
        : sfz(sfzFile), root(libraryRoot), library(out)
    {
        for (int kind = 0; kind < static_cast<int>(droppedKinds.size()); ++kind)
            kindOfId.push_back(kind); // the first ids stand for names past the limit
        formats.registerBasicFormats();
    }

    void take(const SfzToken& token)
    {
        if (token.kind == SfzToken::Kind::header)
            enterHeader(token);
        else if (token.kind == SfzToken::Kind::stray)
        {
            count("text that is not an opcode");
            noteOnce("stray", token.place.text(base()) + ": \"" + utf8(token.value) +
                                  "\" is not an opcode (name=value); such text was skipped.");
        }
        else if (skipping)
            return;
        else if (current < 0 && current != curveHeader)
        {
            count("opcode " + utf8(token.name));
            noteOnce("before", "Opcodes before the first header belong to no region and were "
                               "skipped (" +
                                   token.place.text(base()) + ").");
        }
        else
        {
            try
            {
                if (current == control)
                    applyControl(token);
                else if (current == curveHeader)
                    applyCurve(token);
                else
                    apply(levels[static_cast<std::size_t>(current)], token);
            }
            catch (const BadValue& bad)
            {
                // Players skip what they cannot read; the rest of the region still plays.
                count("opcodes with a value that cannot be used");
                problemNote(token.place.text(base()) + ": " + bad.message +
                            "; the opcode was ignored.");
            }
        }
    }

    void finish()
    {
        endCurve();
        endRegion();
        resolveCurveIndices();
        answerControllers();
        if (problems > maxProblemNotes)
            library.notes.add(juce::String(problems - maxProblemNotes) +
                              " more values and recordings like these were skipped.");
    }

private:
    // A library with a missing folder or a bad habit would otherwise bury the report.
    static constexpr int maxProblemNotes = 20;

    const juce::File sfz;
    const juce::File root;
    Library& library;
    juce::AudioFormatManager formats;
    std::map<juce::File, RecordingFacts> recordings; // each file looked at once
    std::map<juce::File, juce::File> located;        // each path as written, and the file found

    Control controlSettings;
    // A <curve> being read: its index and the points written (vNNN), -1 while unnamed.
    static constexpr int curveHeader = -2;
    struct CurvePoints
    {
        int index = -1;
        std::map<int, double> points;
        Place place;
    } curveRead;
    std::array<Settings, levelCount> levels;
    std::array<bool, levelCount> open{};
    int current = -1;      // the level opcodes go to; -1 before the first header
    bool skipping = false; // under a header that is not read
    Place regionPlace;
    int problems = 0;

    void problemNote(const juce::String& text)
    {
        if (++problems <= maxProblemNotes)
            library.notes.add(text);
    }

    std::map<std::string, int> droppedIds;
    std::vector<int> kindOfId;
    std::set<std::string> noted;

    juce::File base() const { return sfz.getParentDirectory(); }

    void enterHeader(const SfzToken& token)
    {
        endCurve();
        endRegion();
        const auto level = levelOf(token.name);
        skipping = !level;
        if (!level && juce::String(token.name).equalsIgnoreCase("curve"))
        {
            skipping = false;
            current = curveHeader;
            curveRead = {};
            return;
        }
        if (!level)
        {
            const auto key = "header <" + utf8(token.name) + ">";
            if (count(key))
                library.notes.add(key.fromFirstOccurrenceOf(" ", false, false) +
                                  " headers are not read; what they hold was skipped.");
            return;
        }
        current = *level;
        // <control> replaces what it sets and leaves <global>, <master> and <group> standing.
        if (*level == control)
        {
            controlSettings = Control();
            return;
        }
        // A header starts its level afresh from the levels above it and closes those below.
        int parent = *level - 1;
        while (parent > control && !open[static_cast<std::size_t>(parent)])
            --parent;
        levels[*level] = parent > control ? levels[static_cast<std::size_t>(parent)] : Settings();
        for (int below = *level; below < levelCount; ++below)
            open[static_cast<std::size_t>(below)] = below == *level;
        if (*level == region)
            regionPlace = token.place;
    }

    void applyCurve(const SfzToken& t)
    {
        if (curveRead.points.empty() && curveRead.index < 0)
            curveRead.place = t.place;
        if (t.name == "curve_index")
            curveRead.index = static_cast<int>(whole(t, 0, 255));
        else if (const auto at = numberAfter(t.name, "v", 127); at && t.name.size() == 4)
            curveRead.points[*at] = fraction(t, -1e6, 1e6);
        else
            count("opcode " + utf8(t.name));
    }

    // A curve's 128 values, straight lines between its points; v000 and v127 are 0 and 1 unless
    // written.
    void endCurve()
    {
        if (current != curveHeader)
            return;
        current = -1;
        if (curveRead.index < 0)
        {
            count("header <curve> without curve_index");
            noteOnce("curve index", curveRead.place.text(base()) +
                                        ": a <curve> names no curve_index; such curves were "
                                        "skipped.");
            return;
        }
        auto points = curveRead.points;
        points.emplace(0, 0.0);
        points.emplace(127, 1.0);
        std::vector<double> values(128);
        for (int v = 0; v < 128; ++v)
        {
            const auto above = points.lower_bound(v);
            if (above->first == v)
            {
                values[static_cast<std::size_t>(v)] = above->second;
                continue;
            }
            const auto below = std::prev(above);
            values[static_cast<std::size_t>(v)] =
                below->second + (above->second - below->second) * (v - below->first) /
                                    static_cast<double>(above->first - below->first);
        }
        library.curves[curveRead.index] = std::move(values);
    }

    // Curves may be defined after the regions that name them: each index is checked once all are
    // read, and one neither built in nor defined is taken as linear, with a note.
    void resolveCurveIndices()
    {
        std::set<int> unknown;
        const auto check = [&](const ControllerAmount& a)
        {
            if (a.curve > 1 && library.curves.count(a.curve) == 0)
                unknown.insert(a.curve);
        };
        for (const auto& r : library.regions)
        {
            for (const auto* amounts :
                 {&r.volumeDbByController, &r.amplitudeByController, &r.pitchCentsByController})
                for (const auto& a : *amounts)
                    check(a);
            for (const auto* time :
                 {&r.noteOff.delay, &r.noteOff.attack, &r.noteOff.hold, &r.noteOff.decay,
                  &r.noteOff.sustainPercent, &r.noteOff.release})
                for (const auto& a : time->byController)
                    check(a);
        }
        for (const auto index : unknown)
        {
            count("curve index without a <curve>");
            library.notes.add("Curve " + juce::String(index) +
                              " is named but neither built in nor defined by a <curve>; it is "
                              "taken as linear.");
        }
    }

    void applyControl(const SfzToken& t)
    {
        const auto& name = t.name;
        if (name == "default_path")
            controlSettings.defaultPath = t.value;
        else if (name == "note_offset")
            controlSettings.noteOffset = static_cast<int>(whole(t, -127, 127));
        else if (name == "octave_offset")
            controlSettings.octaveOffset = static_cast<int>(whole(t, -10, 10));
        else if (name == "sw_default")
            library.defaultKeyswitch = key(t, false);
        else if (const auto cc = numberAfter(name, "set_cc", 511))
            library.controllerDefaults[*cc] = fraction(t, 0, 127);
        else if (const auto hdcc = numberAfter(name, "set_hdcc", 511))
            library.controllerDefaults[*hdcc] = 127.0 * fraction(t, 0, 1);
        else
            count("opcode " + utf8(name)); // labels and the like belong to no region
    }

    void setRange(Settings& s, const std::string& key, StateValue value, int number, bool low,
                  double at, double lowest, double highest)
    {
        auto found = s.ranges.find(key);
        if (found == s.ranges.end())
            found = s.ranges.emplace(key, StateRange{value, number, lowest, highest}).first;
        (low ? found->second.lo : found->second.hi) = at;
    }

    // Conditions on the player's state and the level and pitch controllers move; false when the
    // opcode is none of them.
    bool applyCondition(Settings& s, const SfzToken& t)
    {
        const auto& name = t.name;
        struct Plain
        {
            const char* lo;
            const char* hi;
            const char* key;
            StateValue value;
            double lowest, highest;
        };
        static const Plain plain[] = {
            {"lobend", "hibend", "bend", StateValue::pitchBend, -8192, 8192},
            {"lochanaft", "hichanaft", "chanaft", StateValue::channelAftertouch, 0, 127},
            {"lopolyaft", "hipolyaft", "polyaft", StateValue::polyAftertouch, 0, 127},
            {"loprog", "hiprog", "prog", StateValue::program, 0, 127},
            {"lochan", "hichan", "chan", StateValue::channel, 1, 16},
            {"lobpm", "hibpm", "bpm", StateValue::tempo, 0, 500},
        };
        for (const auto& p : plain)
            if (name == p.lo || name == p.hi)
            {
                setRange(s, p.key, p.value, 0, name == p.lo, fraction(t, p.lowest, p.highest),
                         p.lowest, p.highest);
                return true;
            }
        for (const auto& [prefix, low, scale] :
             {std::tuple{"locc", true, 1.0}, std::tuple{"hicc", false, 1.0},
              std::tuple{"lohdcc", true, 127.0}, std::tuple{"hihdcc", false, 127.0}})
            if (const auto cc = numberAfter(name, prefix, 511))
            {
                setRange(s, "cc" + std::to_string(*cc), StateValue::controller, *cc, low,
                         scale * fraction(t, 0, scale == 1.0 ? 127 : 1), 0, 127);
                return true;
            }
        for (const auto* prefix : {"on_locc", "on_hicc", "on_lohdcc", "on_hihdcc", "start_locc",
                                   "start_hicc", "start_lohdcc", "start_hihdcc"})
            if (const auto cc = numberAfter(name, prefix, 511))
            {
                fraction(t, 0, 127);
                s.triggeredByCc[*cc] =
                    "triggered by controller " + juce::String(*cc) + ", not by notes";
                return true;
            }
        if (name == "sw_last")
        {
            s.region.keyswitch = key(t, false);
            s.ranges.erase("swlast");
        }
        else if (name == "sw_lolast" || name == "sw_hilast")
        {
            s.region.keyswitch = -1;
            setRange(s, "swlast", StateValue::lastKeyswitch, 0, name == "sw_lolast", key(t, false),
                     0, 127);
        }
        else if (name == "sw_down" || name == "sw_up")
        {
            const auto k = key(t, false);
            const double held = name == "sw_down" ? 1 : 0;
            s.ranges["swdown"] = StateRange{StateValue::keyHeld, k, held, held};
        }
        else if (name == "sw_previous")
        {
            const double k = key(t, false);
            s.ranges["swprevious"] = StateRange{StateValue::previousNote, 0, k, k};
        }
        else if (const auto fade = fadeOf(name))
        {
            const auto& [key, written, low] = *fade;
            // An end not written stays where nothing fades: in at 0, out at 127.
            auto& f = s.fades.emplace(key, written).first->second;
            (low ? f.lo : f.hi) = f.over == Crossfade::Over::key ? key_(t) : fraction(t, 0, 127);
        }
        else if (name == "xf_velcurve" || name == "xf_keycurve" || name == "xf_cccurve")
        {
            const auto curve = utf8(t.value).toLowerCase();
            if (curve != "power" && curve != "gain")
                throw BadValue{shown(t) + " is not a crossfade curve (power or gain)"};
            (name == "xf_velcurve"   ? s.velocityCurve
             : name == "xf_keycurve" ? s.keyCurve
                                     : s.controllerCurve) = curve.toStdString();
        }
        else if (auto cc = numberAfter(name, "volume_oncc", 511))
            s.volumeByCc[*cc] = fraction(t, -144, 48);
        else if ((cc = numberAfter(name, "gain_cc", 511)) ||
                 (cc = numberAfter(name, "gain_oncc", 511)) ||
                 (cc = numberAfter(name, "volume_cc", 511)))
            s.volumeByCc[*cc] = fraction(t, -144, 48);
        else if ((cc = numberAfter(name, "amplitude_oncc", 511)) ||
                 (cc = numberAfter(name, "amplitude_cc", 511)))
            s.amplitudeByCc[*cc] = fraction(t, -1e4, 1e4);
        else if ((cc = numberAfter(name, "tune_oncc", 511)) ||
                 (cc = numberAfter(name, "pitch_oncc", 511)) ||
                 (cc = numberAfter(name, "tune_cc", 511)) ||
                 (cc = numberAfter(name, "pitch_cc", 511)))
            s.pitchByCc[*cc] = fraction(t, -9600, 9600);
        else
            return false;
        return true;
    }

    int key_(const SfzToken& t) const { return key(t, false); }

    // Velocity tracking, release-trigger decay, the static filter and the curves controllers run
    // through; false when the opcode is none of them.
    bool applyShape(Settings& s, const SfzToken& t)
    {
        const auto& name = t.name;
        if (name == "amp_veltrack")
            s.velocityTrack = fraction(t, -100, 100);
        else if (const auto cc = numberAfter(name, "amp_veltrack_oncc", 511))
            s.velocityTrackByCc[*cc] = fraction(t, -100, 100);
        else if (const auto point = numberAfter(name, "amp_velcurve_", 127))
            s.velocityCurvePoints[*point] = fraction(t, 0, 1);
        else if (name == "rt_decay")
            s.releaseDecayDb = fraction(t, 0, 200);
        else if (name == "cutoff")
            s.filter.cutoffHz = fraction(t, 0, 100000);
        else if (name == "resonance")
            s.filter.resonanceDb = fraction(t, 0, 40);
        else if (name == "fil_type" || name == "filtype")
            s.filter.type = filterType(t);
        else if (name == "fil_keytrack" || name == "fil_veltrack")
            s.filterMoves = s.filterMoves || fraction(t, -9600, 9600) != 0;
        else if (name == "fil_keycenter")
            key(t, false); // only matters once fil_keytrack moves the filter
        else if (const auto curved = curveTarget(name))
            s.curveOf[*curved] = static_cast<int>(whole(t, 0, 255));
        else
            return false;
        return true;
    }

    // "amplitude_curvecc41" -> ("amplitude", 41); the targets the importer judges at rest.
    static std::optional<std::pair<std::string, int>> curveTarget(const std::string& name)
    {
        static const std::array<std::pair<const char*, const char*>, 13> targets{{
            {"amplitude_curvecc", "amplitude"},
            {"volume_curvecc", "volume"},
            {"gain_curvecc", "volume"},
            {"tune_curvecc", "pitch"},
            {"pitch_curvecc", "pitch"},
            {"amp_veltrack_curvecc", "amp_veltrack"},
            {"ampeg_delay_curvecc", "ampeg_delay"},
            {"ampeg_attack_curvecc", "ampeg_attack"},
            {"ampeg_hold_curvecc", "ampeg_hold"},
            {"ampeg_decay_curvecc", "ampeg_decay"},
            {"ampeg_sustain_curvecc", "ampeg_sustain"},
            {"ampeg_release_curvecc", "ampeg_release"},
            {"pan_curvecc", "pan"},
        }};
        for (const auto& [prefix, target] : targets)
            if (const auto cc = numberAfter(name, prefix, 511))
                return std::make_pair(std::string(target), *cc);
        return std::nullopt;
    }

    static StaticFilter::Type filterType(const SfzToken& t)
    {
        const auto value = utf8(t.value).toLowerCase();
        if (value == "lpf_1p")
            return StaticFilter::Type::lowPass1;
        if (value == "lpf_2p")
            return StaticFilter::Type::lowPass2;
        if (value == "hpf_1p")
            return StaticFilter::Type::highPass1;
        if (value == "hpf_2p")
            return StaticFilter::Type::highPass2;
        if (value == "bpf_2p")
            return StaticFilter::Type::bandPass2;
        throw BadValue{shown(t) + " is a filter the importer does not write (lpf_1p, lpf_2p, "
                                  "hpf_1p, hpf_2p, bpf_2p)"};
    }

    // "xfin_lovel" -> ("xfin_vel", a crossfade over velocity that fades in, the low end).
    static std::optional<std::tuple<std::string, Crossfade, bool>> fadeOf(const std::string& name)
    {
        for (const bool in : {true, false})
            for (const bool low : {true, false})
            {
                const std::string head = std::string(in ? "xfin_" : "xfout_") + (low ? "lo" : "hi");
                if (name.rfind(head, 0) != 0)
                    continue;
                const auto rest = name.substr(head.size());
                Crossfade f;
                f.fadesIn = in;
                f.lo = f.hi = in ? 0 : 127;
                std::string key = in ? "xfin_" : "xfout_";
                if (rest == "vel")
                    f.over = Crossfade::Over::velocity, key += "vel";
                else if (rest == "key")
                    f.over = Crossfade::Over::key, key += "key";
                else if (const auto cc = numberAfter(rest, "cc", 511))
                    f.over = Crossfade::Over::controller, f.controller = *cc,
                    key += "cc" + std::to_string(*cc);
                else
                    return std::nullopt;
                return std::make_tuple(key, f, low);
            }
        return std::nullopt;
    }

    // The pitch wheel's range as the library writes it (cents; the format's defaults when it does
    // not), and the opcodes it writes for the level and pan controllers that players connect.
    std::optional<double> bendUp, bendDown, bendStep;
    std::set<std::string> levelAndPanOpcodes;

    bool applyController(const SfzToken& t)
    {
        const auto& name = t.name;
        const std::pair<const char*, std::optional<double>*> bends[] = {
            {"bend_up", &bendUp}, {"bend_down", &bendDown}, {"bend_step", &bendStep}};
        for (const auto& [opcode, kept] : bends)
            if (name == opcode)
            {
                const double cents = fraction(t, -9600, 9600);
                if (!kept->has_value())
                    *kept = cents;
                else if (**kept != cents)
                    noteOnce(name, "Regions bend by different ranges (" + shown(t) +
                                       "); the instrument bends as the first states.");
                return true;
            }
        // Modulations (amplitude_oncc7, volume_cc11, pan_oncc10), not conditions (locc7).
        const auto at = name.rfind("cc");
        if (at != std::string::npos && at > 0 &&
            (name[at - 1] == '_' || (at >= 3 && name.compare(at - 3, 3, "_on") == 0)))
            if (const auto cc = numberAfter(name, name.substr(0, at + 2), 511);
                cc == 7 || cc == 10 || cc == 11)
                levelAndPanOpcodes.insert(name);
        // The engine pans by controller 10 itself.
        return name == "pan_oncc10" || name == "pan_cc10";
    }

    void answerControllers()
    {
        const auto written = [](const std::optional<double>& cents, const char* opcode)
        { return cents.has_value() ? juce::String(opcode) : juce::String(); };
        juce::StringArray bendOpcodes{written(bendDown, "bend_down"), written(bendUp, "bend_up"),
                                      written(bendStep, "bend_step")};
        bendOpcodes.removeEmptyStrings();
        answerPitchBend(library, bendDown.value_or(-200) / 100.0, bendUp.value_or(200) / 100.0,
                        bendStep.value_or(0),
                        bendOpcodes.isEmpty() ? "the format's default of 200 cents"
                                              : bendOpcodes.joinIntoString(", "));
        juce::StringArray mapped;
        for (const auto& opcode : levelAndPanOpcodes)
            mapped.add(utf8(opcode));
        answerLevelAndPan(library, mapped.isEmpty()
                                       ? "as players connect them to libraries that map none"
                                       : "the library maps " + mapped.joinIntoString(", ") +
                                             "; played on the General MIDI curve");
    }

    void apply(Settings& s, const SfzToken& t)
    {
        const auto& name = t.name;
        auto& r = s.region;
        if (applyController(t))
            return;
        if (name == "sample")
        {
            if (t.value.empty())
                throw BadValue{"sample names no file"};
            s.sample = t.value;
        }
        else if (name == "default_path")
            s.defaultPath = t.value;
        else if (name == "key")
        {
            r.loKey = r.hiKey = key(t, true);
            r.root = r.loKey;
            s.pitchFromSample = false;
        }
        else if (name == "lokey")
            r.loKey = key(t, true);
        else if (name == "hikey")
            r.hiKey = key(t, true);
        else if (name == "pitch_keycenter")
        {
            // "sample": the root note the recording's file states.
            s.pitchFromSample = utf8(t.value).equalsIgnoreCase("sample");
            if (!s.pitchFromSample)
                r.root = key(t, false);
        }
        else if (name == "lovel")
            r.loVel = static_cast<int>(whole(t, 0, 127));
        else if (name == "hivel")
            r.hiVel = static_cast<int>(whole(t, 0, 127));
        else if (name == "trigger")
            r.trigger = trigger(t);
        else if (name == "seq_position")
            r.seqPosition = static_cast<int>(whole(t, 1, 100));
        else if (name == "seq_length")
            r.seqLength = static_cast<int>(whole(t, 1, 100));
        else if (name == "lorand")
            r.loRand = fraction(t, 0, 1);
        else if (name == "hirand")
            r.hiRand = fraction(t, 0, 1);
        else if (name == "sw_default")
            library.defaultKeyswitch = key(t, false);
        else if (applyShape(s, t) || applyCondition(s, t))
            return;
        else if (isLevel(name))
            s.levels[name] = isAmplitude(name) ? fraction(t, 0, 1e6) : fraction(t, -1e6, 1e6);
        else if (name == "transpose")
            s.transpose = static_cast<double>(whole(t, -127, 127));
        else if (name == "tune" || name == "pitch")
            s.tune = fraction(t, -1e6, 1e6);
        else if (name == "pitch_keytrack")
            r.pitchKeytrack = fraction(t, -1200, 1200);
        else if (name == "offset")
            r.offset = whole(t, 0, std::numeric_limits<juce::int64>::max());
        else if (name == "end")
        {
            r.end = whole(t, -1, std::numeric_limits<juce::int64>::max());
            s.playsNothing = r.end == -1;
        }
        else if (name == "direction")
        {
            const auto value = utf8(t.value).toLowerCase();
            if (value != "forward" && value != "reverse")
                throw BadValue{shown(t) + " is not a direction (forward or reverse)"};
            r.reversed = value == "reverse";
        }
        else if (applyNoteOff(s, t))
            return;
        else if (name == "loop_mode" || name == "loopmode")
        {
            const auto value = utf8(t.value).toLowerCase();
            if (value != "no_loop" && value != "one_shot" && value != "loop_continuous" &&
                value != "loop_sustain")
                throw BadValue{shown(t) + " is not a loop mode"};
            s.loopMode = value.toStdString();
        }
        else
        {
            if (name == "sw_lokey" || name == "sw_hikey")
                key(t, false); // keyswitch ranges only tell which keys are not notes
            else if (looksLikeCondition(name) && name != "sw_vel" && name != "sw_label" &&
                     name != "sw_note_offset" && name != "sw_octave_offset")
                s.unknownConditions.insert(name);
            count("opcode " + utf8(name));
            drop(s, name);
        }
    }

    // The amplitude envelope, its release and the loop's frames; false when the opcode is none.
    bool applyNoteOff(Settings& s, const SfzToken& t)
    {
        const auto& name = t.name;
        auto& n = s.noteOff;
        const std::pair<const char*, ControlledTime*> stages[] = {
            {"ampeg_delay", &n.delay},
            {"ampeg_attack", &n.attack},
            {"ampeg_hold", &n.hold},
            {"ampeg_decay", &n.decay},
            {"ampeg_sustain", &n.sustainPercent},
            {"ampeg_release", &n.release}};
        for (const auto& [stage, time] : stages)
        {
            // Seconds, or the sustain's percent: the format bounds both at 100.
            if (name == stage)
            {
                time->seconds = fraction(t, 0, 100);
                return true;
            }
            // The format's two spellings of a stage moved by a controller.
            for (const auto& suffix : {std::string("cc"), std::string("_oncc")})
                if (const auto cc = numberAfter(name, stage + suffix, 511))
                {
                    const auto amount = fraction(t, -100, 100);
                    auto& parts = time->byController;
                    parts.erase(std::remove_if(parts.begin(), parts.end(),
                                               [&](const auto& p) { return p.controller == *cc; }),
                                parts.end());
                    parts.push_back({*cc, amount, 0});
                    return true;
                }
        }
        if (name == "loop_start" || name == "loopstart")
            s.loopStart = whole(t, 0, std::numeric_limits<juce::int64>::max() - 1);
        else if (name == "loop_end" || name == "loopend")
            s.loopEnd = whole(t, 0, std::numeric_limits<juce::int64>::max() - 1);
        else
            return false;
        return true;
    }

    long long whole(const SfzToken& t, long long lowest, long long highest) const
    {
        const auto value = integer(t.value);
        if (!value)
            throw BadValue{shown(t) + " is not a whole number"};
        return inRange(t, *value, lowest, highest);
    }

    double fraction(const SfzToken& t, double lowest, double highest) const
    {
        const auto value = number(t.value);
        if (!value)
            throw BadValue{shown(t) + " is not a number"};
        return inRange(t, *value, lowest, highest);
    }

    template <typename Number>
    Number inRange(const SfzToken& t, Number value, Number lowest, Number highest) const
    {
        if (value < lowest || value > highest)
            throw BadValue{shown(t) + " is outside " + juce::String(lowest) + " to " +
                           juce::String(highest)};
        return value;
    }

    // A note, moved by the control's note_offset and octave_offset. -1, where allowed, is SFZ's
    // "no key plays this region" and is not moved.
    int key(const SfzToken& t, bool noneAllowed) const
    {
        const auto value = note(t.value);
        if (!value)
            throw BadValue{shown(t) +
                           " is not a note (a MIDI number or a name such as c4, f#3, eb5)"};
        if (noneAllowed && *value == -1)
            return -1;
        const auto moved = *value + controlSettings.noteOffset + 12 * controlSettings.octaveOffset;
        if (moved < 0 || moved > 127)
            throw BadValue{shown(t) + " is outside the MIDI notes 0 to 127" +
                           (moved != *value ? " after note_offset and octave_offset" : "")};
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
        throw BadValue{shown(t) + " is not a trigger (attack, release, release_key, first or "
                                  "legato)"};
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

    const RecordingFacts& factsOf(const juce::File& file)
    {
        auto found = recordings.find(file);
        if (found == recordings.end())
            found = recordings.emplace(file, lookAtRecording(formats, file)).first;
        return found->second;
    }

    void addRegion(const Settings& s)
    {
        const auto place = [this] { return regionPlace.text(base()); };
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
        const auto written = utf8(s.defaultPath.value_or(controlSettings.defaultPath) + s.sample);
        const auto path = resolveInsideLibrary(written, base(), root);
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
        locateRecording(out, written);

        for (const auto& [name, value] : s.levels)
        {
            if (isAmplitude(name))
                out.amplitude *= value / 100.0;
            else
                out.gainDb += value;
        }
        out.pitchSemitones = s.transpose + s.tune / 100.0;
        for (const auto& [key, range] : s.ranges)
            out.conditions.push_back(range);
        for (const auto& [key, fade] : s.fades)
        {
            auto f = fade;
            const auto& curve = f.over == Crossfade::Over::velocity ? s.velocityCurve
                                : f.over == Crossfade::Over::key    ? s.keyCurve
                                                                    : s.controllerCurve;
            f.powerCurve = curve != "gain";
            out.crossfades.push_back(f);
        }
        const auto curveFor = [&s](const char* target, int cc)
        {
            const auto found = s.curveOf.find({target, cc});
            return found != s.curveOf.end() ? found->second : 0;
        };
        for (const auto& [cc, amount] : s.volumeByCc)
            out.volumeDbByController.push_back({cc, amount, curveFor("volume", cc)});
        for (const auto& [cc, amount] : s.amplitudeByCc)
            out.amplitudeByController.push_back({cc, amount / 100.0, curveFor("amplitude", cc)});
        for (const auto& [cc, amount] : s.pitchByCc)
            out.pitchCentsByController.push_back({cc, amount, curveFor("pitch", cc)});
        out.velocityCurve = velocityCurveOf(s, curveFor);
        out.releaseDecayDb = s.releaseDecayDb;
        out.releaseInDecibels = true; // players' amplitude release falls in dB, not in gain
        if (s.filter.cutoffHz > 0)
        {
            out.filter = s.filter;
            if (out.filter.type == StaticFilter::Type::none)
                out.filter.type = StaticFilter::Type::lowPass2; // the format's default fil_type
            if (s.filterMoves)
            {
                out.filter = {};
                ++out.dropped["filters that move while a note sounds"];
            }
        }
        for (const auto& name : s.unknownConditions)
            out.unknownConditions.add(utf8(name));
        if (!s.triggeredByCc.empty())
            out.neverSounds = s.triggeredByCc.begin()->second;
        else if (s.playsNothing)
            out.neverSounds = "end=-1 (the region plays nothing)";
        else if (out.end >= 0 && out.end <= out.offset)
            out.neverSounds = "end at or before the offset";

        for (const auto id : s.dropped)
            ++out.dropped[droppedKinds[static_cast<std::size_t>(
                kindOfId[static_cast<std::size_t>(id)])]];
        applyRecordingFacts(out, s);
        // The note-off comes from the settings as written; its controllers' curves go on it here.
        for (auto [stage, time] : {std::pair{"ampeg_delay", &out.noteOff.delay},
                                   {"ampeg_attack", &out.noteOff.attack},
                                   {"ampeg_hold", &out.noteOff.hold},
                                   {"ampeg_decay", &out.noteOff.decay},
                                   {"ampeg_sustain", &out.noteOff.sustainPercent},
                                   {"ampeg_release", &out.noteOff.release}})
            for (auto& part : time->byController)
                part.curve = curveFor(stage, part.controller);
        library.regions.push_back(std::move(out));
    }

    // amp_veltrack at the controllers' defaults (the format's 100 % unless written), with its
    // amp_velcurve_N points: the default track without points is the squared curve.
    template <typename CurveFor>
    VelocityCurve velocityCurveOf(const Settings& s, const CurveFor& curveFor) const
    {
        VelocityCurve out;
        double track = s.velocityTrack.value_or(100.0);
        for (const auto& [cc, amount] : s.velocityTrackByCc)
            track += amount *
                     curveAt(library.curves, curveFor("amp_veltrack", cc), controllerDefault(cc));
        track = juce::jlimit(-100.0, 100.0, track);
        if (track == 100.0 && s.velocityCurvePoints.empty())
        {
            out.kind = VelocityCurve::Kind::squared;
            return out;
        }
        out.kind = VelocityCurve::Kind::tracked;
        out.track = track;
        for (const auto& [velocity, gain] : s.velocityCurvePoints)
            out.points.emplace_back(velocity, gain);
        return out;
    }

    double controllerDefault(int cc) const
    {
        if (const auto set = library.controllerDefaults.find(cc);
            set != library.controllerDefaults.end())
            return set->second;
        const auto player = library.playerDefaults.find(cc);
        return player != library.playerDefaults.end() ? player->second : 0.0;
    }

    void locateRecording(Region& out, const juce::String& written)
    {
        auto found = located.find(out.file);
        if (found == located.end())
        {
            // Each path looked for once: a library names the same file in many regions.
            const auto there =
                out.file.existsAsFile() ? out.file : findIgnoringCase(out.file, root);
            found = located.emplace(out.file, there).first;
        }
        if (found->second == out.file)
            return;
        if (const auto other = found->second; other != juce::File())
        {
            noteOnce("case " + out.file.getFullPathName().toStdString(),
                     regionPlace.text(base()) + ": sample \"" + written + "\" is \"" +
                         other.getRelativePathFrom(base()) +
                         "\" on disk (another letter case); that file is used.");
            out.file = other;
            return;
        }
        out.unusable = "sample not found";
        problemNote(regionPlace.text(base()) + ": sample \"" + written +
                    "\" not found; the region was skipped.");
    }

    void applyRecordingFacts(Region& out, const Settings& s)
    {
        RecordingFacts facts;
        if (out.unusable.isEmpty())
        {
            facts = factsOf(out.file);
            if (!facts.readable)
            {
                out.unusable = "recording that cannot be decoded";
                problemNote(regionPlace.text(base()) + ": \"" + out.file.getFileName() +
                            "\" is not a recording that can be decoded; the region was "
                            "skipped.");
            }
            else
            {
                out.recordingFrames = facts.frames;
                if (out.offset >= facts.frames && out.neverSounds.isEmpty())
                {
                    out.unusable = "offset past the recording's end";
                    problemNote(regionPlace.text(base()) + ": offset " + juce::String(out.offset) +
                                " lies past the end of \"" + out.file.getFileName() + "\" (" +
                                juce::String(facts.frames) + " frames); the region was skipped.");
                }
            }
        }
        if (s.pitchFromSample)
        {
            if (facts.unityNote >= 0)
                out.root = facts.unityNote;
            noteOnce("keycenter " + out.file.getFullPathName().toStdString(),
                     regionPlace.text(base()) + ": pitch_keycenter=sample: " +
                         (facts.unityNote >= 0
                              ? "\"" + out.file.getFileName() + "\" states its root as " +
                                    juce::String(facts.unityNote) + "."
                              : "\"" + out.file.getFileName() +
                                    "\" states no root; 60, the format's default, is used."));
        }
        resolveNoteOff(out, s, facts);
    }

    // A region ends at note-off unless it is one-shot; it loops when its mode says so, or by
    // default when its file defines a loop. Loop frames written in the SFZ override the file's.
    static void resolveNoteOff(Region& out, const Settings& s, const RecordingFacts& facts)
    {
        const auto mode =
            s.loopMode.empty() ? (facts.loops ? "loop_continuous" : "no_loop") : s.loopMode;
        out.noteOff = s.noteOff;
        out.noteOff.followsNote = mode != "one_shot";
        if (mode != "loop_continuous" && mode != "loop_sustain")
            return;
        out.noteOff.loopMode =
            mode == "loop_sustain" ? nusk::LoopMode::sustain : nusk::LoopMode::continuous;
        const bool fileLoop = facts.loops && facts.loopEnd > facts.loopStart;
        out.noteOff.loopStart = s.loopStart.value_or(fileLoop ? facts.loopStart : 0);
        out.noteOff.loopEnd =
            s.loopEnd ? *s.loopEnd + 1 : (fileLoop ? facts.loopEnd : facts.frames);
        out.noteOff.loopFrom = s.loopStart || s.loopEnd ? "loop_start/loop_end"
                               : fileLoop               ? "the recording's smpl loop"
                                                        : "the whole recording";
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
    // Where players start volume, pan and expression when the file sets nothing.
    library.playerDefaults = {{7, 100.0}, {10, 64.0}, {11, 127.0}};

    SfzParser parser(sfzFile, libraryRoot, library);
    readSfzText(
        sfzFile, libraryRoot, [&parser](const SfzToken& token) { parser.take(token); },
        library.notes);
    parser.finish();
    return library;
}

} // namespace nusk::import
