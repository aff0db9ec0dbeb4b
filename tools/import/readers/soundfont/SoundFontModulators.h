#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

// A SoundFont's modulators: the records of its pmod and imod tables, the format's default
// modulators, the rules by which a note's zones combine them, and what of the result the
// instrument's "controllers" key can play.
namespace nusk::import::soundfont
{

// One record: sfModSrcOper, sfModDestOper, modAmount, sfModAmtSrcOper, sfModTransOper.
struct Modulator
{
    std::uint16_t source = 0, destination = 0;
    std::int16_t amount = 0;
    std::uint16_t amountSource = 0, transform = 0;
    // Which record it is, to count what is left behind once however many notes share it: the
    // index of the record (the instrument table's after the preset table's), or -1 - k for the
    // k-th default modulator.
    int origin = 0;

    // Source, destination and amount source: what makes a modulator replace another.
    std::uint64_t identity() const
    {
        return (static_cast<std::uint64_t>(source) << 32) |
               (static_cast<std::uint64_t>(destination) << 16) | amountSource;
    }
};

Modulator readModulator(const std::uint8_t* record, int origin);

// Whether the format defines every field: players ignore a modulator that it does not.
bool isDefined(const Modulator& modulator);

// "CC2 to initialFilterFc", for the report.
juce::String describe(const Modulator& modulator);

// A zone's own list: the first of identical modulators counts, as players take it.
std::vector<Modulator> withoutRepeats(const std::vector<Modulator>& modulators, int& repeated);

// A modulator as a note plays it: its amount the sum of the levels that state it.
struct Applied
{
    Modulator modulator;
    double amount = 0;
    std::vector<int> origins;
};

// What one note plays: the default modulators, replaced by identical ones of the instrument's
// global zone and then of its own zone; to these the preset's modulators (its global zone's,
// replaced by its zone's) are added, identical ones summing their amounts. A list may be null.
std::vector<Applied> modulatorsOf(const std::vector<Modulator>* instrumentGlobal,
                                  const std::vector<Modulator>& instrumentZone,
                                  const std::vector<Modulator>* presetGlobal,
                                  const std::vector<Modulator>& presetZone);

// What the "controllers" key answers.
enum class Answer
{
    pitchBend,
    modWheel,
    volume,
    expression,
    pan,
};
constexpr std::size_t answerCount = 5;

// What one note's modulators make of the controllers the key answers, and which of them it
// cannot play.
struct ControllerModulation
{
    // Pitch bend in cents at the wheel's end (the sensitivity at its default of 2 semitones),
    // the wheel's vibrato in cents, and the level and pan modulators' amounts (960, 960 and 1000
    // by default); 0 where nothing answers.
    std::array<double, answerCount> values{};
    double unscaledBendCents = 0; // the part of the bend that the sensitivity does not scale
    bool wheelInverted = false;   // the font's vibrato depth is negative: its phase turned over
    std::array<std::set<int>, answerCount> origins;
    // The font's records whose sources are set at note-on (velocity, key): heard as rendered.
    std::set<int> rendered;
    // Kinds the key cannot play, each with the records (and defaults) of that kind.
    std::map<juce::String, std::map<int, Modulator>> leftBehind;
};

ControllerModulation controllerModulation(const std::vector<Applied>& applied);

// The amounts of the default modulators of the answered controllers, in the order of Answer.
double defaultValue(Answer answer);

} // namespace nusk::import::soundfont
