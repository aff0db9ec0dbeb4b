#pragma once

#include "Check.h"

#include <InstrumentDescription.h>

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace nusk::check
{

// Loads the whole library's recordings as the plug-in does (after the slots' own files, against
// the same budget) and says what it leaves out: a recording past the limit, a file missing,
// unreadable, rejected or outside samples/, a root, key range or velocity range that cannot be
// used (problems), and the keys and velocities of a slot that no recording sounds (a note).
void checkLibrary(const vorrel::InstrumentDescription& description, Report& report,
                  std::vector<Finding>& findings);

// How many of a library slot's recordings a note-on at key and velocity starts, a round-robin
// set counting once (at the slot's written note).
int soundingRecordings(const nusk::Library& library, int slot, int key, int velocity);

// Coverage over key × velocity for each library slot: a panel per slot, keys across, velocity
// upwards, each cell shaded by how many recordings sound there, red where none does.
juce::Image plotCoverage(const Report& report);

} // namespace nusk::check
