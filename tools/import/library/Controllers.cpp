#include "library/Controllers.h"

#include <algorithm>
#include <cmath>

namespace nusk::import
{

namespace
{

int startingValue(const Library& library, int controller, int fallback)
{
    const auto found = library.controllerDefaults.find(controller);
    if (found == library.controllerDefaults.end() || !std::isfinite(found->second))
        return fallback;
    return std::clamp(static_cast<int>(std::lround(found->second)), 0, 127);
}

juce::String signedSemitones(double semitones)
{
    return (semitones > 0 ? "+" : "") +
           juce::String(semitones, 2).trimCharactersAtEnd("0").trimCharactersAtEnd(".");
}

} // namespace

void answerLevelAndPan(Library& library, const juce::String& how, bool volume, bool expression,
                       bool pan)
{
    auto& c = library.controllers;
    c.volume = volume;
    c.expression = expression;
    c.pan = pan;
    c.volumeDefault = startingValue(library, 7, 100);
    c.expressionDefault = startingValue(library, 11, 127);
    c.panDefault = startingValue(library, 10, 64);
    juce::StringArray answered;
    if (volume)
        answered.add("volume (CC7) from " + juce::String(c.volumeDefault));
    if (expression)
        answered.add("expression (CC11) from " + juce::String(c.expressionDefault));
    if (pan)
        answered.add("pan (CC10) from " + juce::String(c.panDefault));
    if (!answered.isEmpty())
        c.sources.add(answered.joinIntoString(", ") + ": " + how);
}

void answerPitchBend(Library& library, double down, double up, double stepCents,
                     const juce::String& how)
{
    auto& c = library.controllers;
    c.pitchBend = true;
    c.bendDown = std::clamp(std::abs(down), 0.0, 96.0);
    c.bendUp = std::clamp(std::abs(up), 0.0, 96.0);
    c.bendStep = std::clamp(stepCents, 0.0, 1200.0);
    c.sources.add("pitch bend " + signedSemitones(-c.bendDown) + " to " +
                  signedSemitones(c.bendUp) + " semitones" +
                  (c.bendStep > 0 ? " in steps of " + juce::String(c.bendStep) + " cents" : "") +
                  ", RPN 0 changes it: " + how);
}

void answerModWheel(Library& library, double cents, const juce::String& how)
{
    auto& c = library.controllers;
    c.modWheel = true;
    c.wheelCents = std::clamp(cents, 0.0, 1200.0);
    c.sources.add("modulation wheel (CC1): vibrato " + juce::String(c.wheelCents) +
                  " cents deep at full: " + how);
}

} // namespace nusk::import
