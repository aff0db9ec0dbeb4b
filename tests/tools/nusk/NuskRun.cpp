#include "NuskRun.h"

#include <TestFiles.h>

#include <cmath>
#include <vector>

namespace nusk::nusktest
{

Run run(const juce::StringArray& command, const juce::StringArray& environment, int timeoutMs)
{
    juce::StringArray withEnvironment;
    if (!environment.isEmpty())
    {
        withEnvironment.add("env");
        withEnvironment.addArray(environment);
    }
    withEnvironment.addArray(command);
    return nusk::test::runCommand(withEnvironment, timeoutMs);
}

Run nusk(const juce::StringArray& arguments, const juce::StringArray& environment, int timeoutMs)
{
    return run(joined({NUSK_CLI_PATH}, arguments), environment, timeoutMs);
}

juce::StringArray joined(juce::StringArray first, const juce::StringArray& then)
{
    first.addArray(then);
    return first;
}

void writeTwoToneLibrary(const juce::File& folder)
{
    constexpr double rate = 48000.0;
    for (const auto& [name, hz] : {std::pair<const char*, double>{"C4.wav", 261.63},
                                   std::pair<const char*, double>{"G4.wav", 392.0}})
    {
        std::vector<float> tone(static_cast<size_t>(rate / 2));
        for (size_t i = 0; i < tone.size(); ++i)
        {
            const auto seconds = static_cast<double>(i) / rate;
            tone[i] =
                static_cast<float>(0.25 * std::exp(-4.0 * seconds) *
                                   std::sin(2.0 * juce::MathConstants<double>::pi * hz * seconds));
        }
        folder.createDirectory();
        nusk::test::writeWav(folder.getChildFile(name), rate, {tone}, 16);
    }
}

} // namespace nusk::nusktest
