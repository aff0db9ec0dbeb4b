#pragma once

#include "library/Sounding.h"
#include "plan/Plan.h"

#include <functional>
#include <map>
#include <vector>

namespace nusk::import
{

// A region as it sounds on one key, judged at its own turn and at the velocity of its range
// nearest the maker's.
struct Voiced
{
    const Region* region = nullptr;
    Sounding sounding;
};

// The state in which a region takes its own turn: the sequence at its position, the random number
// at the low end of its range.
PlayerState atOwnTurn(PlayerState state, const Region& region);

// Whether a region plays on the first note: the first turn of its sequence and the random number
// 0, which is what a maker hears first.
bool onFirstTurn(const Region& region);

// One velocity layer of a root as the source plays it: the velocities it answers to and the
// recordings that take turns there, in the order a player takes them.
struct SourceLayer
{
    int low = 1;
    int high = 127;
    std::vector<Voiced> turns;
};

// Every velocity of a root's key, 1 to 127, split into the source's own layers (where it plays
// nothing, the nearest layer takes the velocities over), and the regions that sound together
// with a louder one and lose to it.
struct RootDynamics
{
    int root = 60;
    std::vector<SourceLayer> layers; // ascending, covering 1 to 127 without overlap
    int mainLayer = 0;               // the one holding the maker's velocity
    std::map<const Region*, const Region*> stackedUnder;

    int turnsAt(int layer) const;
};

// True when `a` is the main sound rather than `b` where both sound together.
using Better = std::function<bool(const Voiced&, const Voiced&)>;

// The dynamics of the regions in `voiced`, which all sound on the root's key.
RootDynamics dynamicsOf(int root, const std::vector<Voiced>& voiced, int velocity,
                        const Better& better);

// A layer the instrument keeps: the merged velocities of the source layers it stands for, and the
// turns it keeps of the one it plays.
struct KeptLayer
{
    int low = 1;
    int high = 127;
    std::vector<Voiced> turns;
    int sourceLayers = 1; // source layers merged into it
    int sourceTurns = 1;  // turns the played layer had in the source
};

// `layers` of the source's layers, each with at most `turns` turns. One layer is the maker's own;
// more split the source's layers into that many runs, each played by its middle layer (the
// maker's where it lies in the run) over all the run's velocities.
std::vector<KeptLayer> keptLayers(const RootDynamics& root, int layers, int turns);

// How many slots a root takes with that many layers and turns.
int slotsFor(const RootDynamics& root, int layers, int turns);

// `count` indices of `size`, evenly spread, first and last included.
std::vector<std::size_t> spread(std::size_t size, std::size_t count);

// How many layers and turns each kept root may have; roots not kept are left out.
struct Allowance
{
    std::size_t root = 0; // index into the roots given
    int layers = 1;
    int turns = 1;
};

// Shares the slots out. A keyboard keeps as many roots as fit with `layers` layers and `turns`
// turns each, spread over its range; pads keep every pad and share what is left, a layer and a
// turn about, pad by pad. A limit of 0 is the default: a keyboard keeps two layers, more where
// every root fits, and turns only where every root and layer fits; pads are limited by the slots
// alone.
std::vector<Allowance> shareSlots(const std::vector<RootDynamics>& roots, bool keyboard, int layers,
                                  int turns, int slots);

// A slot's range and turn for the reports, such as "velocity 1-63, turn 2 of 3"; empty without.
juce::String slotDynamicsText(const PlannedSlot& slot);

// What a root kept of the source's dynamics, such as "2 of 16 velocity layers (1-63 standing for
// 8, 64-127 standing for 8), 1 of 4 round robins" (turns only where the source has them); from the
// root's slots, in slot order.
juce::String rootDynamicsText(const std::vector<const PlannedSlot*>& slots);

// Once slots are left out (a silent recording), each root's remaining layers take over the
// velocities of those that went and each set renumbers its turns, so every velocity still sounds.
void closeGaps(std::vector<PlannedSlot>& slots);

} // namespace nusk::import
