#include "TestBundle.h"

#include "TestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace nusk::test
{

juce::File builtBundle()
{
    return juce::File{NUSK_BUNDLE_PATH};
}

TestBundle::TestBundle(bool withResources) : TestBundle(builtBundle(), withResources) {}

TestBundle::TestBundle(const juce::File& sourceBundle, bool withResources)
    : copy(sourceBundle, "nusk-host-test", withResources)
{
    jassert(copy.isValid());
}

void TestBundle::writeManifest(const juce::String& json) const
{
    writeResource("instrument.json", json);
}

void TestBundle::writeResource(const juce::String& relativePath, const juce::String& text) const
{
    const auto file = resources().getChildFile(relativePath);
    file.getParentDirectory().createDirectory();
    file.replaceWithText(text);
}

void TestBundle::writeSample(int slot, double sampleRate,
                             const std::vector<std::vector<float>>& channels,
                             int bitsPerSample) const
{
    const auto file = resources().getChildFile("samples").getChildFile(
        juce::String(slot).paddedLeft('0', 3) + ".wav");
    writeWav(file, sampleRate, channels, bitsPerSample);
}

juce::String manifestWithSamples(const juce::StringArray& names, const juce::String& extraKeys)
{
    juce::StringArray entries;
    for (const auto& name : names)
        entries.add("{\"name\": " + juce::JSON::toString(name) + "}");
    return "{\"samples\": [" + entries.joinIntoString(", ") + "]" +
           (extraKeys.isEmpty() ? "" : ", " + extraKeys) + "}";
}

} // namespace nusk::test
