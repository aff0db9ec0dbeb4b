#pragma once

#include "library/Library.h"

namespace nusk::import
{

// Volume (CC7), expression (CC11) and pan (CC10), as players connect them when a library says
// nothing else, starting where the library's controller defaults put them (else 100, 127, 64).
// `how` says, for the report, what the library states about them. A library may answer only some.
void answerLevelAndPan(Library& library, const juce::String& how, bool volume = true,
                       bool expression = true, bool pan = true);

// The pitch wheel over `down` and `up` semitones, moving in steps of `stepCents` (0: smoothly).
void answerPitchBend(Library& library, double down, double up, double stepCents,
                     const juce::String& how);

// The modulation wheel's vibrato, `cents` deep at full wheel.
void answerModWheel(Library& library, double cents, const juce::String& how);

} // namespace nusk::import
