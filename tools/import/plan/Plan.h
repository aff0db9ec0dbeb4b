// plan/: deciding the instrument from the library: which regions become slots, at which roots,
// velocities and turns (Plan.h, Layers.h), and what is left behind and why. It uses library/
// only; RenderedSlots.h also names the SoundFont reader, whose notes are rendered once planned.
#pragma once

#include "library/Library.h"
#include "library/Sounding.h"

#include <Limits.h>

#include <array>
#include <map>
#include <vector>

namespace nusk::import
{

// Mezzo-forte, as most notation programs play it: the layer a maker hears first.
constexpr int defaultVelocity = 80;

// The slot gain control's range, in dB.
constexpr double minGainDb = -60.0;
constexpr double maxGainDb = 6.0;

// One recording of a slot that holds many (the whole-library form): the source's region with
// the keys and velocities it sounds on, its turn, and its own level and tuning at rest.
struct PlannedRecording
{
    Region region;
    juce::String file; // its file under samples/, unique within the instrument
    int root = 60;     // the recording's own pitch
    int loKey = 0, hiKey = 127;
    int velocityLow = 1, velocityHigh = 127;
    int roundRobin = 0; // its place in its set; 0: none
    double gainDb = 0;  // offset from the slot's gain
    double tuneCents = 0;
    SlotNoteOff noteOff;
};

struct PlannedSlot
{
    Region region;        // the recording and where the source defined it
    juce::String name;    // unique within the instrument
    int root = 60;        // the slot's "note"
    double gainDb = 0;    // the slot's "gain", within the slot's range
    double pitch = 0;     // the slot's "pitch", within the slot's range
    int sourceLayers = 1; // velocity layers the source had where this slot sounds
    // Note-off: release, loop and envelope at the library's default controllers.
    SlotNoteOff noteOff;

    // Dynamics: the velocities the slot answers to and its turn in its set (0: it takes none),
    // with what its root keeps and what the source had there.
    int velocityLow = 1;
    int velocityHigh = 127;
    int roundRobin = 0;
    int layersKept = 1;   // velocity layers its root keeps
    int rootLayers = 1;   // velocity layers the source has on its root
    int mergedLayers = 1; // of those, the ones its range stands for
    int turnsKept = 1;    // turns its set keeps
    int sourceTurns = 1;  // turns its layer had in the source

    // The whole-library form: the recordings the slot plays, each on its own keys and
    // velocities; `region` is then the one the slot's selected-sample parameter plays. Empty: the
    // slot is its one recording, as every slot was before.
    std::vector<PlannedRecording> recordings;
};

// What the engine leaves behind from the source, by kind, counted in regions or settings.
using LeftBehind = std::map<juce::String, int>;

struct Plan
{
    bool keyboard = true;
    std::vector<PlannedSlot> slots; // in slot order, which is root order
    LeftBehind leftBehind;
    // Regions that never sound from a note at rest (controllers at the library's defaults, no
    // pedal, no keyswitch pressed), by why: apart from what sounds and did not fit.
    LeftBehind silentAtRest;
    juce::StringArray notes;
    // Per key: how many velocity layers (or round robins) the source had there, for the key map.
    std::array<int, 128> sourceLayersAtKey{};
};

// How much of a source's dynamics the planner may keep. A limit of 0 takes the default for the
// kind of instrument (see shareSlots in Layers.h).
struct PlanOptions
{
    int velocity = defaultVelocity; // the layer a single layer keeps
    int layers = 0;                 // velocity layers per root at most
    int roundRobins = 0;            // turns per round-robin set at most
};

// Picks, from everything a reader found, the recordings the instrument plays: on each key the
// region that sounds at rest (Sounding.h) in the velocity layer nearest the maker's velocity, the
// loudest of those stacked there, whatever the order of the source; then, on each root, the
// velocity layers and round robins recorded on it, as many as the options and the 32 slots allow
// (Layers.h), with the roots spread over the key range. Throws SourceError when nothing playable
// is left.
Plan planInstrument(const Library& library, const PlanOptions& options);

// One recording per root, the layer nearest `velocity` and the first turn.
Plan planInstrument(const Library& library, int velocity);

// The state a maker first plays in, with the articulation chosen where the library has several
// (noted in `plan`).
PlayerState restingState(const Library& library, int velocity, Plan& plan);

// The slot a key sounds with the engine's key map: for a keyboard instrument the nearest root (a
// tie keeps the lower one), for pads only the slot rooted on the key; -1 when silent. Where slots
// hold many recordings, the first slot with one on the key.
int slotForKey(const Plan& plan, int key);

} // namespace nusk::import
