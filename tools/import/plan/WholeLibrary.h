#pragma once

#include "plan/Plan.h"

namespace nusk::import
{

// Every recording a player sounds at rest, on the keys and velocities the source maps it to: all
// roots, velocity layers, round robins (random layers take turns in their order), stacked layers
// and release triggers, at most `options.layers` layers per root and `options.roundRobins` turns
// per set (0: all). They are grouped into slots a musician can find: a slot per root while the
// roots fit, else a slot per octave of roots; a slot per pad for a kit (neighbouring pads shared
// where there are more pads than slots); release triggers in a slot of their own.
//
// A library that the one-recording-per-slot plan keeps whole, at a linear velocity and without
// release triggers or filters, comes back as that plan, so it is written as before.
Plan planWholeLibrary(const Library& library, const PlanOptions& options);

// True when the plan holds slots of many recordings.
bool holdsRecordings(const Plan& plan);

} // namespace nusk::import
