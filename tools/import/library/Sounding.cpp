#include "library/Sounding.h"

#include <algorithm>
#include <cmath>

namespace nusk::import
{

namespace
{

// Below this a region is as good as silent: the format's lowest volume.
constexpr double silentDb = -144.0;

juce::String number(double value)
{
    return juce::String(std::round(value * 100.0) / 100.0);
}

juce::String rangeText(double lo, double hi, double lowest, double highest)
{
    if (lo == hi)
        return "at " + number(lo);
    if (hi >= highest)
        return "at " + number(lo) + " or more";
    if (lo <= lowest)
        return "at " + number(hi) + " or less";
    return "at " + number(lo) + " to " + number(hi);
}

juce::String reasonFor(const StateRange& range)
{
    switch (range.value)
    {
    case StateValue::controller:
        return "sounds only with controller " + juce::String(range.number) + " " +
               rangeText(range.lo, range.hi, 0, 127);
    case StateValue::pitchBend:
        return "pitch bend";
    case StateValue::channelAftertouch:
        return "channel aftertouch";
    case StateValue::polyAftertouch:
        return "polyphonic aftertouch";
    case StateValue::program:
        return "program change";
    case StateValue::channel:
        return "MIDI channel";
    case StateValue::tempo:
        return "tempo";
    case StateValue::keyHeld:
        return "keyswitch held down";
    case StateValue::previousNote:
        return "previous note";
    case StateValue::lastKeyswitch:
        return "keyswitch";
    }
    return "condition";
}

double amountAt(const std::vector<ControllerAmount>& amounts, const PlayerState& state)
{
    double sum = 0;
    for (const auto& a : amounts)
        sum += state.shaped(a);
    return sum;
}

// Amplitude modulations multiply, so a controller at half its range halves the level.
double productAt(const std::vector<ControllerAmount>& amounts, const PlayerState& state)
{
    double product = 1;
    for (const auto& a : amounts)
        product *= state.shaped(a);
    return product;
}

// The gain of one crossfade at a position, 0 to 1.
double fadeGain(const Crossfade& fade, double at)
{
    double position = 0;
    if (fade.fadesIn)
        position = at >= fade.hi ? 1.0 : at <= fade.lo ? 0.0 : (at - fade.lo) / (fade.hi - fade.lo);
    else
        position = at <= fade.lo ? 1.0 : at >= fade.hi ? 0.0 : (fade.hi - at) / (fade.hi - fade.lo);
    return fade.powerCurve ? std::sqrt(position) : position;
}

} // namespace

double PlayerState::controller(int number) const
{
    const auto found = controllers.find(number);
    return found != controllers.end() ? found->second : 0.0;
}

double PlayerState::shaped(const ControllerAmount& amount) const
{
    return amount.amount * curveAt(curves, amount.curve, controller(amount.controller));
}

double PlayerState::valueOf(const StateRange& range) const
{
    switch (range.value)
    {
    case StateValue::controller:
        return controller(range.number);
    case StateValue::pitchBend:
        return pitchBend;
    case StateValue::channelAftertouch:
        return channelAftertouch;
    case StateValue::polyAftertouch:
        return polyAftertouch;
    case StateValue::program:
        return program;
    case StateValue::channel:
        return channel;
    case StateValue::tempo:
        return tempo;
    case StateValue::keyHeld:
        return 0; // no key is held before the note
    case StateValue::previousNote:
        return previousNote;
    case StateValue::lastKeyswitch:
        return lastKeyswitch;
    }
    return 0;
}

PlayerState defaultPlayerState(const Library& library, int velocity)
{
    PlayerState state;
    state.velocity = velocity;
    state.controllers = library.playerDefaults;
    for (const auto& [cc, value] : library.controllerDefaults)
        state.controllers[cc] = value;
    state.lastKeyswitch = library.defaultKeyswitch;
    state.curves = library.curves;
    return state;
}

Sounding soundingAt(const Region& region, int key, const PlayerState& state)
{
    Sounding out;
    out.uncertain = !region.unknownConditions.isEmpty();
    const auto silent = [&out](const juce::String& why)
    {
        out.silentBecause = why;
        return out;
    };
    if (region.trigger == Trigger::release)
        return silent("release trigger");
    if (region.trigger == Trigger::legato)
        return silent("legato (plays only over a held note)");
    if (region.neverSounds.isNotEmpty())
        return silent(region.neverSounds);
    if (key < region.loKey || key > region.hiKey)
        return silent("another key");
    if (state.velocity < region.loVel || state.velocity > region.hiVel)
        return silent("another velocity");
    if (region.keyswitch >= 0 && region.keyswitch != state.lastKeyswitch)
        return silent("keyswitch");
    // The counter starts again after seq_length: a later position is never reached.
    if (region.seqPosition > std::max(1, region.seqLength))
        return silent("seq_position past seq_length (never reached)");
    if (region.seqPosition != state.sequencePosition)
        return silent("round robins");
    // The random number lies below hirand, as players draw it.
    if (!(state.randomNumber >= region.loRand && state.randomNumber < region.hiRand))
        return silent("random layers");
    for (const auto& range : region.conditions)
    {
        const auto value = state.valueOf(range);
        if (!(value >= range.lo && value <= range.hi))
            return silent(reasonFor(range));
    }

    double fade = 1;
    for (const auto& f : region.crossfades)
    {
        const double at = f.over == Crossfade::Over::velocity ? state.velocity
                          : f.over == Crossfade::Over::key    ? key
                                                              : state.controller(f.controller);
        fade *= fadeGain(f, at);
    }
    const auto amplitude = region.amplitude * productAt(region.amplitudeByController, state) * fade;
    if (!(amplitude > 0))
        return silent(fade > 0 ? "level 0 at the controllers' defaults"
                               : "crossfaded out at the defaults");
    out.gainDb =
        region.gainDb + amountAt(region.volumeDbByController, state) + 20.0 * std::log10(amplitude);
    if (out.gainDb <= silentDb)
        return silent("level 0 at the controllers' defaults");
    out.pitchSemitones =
        region.pitchSemitones + amountAt(region.pitchCentsByController, state) / 100.0;
    return out;
}

} // namespace nusk::import
