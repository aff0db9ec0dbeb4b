#include "TestBundle.h"

#include "TestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <unistd.h>

namespace nusk::test
{

juce::File builtBundle()
{
    return juce::File{NUSK_BUNDLE_PATH};
}

namespace
{
juce::File bundleBinary(const juce::File& bundle)
{
    const auto platform = bundle.getChildFile("Contents").getChildFile("x86_64-linux");
    return platform.findChildFiles(juce::File::findFiles, false, "*.so").getFirst();
}
} // namespace

TestBundle::TestBundle(bool withResources) : TestBundle(builtBundle(), withResources) {}

TestBundle::TestBundle(const juce::File& sourceBundle, bool withResources)
{
    const auto source = bundleBinary(sourceBundle);
    jassert(source.existsAsFile());
    binaryName = source.getFileName();
    root = juce::File::getSpecialLocation(juce::File::tempDirectory)
               // One name per process: test binaries run side by side.
               .getNonexistentChildFile("nusk-host-test-" + juce::String(getpid()), "")
               .getChildFile(sourceBundle.getFileName());
    const auto binaryFolder = root.getChildFile("Contents").getChildFile("x86_64-linux");
    binaryFolder.createDirectory();
    source.copyFileTo(binaryFolder.getChildFile(binaryName));
    if (withResources)
        resources().createDirectory();
}

TestBundle::~TestBundle()
{
    root.getParentDirectory().deleteRecursively();
}

juce::File TestBundle::resources() const
{
    return root.getChildFile("Contents").getChildFile("Resources");
}

juce::File TestBundle::binary() const
{
    return root.getChildFile("Contents").getChildFile("x86_64-linux").getChildFile(binaryName);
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
