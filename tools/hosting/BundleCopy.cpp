#include "BundleCopy.h"

#include <unistd.h>

namespace nusk::hosting
{

namespace
{
juce::File platformFolder(const juce::File& bundle)
{
    return bundle.getChildFile("Contents").getChildFile("x86_64-linux");
}
} // namespace

BundleCopy::BundleCopy(const juce::File& sourceBundle, const juce::String& prefix,
                       bool withResources)
{
    const auto source = platformFolder(sourceBundle)
                            .findChildFiles(juce::File::findFiles, false, "*.so")
                            .getFirst();
    binaryName = source.getFileName();
    root = juce::File::getSpecialLocation(juce::File::tempDirectory)
               // One name per process: programs run side by side.
               .getNonexistentChildFile(prefix + "-" + juce::String(getpid()), "")
               .getChildFile(sourceBundle.getFileName());
    platformFolder(root).createDirectory();
    if (source.existsAsFile())
        source.copyFileTo(binary());
    if (withResources)
        resources().createDirectory();
}

BundleCopy::~BundleCopy()
{
    root.getParentDirectory().deleteRecursively();
}

juce::File BundleCopy::resources() const
{
    return root.getChildFile("Contents").getChildFile("Resources");
}

juce::File BundleCopy::binary() const
{
    return platformFolder(root).getChildFile(binaryName.isEmpty() ? "missing.so" : binaryName);
}

} // namespace nusk::hosting
