#include "library/NoteOff.h"

#include "library/Sounding.h"

#include <algorithm>
#include <cmath>

namespace nusk::import
{

namespace
{

// The level the decay reaches over its time when it falls to silence.
constexpr double decayFloorDb = -90.0;
// The format's own bounds on envelope times, which also keep a hostile value finite.
constexpr double longestStageSeconds = 100.0;

} // namespace

double ControlledTime::at(const PlayerState& state) const
{
    double total = seconds;
    for (const auto& part : byController)
        total += state.shaped(part);
    return total;
}

bool Envelope::flat() const
{
    return delay <= 0 && attack <= 0 && sustain >= 1;
}

double Envelope::settledSeconds() const
{
    return delay + attack + hold + (sustain >= 1 ? 0.0 : decay);
}

double Envelope::gainAt(double t) const
{
    if (t < delay)
        return 0;
    t -= delay;
    if (t < attack)
        return t / attack;
    t -= attack;
    if (t < hold || sustain >= 1)
        return 1;
    t -= hold;
    if (t >= decay)
        return sustain;
    // Falls by decayFloorDb over the decay, towards the sustain level rather than to it.
    const auto fall = std::pow(10.0, decayFloorDb / 20.0 * t / decay);
    return sustain + (1 - sustain) * fall;
}

SlotNoteOff slotNoteOff(const SourceNoteOff& source, const PlayerState& state)
{
    const auto stage = [&state](const ControlledTime& time)
    { return std::clamp(time.at(state), 0.0, longestStageSeconds); };
    SlotNoteOff slot;
    slot.followsNote = source.followsNote;
    slot.release = stage(source.release);
    if (source.followsNote && source.loopMode != nusk::LoopMode::none)
    {
        slot.loopMode = source.loopMode;
        slot.loopStart = source.loopStart;
        slot.loopEnd = source.loopEnd;
        slot.loopFrom = source.loopFrom;
    }
    slot.envelope.delay = stage(source.delay);
    slot.envelope.attack = stage(source.attack);
    slot.envelope.hold = stage(source.hold);
    slot.envelope.decay = stage(source.decay);
    slot.envelope.sustain = std::clamp(source.sustainPercent.at(state) / 100.0, 0.0, 1.0);
    return slot;
}

} // namespace nusk::import
