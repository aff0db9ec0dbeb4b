#include "CheckFixture.h"

#include "TestFiles.h"

#include <cmath>

namespace nusk::tooltest
{

InstrumentFolder::InstrumentFolder()
{
    resources().createDirectory();
    for (const auto* name : {"copy.json", "language-options.json", "translation-notices.json",
                             "icon.png", "studio.png", "cover.png"})
        demoResources().getChildFile(name).copyFileTo(resources().getChildFile(name));
}

void InstrumentFolder::write(const juce::String& relativePath, const juce::String& text) const
{
    const auto file = resources().getChildFile(relativePath);
    file.getParentDirectory().createDirectory();
    file.replaceWithText(text);
}

void InstrumentFolder::writeJson(const juce::String& relativePath, const juce::var& value) const
{
    write(relativePath, juce::JSON::toString(value));
}

void InstrumentFolder::writeSample(int slot, double sampleRate,
                                   const std::vector<std::vector<float>>& channels,
                                   int bitsPerSample) const
{
    writeSample(juce::String(slot).paddedLeft('0', 3) + ".wav", sampleRate, channels,
                bitsPerSample);
}

void InstrumentFolder::writeSample(const juce::String& fileName, double sampleRate,
                                   const std::vector<std::vector<float>>& channels,
                                   int bitsPerSample) const
{
    test::writeWav(resources().getChildFile("samples").getChildFile(fileName), sampleRate, channels,
                   bitsPerSample);
}

int Checked::count(const juce::String& where, const juce::String& text, bool problem) const
{
    const auto* list = report["findings"].getArray();
    if (list == nullptr)
        return 0;
    int found = 0;
    for (const auto& finding : *list)
        if (finding["where"].toString() == where && finding["message"].toString().contains(text) &&
            (finding["severity"].toString() == "problem") == problem)
            ++found;
    return found;
}

juce::String Checked::findings() const
{
    juce::String text;
    if (const auto* list = report["findings"].getArray())
        for (const auto& finding : *list)
            text << finding["severity"].toString() << " " << finding["where"].toString() << ": "
                 << finding["message"].toString() << "\n";
    return text.isEmpty() ? output : text;
}

Checked check(const juce::File& path, const juce::StringArray& extraArguments)
{
    juce::StringArray arguments{"--json"};
    arguments.addArray(extraArguments);
    arguments.add(path.getFullPathName());
    const auto run = runCheck(arguments);
    return {run.status, run.output, juce::JSON::parse(run.output)};
}

std::vector<float> sine(int frames, double frequency, double sampleRate, float level)
{
    std::vector<float> values(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        values[static_cast<std::size_t>(i)] = static_cast<float>(
            level * std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));
    return values;
}

} // namespace nusk::tooltest
