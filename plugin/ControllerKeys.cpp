#include "ControllerKeys.h"

#include <cmath>

namespace vorrel
{

namespace
{

// A member that asks for its controller: true, or an object of settings.
bool answers(const juce::var& member)
{
    return member.isObject() || (member.isBool() && static_cast<bool>(member));
}

bool isNumber(const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

// A number within low..high from an object's key, else the fallback.
float numberIn(const juce::var& member, const char* key, float low, float high, float fallback)
{
    const auto value = member.getProperty(key, {});
    if (!isNumber(value))
        return fallback;
    const auto number = static_cast<double>(value);
    return std::isfinite(number) && number >= low && number <= high ? static_cast<float>(number)
                                                                    : fallback;
}

// A controller value 0..127 from an object's "default", else the fallback.
int32_t startingValue(const juce::var& member, int32_t fallback)
{
    const auto value = member.getProperty("default", {});
    if (!(value.isInt() || value.isInt64()))
        return fallback;
    const auto number = static_cast<juce::int64>(value);
    return number >= 0 && number <= 127 ? static_cast<int32_t>(number) : fallback;
}

} // namespace

nusk::ControllerKeys readControllerKeys(const juce::var& instrument)
{
    nusk::ControllerKeys keys;
    const auto controllers = instrument.getProperty("controllers", {});
    if (!controllers.isObject())
        return keys;

    // The furthest a bend reaches either way: eight octaves, as far as any format states.
    constexpr float widestBend = 96;
    if (const auto bend = controllers.getProperty("pitchBend", {}); answers(bend))
    {
        keys.pitchBend = true;
        keys.bendDown = numberIn(bend, "down", 0, widestBend, keys.bendDown);
        keys.bendUp = numberIn(bend, "up", 0, widestBend, keys.bendUp);
        keys.bendStep = numberIn(bend, "step", 0, 1200, keys.bendStep);
    }
    if (const auto wheel = controllers.getProperty("modWheel", {}); answers(wheel))
    {
        keys.modWheel = true;
        keys.wheelCents = numberIn(wheel, "vibrato", 0, 1200, keys.wheelCents);
    }
    if (const auto volume = controllers.getProperty("volume", {}); answers(volume))
    {
        keys.volume = true;
        keys.volumeDefault = startingValue(volume, keys.volumeDefault);
    }
    if (const auto expression = controllers.getProperty("expression", {}); answers(expression))
    {
        keys.expression = true;
        keys.expressionDefault = startingValue(expression, keys.expressionDefault);
    }
    if (const auto pan = controllers.getProperty("pan", {}); answers(pan))
    {
        keys.pan = true;
        keys.panDefault = startingValue(pan, keys.panDefault);
        if (pan.getProperty("law", {}).toString() == "balance")
            keys.panLaw = nusk::PanLaw::balance;
    }
    return keys;
}

} // namespace vorrel
