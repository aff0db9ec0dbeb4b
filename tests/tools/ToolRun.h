#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include "Commands.h"
#include "TestFiles.h"

namespace nusk::tooltest
{

// One run of a tool as a user runs it: its own process, its exit status and everything it
// printed on either stream.
using ToolRun = nusk::test::CommandRun;

ToolRun runRender(const juce::StringArray& arguments);
ToolRun runCheck(const juce::StringArray& arguments);
// CMake, as the build runs it.
ToolRun runCMake(const juce::StringArray& arguments);

// The bundle this build made, and the demo instrument of resources/ that it holds unless the build
// was pointed at another instrument.
juce::File builtBundle();
juce::File demoResources();
constexpr bool bundleHoldsDemo = NUSK_BUNDLE_HOLDS_DEMO;

using nusk::test::readWav;
using nusk::test::ReadWav;
using nusk::test::ScratchFolder;

} // namespace nusk::tooltest
