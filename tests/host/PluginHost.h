#pragma once

#include <Hosting.h>

#include <vector>

namespace nusk::test
{

class TestBundle;

// The shared hosting code under the names the host tests use, plus loading a test's own bundle.
using nusk::hosting::choiceTexts;
using nusk::hosting::findParameter;
using nusk::hosting::hostParameterId;
using nusk::hosting::load;
using nusk::hosting::LoadedPlugin;
using nusk::hosting::ownParameters;
using nusk::hosting::render;
using nusk::hosting::scan;
using nusk::hosting::TimedMidi;

LoadedPlugin load(const TestBundle& bundle, double sampleRate = 48000.0, int blockSize = 512);

// The plug-in's own parameters' values (0 to 1), in the host's order.
std::vector<float> parameterValues(juce::AudioPluginInstance& plugin);

} // namespace nusk::test
