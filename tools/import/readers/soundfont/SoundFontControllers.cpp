#include "readers/soundfont/SoundFontControllers.h"

#include "library/Controllers.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace nusk::import::soundfont
{

namespace
{

// What most of the preset's zones state for one answer.
struct Choice
{
    double value = 0;
    double unscaledBendCents = 0;
    bool fromFont = false; // the font's own records take part, not the default alone
    int zones = 0, of = 0;
    juce::StringArray others; // the other values zones state
};

Choice choose(const std::vector<PresetZone>& zones, Answer answer)
{
    const auto index = static_cast<std::size_t>(answer);
    auto rounded = [](double v) { return std::round(v * 100.0) / 100.0; };
    std::map<double, int> tally;
    for (const auto& zone : zones)
        ++tally[rounded(zone.controllers.values[index])];
    Choice choice;
    choice.of = static_cast<int>(zones.size());
    for (const auto& [value, count] : tally)
        if (count >= choice.zones) // a tie answers rather than not
            choice.value = value, choice.zones = count;
    for (const auto& [value, count] : tally)
        if (value != choice.value)
            choice.others.add(juce::String(value));
    bool first = true;
    for (const auto& zone : zones)
        if (rounded(zone.controllers.values[index]) == choice.value)
        {
            if (first)
                choice.unscaledBendCents = zone.controllers.unscaledBendCents;
            first = false;
            for (int origin : zone.controllers.origins[index])
                choice.fromFont = choice.fromFont || origin >= 0;
        }
    return choice;
}

juce::String number(double value)
{
    return juce::String(value, 2).trimCharactersAtEnd("0").trimCharactersAtEnd(".");
}

void noteDifferingZones(const Choice& choice, const char* what, const char* unit, Library& library)
{
    if (choice.others.isEmpty())
        return;
    library.notes.add("The preset's zones differ on " + juce::String(what) + ": " +
                      juce::String(choice.zones) + " of " + juce::String(choice.of) + " state " +
                      number(choice.value) + unit + ", the instrument's; others " +
                      choice.others.joinIntoString(", ") + ".");
}

void answerBend(const Preset& preset, Library& library)
{
    const auto bend = choose(preset.zones, Answer::pitchBend);
    noteDifferingZones(bend, "the pitch wheel's bend", " cents", library);
    if (bend.value <= 0)
    {
        library.notes.add("The font's pitch wheel bends nothing: the instrument does not answer "
                          "it.");
        return;
    }
    answerPitchBend(library, bend.value / 100, bend.value / 100, 0,
                    bend.fromFont ? "the font's pitch-wheel modulators"
                                  : "the pitch wheel's default modulator");
    if (bend.unscaledBendCents != 0)
        library.notes.add(number(bend.unscaledBendCents) +
                          " cents of the font's bend do not follow the bend sensitivity (RPN 0); "
                          "in the instrument RPN 0 sets the whole range.");
    if (bend.value > 9600)
        library.notes.add("The font bends " + number(bend.value) +
                          " cents; the instrument bends at most 96 semitones.");
}

void answerWheel(const Preset& preset, Library& library)
{
    const auto wheel = choose(preset.zones, Answer::modWheel);
    noteDifferingZones(wheel, "the modulation wheel's vibrato", " cents", library);
    if (wheel.value <= 0)
    {
        library.notes.add("The font's modulation wheel (CC1) adds no vibrato: the instrument does "
                          "not answer it.");
        return;
    }
    answerModWheel(library, wheel.value,
                   wheel.fromFont ? "the font's CC1 modulators" : "the wheel's default modulator");
    const bool inverted =
        std::any_of(preset.zones.begin(), preset.zones.end(),
                    [](const PresetZone& zone) { return zone.controllers.wheelInverted; });
    if (inverted)
        library.notes.add("The font's wheel deepens its vibrato in the opposite phase (a negative "
                          "depth); the instrument's vibrato has a phase of its own.");
    if (wheel.value > 1200)
        library.notes.add("The font's wheel adds " + number(wheel.value) +
                          " cents of vibrato; the instrument at most 1200.");
}

void answerLevels(const Preset& preset, Library& library)
{
    struct Level
    {
        Answer answer;
        const char* name;
        const char* unit;
    };
    const Level levels[] = {{Answer::volume, "volume (CC7)", " cB"},
                            {Answer::expression, "expression (CC11)", " cB"},
                            {Answer::pan, "pan (CC10)", " tenths of a percent"}};
    std::array<bool, 3> answered{};
    bool fromFont = false;
    for (std::size_t i = 0; i < 3; ++i)
    {
        const auto& level = levels[i];
        const auto choice = choose(preset.zones, level.answer);
        noteDifferingZones(choice, level.name, level.unit, library);
        answered[i] = choice.value > 0;
        fromFont = fromFont || choice.fromFont;
        if (!answered[i])
            library.notes.add("The font turns off the default modulator of " +
                              juce::String(level.name) + ": the instrument does not answer it.");
        else if (choice.value != defaultValue(level.answer))
            library.notes.add("The font's modulator of " + juce::String(level.name) + " is " +
                              number(choice.value) + level.unit + " deep where the default is " +
                              number(defaultValue(level.answer)) + "; the instrument plays it " +
                              (level.answer == Answer::pan ? "with its own pan law."
                                                           : "on the General MIDI curve."));
    }
    answerLevelAndPan(library,
                      juce::String(fromFont ? "the default modulators as the font restates them"
                                            : "the default modulators") +
                          " (CC7 and CC11 on the concave curve, CC10 to pan)",
                      answered[0], answered[1], answered[2]);
}

// What the key cannot play: the font's records counted by kind and named, the format's defaults
// named.
void leaveBehind(const Preset& preset, Library& library)
{
    std::map<juce::String, std::map<int, Modulator>> all;
    for (const auto& zone : preset.zones)
        for (const auto& [kind, records] : zone.controllers.leftBehind)
            all[kind].insert(records.begin(), records.end());
    std::map<juce::String, int> named;
    std::map<int, juce::String, std::greater<>> defaultsInOrder; // -1 is the first default

    for (const auto& [kind, records] : all)
        for (const auto& [origin, modulator] : records)
        {
            const auto description = describe(modulator);
            if (origin < 0)
            {
                defaultsInOrder[origin] = description;
                continue;
            }
            ++library.leftBehind[kind];
            ++named[description];
        }
    if (!named.empty())
    {
        juce::StringArray shown;
        for (const auto& [description, count] : named)
            if (shown.size() < 8)
                shown.add(description + (count > 1 ? " (" + juce::String(count) + ")" : ""));
        library.notes.add(
            "Modulators of MIDI controllers left behind: " + shown.joinIntoString(", ") +
            (named.size() > 8 ? " and " + juce::String(named.size() - 8) + " more"
                              : juce::String()) +
            ".");
    }
    juce::StringArray defaults;
    for (const auto& [origin, description] : defaultsInOrder)
        defaults.add(description);
    if (!defaults.isEmpty())
        library.notes.add("The format's default modulators " + defaults.joinIntoString(", ") +
                          " play nothing here: the plug-in does not answer those controllers.");
}

} // namespace

void answerControllers(const Preset& preset, Library& library)
{
    answerBend(preset, library);
    answerWheel(preset, library);
    answerLevels(preset, library);
    leaveBehind(preset, library);
}

} // namespace nusk::import::soundfont
