#pragma once

#include "Commands.h"

#include <juce_core/juce_core.h>

namespace nusk::packagingtest
{

// One command in its own process: its exit status and both streams, in order.
using Run = nusk::test::CommandRun;

// The system-package test puts the fixture's package into this very system for a while; a command
// of another packaging test, in this build tree or another, would then meet its command and
// refuse. So every command run() starts waits for that window to close: it holds one machine-wide
// lock shared, which the system-package test holds alone for its whole run (this type).
class SystemPackageWindow
{
public:
    SystemPackageWindow();
    ~SystemPackageWindow();
    SystemPackageWindow(const SystemPackageWindow&) = delete;
    SystemPackageWindow& operator=(const SystemPackageWindow&) = delete;

    bool held() const { return fd >= 0 && locked; }

private:
    int fd;
    bool locked = false;
};

// `environment` holds NAME=value entries set for this command alone.
Run run(const juce::StringArray& command, const juce::StringArray& environment = {});

// `nusk build` on this build tree, with `arguments` before the folder.
Run buildInstrument(const juce::StringArray& arguments, const juce::File& folder,
                    const juce::StringArray& environment = {});

// Every entry under `folder` (files, folders and links, not followed), relative and sorted.
juce::StringArray listTree(const juce::File& folder);

// The one file in `folder` whose name matches `wildcard`; an invalid file when there is not
// exactly one.
juce::File onlyFile(const juce::File& folder, const juce::String& wildcard);

// The package (and command) name the identity in `folder` makes, as the packaging reads it.
juce::String packageNameOf(const juce::File& folder);

// What the fixture becomes: its package and command name, and the two packages the build made.
// The family's name leads the package's.
inline const juce::String fixturePackage = "vorrel-nusktestfixture";
juce::File packages();
juce::File fixtureDeb();
juce::File fixtureTarball();

} // namespace nusk::packagingtest
