#include "write/ControllerKeys.h"

#include <ChannelControllers.h>

#include <cmath>

namespace nusk::import
{

namespace
{

// A setting is written only where it differs from what the plug-in assumes without it, so the
// manifest says no more than a maker would.
class Settings
{
public:
    void add(const char* key, double value, double assumed)
    {
        if (std::abs(value - assumed) < 1e-9)
            return;
        if (object == nullptr)
            object = new juce::DynamicObject();
        const double rounded = std::round(value * 100.0) / 100.0;
        object->setProperty(key, rounded == std::round(rounded)
                                     ? juce::var(static_cast<int>(rounded))
                                     : juce::var(rounded));
    }
    juce::var take() { return object != nullptr ? juce::var(object) : juce::var(true); }

private:
    juce::DynamicObject* object = nullptr;
};

} // namespace

juce::var controllersKey(const ControllerAnswers& answers)
{
    const ControllerKeys assumed;
    auto* keys = new juce::DynamicObject();
    juce::var result(keys);
    if (answers.pitchBend)
    {
        Settings bend;
        bend.add("down", answers.bendDown, assumed.bendDown);
        bend.add("up", answers.bendUp, assumed.bendUp);
        bend.add("step", answers.bendStep, assumed.bendStep);
        keys->setProperty("pitchBend", bend.take());
    }
    if (answers.modWheel)
    {
        Settings wheel;
        wheel.add("vibrato", answers.wheelCents, assumed.wheelCents);
        keys->setProperty("modWheel", wheel.take());
    }
    const std::tuple<bool, const char*, int, int> levels[] = {
        {answers.volume, "volume", answers.volumeDefault, assumed.volumeDefault},
        {answers.expression, "expression", answers.expressionDefault, assumed.expressionDefault},
        {answers.pan, "pan", answers.panDefault, assumed.panDefault}};
    for (const auto& [answered, key, value, assumedValue] : levels)
        if (answered)
        {
            Settings level;
            level.add("default", value, assumedValue);
            keys->setProperty(key, level.take());
        }
    return keys->getProperties().isEmpty() ? juce::var() : result;
}

} // namespace nusk::import
