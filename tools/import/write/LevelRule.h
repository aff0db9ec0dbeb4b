#pragma once

#include "plan/Plan.h"

#include <Headroom.h>

#include <vector>

namespace nusk::import
{

// What the level rule did to an imported instrument.
struct Levelling
{
    bool keyboard = true;
    int notes = 0;           // the chord's notes or the fill's pads it was measured on
    double beforeDb = 0;     // the loudest sum at the source's levels, dBFS
    double afterDb = 0;      // the same with the gain applied
    double gainDb = 0;       // added to every slot's gain; 0 when the source leaves room
    double singleNoteDb = 0; // the loudest note alone at velocity 100, after the gain
    int clamped = 0;         // slots held at the lowest gain a slot allows

    double headroomDb() const { return -afterDb; }
};

// Moves every slot's gain by one amount, so that the loudest chord or fill at velocity 127 (the
// checker's measure) stays at or below `check::headroom::ceilingDb`. Only ever lowers: a source
// with room keeps its levels. `peaks` are the slots' recordings' peaks, in slot order. The gains
// land on the slot control's 0.1 dB steps and within its range.
Levelling levelForHeadroom(Plan& plan, const std::vector<float>& peaks);

// The same rule for slots of many recordings, where one key may sound several recordings at once
// (stacked layers, overlapping ranges, across slots): the loudest stack on one key at velocity
// 127, one turn of each set, stands for a note. `peaks` are each slot's recordings' peaks, in the
// plan's order.
Levelling levelStacksForHeadroom(Plan& plan, const std::vector<std::vector<float>>& peaks);

} // namespace nusk::import
