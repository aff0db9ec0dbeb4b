#include "readers/soundfont/SoundFontModulators.h"

#include <cmath>
#include <optional>
#include <unordered_map>

namespace nusk::import::soundfont
{

namespace
{

// A source word: the controller's index in bits 0-6, bit 7 set for a MIDI controller (else a
// general controller), then direction, polarity and the curve.
constexpr std::uint16_t ccFlag = 0x80, negative = 0x100, bipolar = 0x200;
constexpr std::uint16_t concave = 1 << 10;

enum GeneralController : int
{
    none = 0,
    noteOnVelocity = 2,
    noteOnKey = 3,
    polyPressure = 10,
    channelPressure = 13,
    pitchWheel = 14,
    pitchWheelSensitivity = 16,
    link = 127,
};

// The generators modulators reach here (a namespace of their own: the unity build joins this
// file with the reader's own generator list).
namespace to
{
enum Destination : std::uint16_t
{
    vibLfoToPitch = 6,
    initialFilterFc = 8,
    chorusEffectsSend = 15,
    reverbEffectsSend = 16,
    pan = 17,
    initialAttenuation = 48,
    coarseTune = 51,
    fineTune = 52,
    // The default pitch-wheel modulator's "initial pitch" has no generator of its own; fonts
    // that override it name the unused generator after overridingRootKey, as players read it.
    initialPitch = 59,
    generatorCount = 61,
};
} // namespace to

constexpr std::uint16_t linkedDestination = 0x8000;

int indexOf(std::uint16_t source)
{
    return source & 0x7f;
}

bool isCc(std::uint16_t source)
{
    return (source & ccFlag) != 0;
}

bool isNone(std::uint16_t source)
{
    return !isCc(source) && indexOf(source) == none;
}

std::uint16_t cc(int number)
{
    return static_cast<std::uint16_t>(ccFlag | number);
}

// A source a performer moves while notes sound, rather than one fixed at note-on.
bool isPlayed(std::uint16_t source)
{
    if (isCc(source))
        return true;
    const int index = indexOf(source);
    return index == polyPressure || index == channelPressure || index == pitchWheel ||
           index == pitchWheelSensitivity;
}

// Of the played sources, those the plug-in answers (the sensitivity through RPN 0).
bool isAnswered(std::uint16_t source)
{
    const int index = indexOf(source);
    if (isCc(source))
        return index == 1 || index == 7 || index == 10 || index == 11;
    return index == pitchWheel || index == pitchWheelSensitivity;
}

bool isDefinedSource(std::uint16_t source)
{
    if ((source >> 10) > 3) // linear, concave, convex, switch
        return false;
    const int index = indexOf(source);
    if (isCc(source)) // bank select, data entry, the LSBs, (N)RPN selection and mode messages
        return !(index == 0 || index == 6 || (index >= 32 && index <= 63) ||
                 (index >= 98 && index <= 101) || index >= 120);
    return index == none || index == noteOnVelocity || index == noteOnKey ||
           index == polyPressure || index == channelPressure || index == pitchWheel ||
           index == pitchWheelSensitivity || index == link;
}

constexpr std::uint16_t wheelToBend = bipolar | pitchWheel;
constexpr std::uint16_t sensitivity = pitchWheelSensitivity;

Modulator defaultOf(std::uint16_t source, std::uint16_t destination, int amount,
                    std::uint16_t amountSource, int index)
{
    return {source, destination, static_cast<std::int16_t>(amount), amountSource, 0, -1 - index};
}

// The format's default modulators, which every instrument zone starts from.
const std::vector<Modulator>& defaults()
{
    static const std::vector<Modulator> list{
        defaultOf(concave | negative | noteOnVelocity, to::initialAttenuation, 960, 0, 0),
        defaultOf(negative | noteOnVelocity, to::initialFilterFc, -2400, 0, 1),
        defaultOf(channelPressure, to::vibLfoToPitch, 50, 0, 2),
        defaultOf(cc(1), to::vibLfoToPitch, 50, 0, 3),
        defaultOf(concave | negative | cc(7), to::initialAttenuation, 960, 0, 4),
        defaultOf(bipolar | cc(10), to::pan, 1000, 0, 5),
        defaultOf(concave | negative | cc(11), to::initialAttenuation, 960, 0, 6),
        defaultOf(cc(91), to::reverbEffectsSend, 200, 0, 7),
        defaultOf(cc(93), to::chorusEffectsSend, 200, 0, 8),
        defaultOf(wheelToBend, to::initialPitch, 12700, sensitivity, 9),
    };
    return list;
}

juce::String sourceName(std::uint16_t source)
{
    if (isCc(source))
        return "CC" + juce::String(indexOf(source));
    switch (indexOf(source))
    {
    case none:
        return "a constant";
    case noteOnVelocity:
        return "velocity";
    case noteOnKey:
        return "the key";
    case polyPressure:
        return "key pressure";
    case channelPressure:
        return "channel pressure";
    case pitchWheel:
        return "the pitch wheel";
    case pitchWheelSensitivity:
        return "the pitch wheel's sensitivity";
    default:
        return "another modulator";
    }
}

juce::String destinationName(std::uint16_t destination)
{
    static const char* const names[to::generatorCount] = {
        "startAddrsOffset",
        "endAddrsOffset",
        "startloopAddrsOffset",
        "endloopAddrsOffset",
        "startAddrsCoarseOffset",
        "modLfoToPitch",
        "vibLfoToPitch",
        "modEnvToPitch",
        "initialFilterFc",
        "initialFilterQ",
        "modLfoToFilterFc",
        "modEnvToFilterFc",
        "endAddrsCoarseOffset",
        "modLfoToVolume",
        "unused1",
        "chorusEffectsSend",
        "reverbEffectsSend",
        "pan",
        "unused2",
        "unused3",
        "unused4",
        "delayModLFO",
        "freqModLFO",
        "delayVibLFO",
        "freqVibLFO",
        "delayModEnv",
        "attackModEnv",
        "holdModEnv",
        "decayModEnv",
        "sustainModEnv",
        "releaseModEnv",
        "keynumToModEnvHold",
        "keynumToModEnvDecay",
        "delayVolEnv",
        "attackVolEnv",
        "holdVolEnv",
        "decayVolEnv",
        "sustainVolEnv",
        "releaseVolEnv",
        "keynumToVolEnvHold",
        "keynumToVolEnvDecay",
        "instrument",
        "reserved1",
        "keyRange",
        "velRange",
        "startloopAddrsCoarseOffset",
        "keynum",
        "velocity",
        "initialAttenuation",
        "reserved2",
        "endloopAddrsCoarseOffset",
        "coarseTune",
        "fineTune",
        "sampleID",
        "sampleModes",
        "reserved3",
        "scaleTuning",
        "exclusiveClass",
        "overridingRootKey",
        "initialPitch",
        "endOper",
    };
    if ((destination & linkedDestination) != 0)
        return "another modulator";
    return destination < to::generatorCount ? juce::String(names[destination])
                                            : "generator " + juce::String(destination);
}

// The kinds left behind, as the report counts them.
const char* const unansweredKind = "modulators of controllers the plug-in does not answer";
const char* const destinationKind =
    "modulators of answered controllers to what the controllers key does not move";
const char* const shapeKind =
    "modulators of answered controllers on a curve, direction or amount source the controllers "
    "key does not follow";

// Where the key plays a modulator of an answered controller, and in cents or the amount's own
// units per unit of its amount; nothing when the key cannot play it as the font states it.
struct Reach
{
    Answer answer = Answer::pitchBend;
    double scale = 1;
    bool scaledBySensitivity = false;
};

std::optional<Reach> reachOf(const Modulator& m)
{
    if (m.transform != 0)
        return std::nullopt;
    const auto source = m.source;
    if (indexOf(source) == pitchWheel && !isCc(source) && (source & ~negative) == wheelToBend)
    {
        if (!isNone(m.amountSource) && m.amountSource != sensitivity)
            return std::nullopt;
        const double direction = (source & negative) != 0 ? -1 : 1;
        const double unit = m.destination == to::coarseTune ? 100 : 1;
        if (m.destination != to::initialPitch && m.destination != to::fineTune &&
            m.destination != to::coarseTune)
            return std::nullopt;
        // The sensitivity's 2 semitones of 127: the default's 12700 cents bend 200.
        const bool scaled = m.amountSource == sensitivity;
        return Reach{Answer::pitchBend, direction * unit * (scaled ? 2.0 / 127.0 : 1.0), scaled};
    }
    if (!isNone(m.amountSource))
        return std::nullopt;
    if (source == cc(1) && m.destination == to::vibLfoToPitch)
        return Reach{Answer::modWheel};
    if (source == (concave | negative | cc(7)) && m.destination == to::initialAttenuation)
        return Reach{Answer::volume};
    if (source == (concave | negative | cc(11)) && m.destination == to::initialAttenuation)
        return Reach{Answer::expression};
    if (source == (bipolar | cc(10)) && m.destination == to::pan)
        return Reach{Answer::pan};
    return std::nullopt;
}

// The destination the key moves for an answered controller.
bool reachesKeyDestination(const Modulator& m)
{
    const int index = indexOf(m.source);
    if (!isCc(m.source) && index == pitchWheel)
        return m.destination == to::initialPitch || m.destination == to::fineTune ||
               m.destination == to::coarseTune;
    if (!isCc(m.source))
        return false;
    switch (index)
    {
    case 1:
        return m.destination == to::vibLfoToPitch;
    case 7:
    case 11:
        return m.destination == to::initialAttenuation;
    case 10:
        return m.destination == to::pan;
    default:
        return false;
    }
}

} // namespace

Modulator readModulator(const std::uint8_t* p, int origin)
{
    auto u16 = [&](int at) { return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8)); };
    return {u16(0), u16(2), static_cast<std::int16_t>(u16(4)), u16(6), u16(8), origin};
}

bool isDefined(const Modulator& m)
{
    const bool destination =
        (m.destination & linkedDestination) != 0 || m.destination < to::generatorCount;
    return isDefinedSource(m.source) && isDefinedSource(m.amountSource) && destination &&
           (m.transform == 0 || m.transform == 2) && indexOf(m.amountSource) != link;
}

juce::String describe(const Modulator& m)
{
    auto text = sourceName(m.source) + " to " + destinationName(m.destination);
    if (!isNone(m.amountSource))
        text << " by " << sourceName(m.amountSource);
    return text;
}

std::vector<Modulator> withoutRepeats(const std::vector<Modulator>& modulators, int& repeated)
{
    std::vector<Modulator> kept;
    std::set<std::uint64_t> seen;
    for (const auto& m : modulators)
        if (seen.insert(m.identity()).second)
            kept.push_back(m);
        else
            ++repeated;
    return kept;
}

std::vector<Applied> modulatorsOf(const std::vector<Modulator>* instrumentGlobal,
                                  const std::vector<Modulator>& instrumentZone,
                                  const std::vector<Modulator>* presetGlobal,
                                  const std::vector<Modulator>& presetZone)
{
    std::vector<Applied> applied;
    std::unordered_map<std::uint64_t, std::size_t> at;
    auto replace = [&](const std::vector<Modulator>& level)
    {
        for (const auto& m : level)
        {
            const auto [found, added] = at.emplace(m.identity(), applied.size());
            if (added)
                applied.push_back({m, static_cast<double>(m.amount), {m.origin}});
            else
                applied[found->second] = {m, static_cast<double>(m.amount), {m.origin}};
        }
    };
    replace(defaults());
    if (instrumentGlobal != nullptr)
        replace(*instrumentGlobal);
    replace(instrumentZone);

    // The preset level: its own global zone replaced by its zone, then added.
    std::vector<Modulator> presetLevel = presetZone;
    if (presetGlobal != nullptr)
    {
        std::set<std::uint64_t> local;
        for (const auto& m : presetZone)
            local.insert(m.identity());
        for (const auto& m : *presetGlobal)
            if (local.count(m.identity()) == 0)
                presetLevel.push_back(m);
    }
    for (const auto& m : presetLevel)
    {
        const auto [found, added] = at.emplace(m.identity(), applied.size());
        if (added)
            applied.push_back({m, static_cast<double>(m.amount), {m.origin}});
        else
        {
            applied[found->second].amount += m.amount;
            applied[found->second].origins.push_back(m.origin);
        }
    }
    return applied;
}

ControllerModulation controllerModulation(const std::vector<Applied>& applied)
{
    ControllerModulation result;
    auto leaveBehind = [&](const char* kind, const Applied& a)
    {
        for (int origin : a.origins)
            result.leftBehind[kind][origin] = a.modulator;
    };
    std::array<std::vector<const Applied*>, answerCount> contributing;
    for (const auto& a : applied)
    {
        const auto& m = a.modulator;
        if (!isPlayed(m.source) && !isPlayed(m.amountSource))
        {
            // Heard in the rendered notes; a record of amount 0 plays nothing (the terminal one).
            if (a.amount != 0)
                for (int origin : a.origins)
                    if (origin >= 0)
                        result.rendered.insert(origin);
            continue;
        }
        if (a.amount == 0)
            continue; // turned off: plays nothing
        if ((isPlayed(m.source) && !isAnswered(m.source)) ||
            (isPlayed(m.amountSource) && !isAnswered(m.amountSource)))
        {
            leaveBehind(unansweredKind, a);
            continue;
        }
        if (!isPlayed(m.source) || !reachesKeyDestination(m))
        {
            leaveBehind(isPlayed(m.source) ? destinationKind : shapeKind, a);
            continue;
        }
        const auto reach = reachOf(m);
        if (!reach)
        {
            leaveBehind(shapeKind, a);
            continue;
        }
        const auto index = static_cast<std::size_t>(reach->answer);
        result.values[index] += a.amount * reach->scale;
        if (reach->answer == Answer::pitchBend && !reach->scaledBySensitivity)
            result.unscaledBendCents += a.amount * reach->scale;
        contributing[index].push_back(&a);
    }
    // A vibrato of negative depth is the same vibrato in the opposite phase, and the key's
    // vibrato has a phase of its own.
    auto& wheel = result.values[static_cast<std::size_t>(Answer::modWheel)];
    result.wheelInverted = wheel < 0;
    wheel = std::abs(wheel);
    // A bend or level that runs the other way than the key's (the wheel up bending down, the
    // fader up turning it down) is not one the key can play.
    for (std::size_t i = 0; i < answerCount; ++i)
    {
        if (result.values[i] < 0)
        {
            for (const auto* a : contributing[i])
                leaveBehind(shapeKind, *a);
            result.values[i] = 0;
            if (i == static_cast<std::size_t>(Answer::pitchBend))
                result.unscaledBendCents = 0;
            continue;
        }
        if (result.values[i] > 0)
            for (const auto* a : contributing[i])
                result.origins[i].insert(a->origins.begin(), a->origins.end());
    }
    return result;
}

double defaultValue(Answer answer)
{
    static const std::array<double, answerCount> values{200, 50, 960, 960, 1000};
    return values[static_cast<std::size_t>(answer)];
}

} // namespace nusk::import::soundfont
