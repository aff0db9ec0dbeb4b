#pragma once

#include "plan/Plan.h"
#include "readers/soundfont/SoundFontReader.h"

#include <functional>
#include <vector>

namespace nusk::import
{

// For a source whose recordings are made only once the plan says which notes it keeps: `render`
// fills each planned region's `rendered`. A slot whose note makes no sound is left out, and its
// root's other layers take its velocities over; a note that rendering held on a loop keeps that
// loop, so it is no longer a loop left behind, and its note-off is the rendered one.
void renderPlannedSlots(Plan& plan, const std::function<void(const std::vector<Region*>&)>& render);

// A SoundFont's planned notes, rendered as renderRegions renders them.
void renderPlannedNotes(const juce::File& soundFont, const SoundFontOptions& options,
                        Library& library, Plan& plan);

} // namespace nusk::import
