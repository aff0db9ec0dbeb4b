#pragma once

#include <Render.h>

#include <juce_core/juce_core.h>

#include <iosfwd>
#include <string>
#include <vector>

// nusk render: plays a MIDI file (or the demo phrase) through an instrument into a WAV file. An
// instrument folder plays through a private copy of the build's own plug-in with the folder as its
// Resources, so that no bundle needs building for it.
namespace nusk::cli
{

// The options as the command line gives them, before they are read as numbers and files.
struct RenderArguments
{
    std::vector<std::string> paths; // [FOLDER|BUNDLE] [MIDI-FILE]
    std::string bundle;             // only the old render command's --bundle
    std::string out = "render.wav", rate = "48000", block = "512", bits = "32";
    std::string state, saveState, maxTail = "120", snapshot;
    std::vector<std::string> settings;
};

// The usage text after "usage: PROGRAM ": with the old command's --bundle and [MIDI-FILE] alone,
// or with FOLDER|BUNDLE before it.
std::string renderUsage(bool withBundleOption);

struct RenderOptions
{
    render::Options render;
    // An instrument folder to play through a copy of the built plug-in, instead of render.bundle.
    std::optional<juce::File> instrumentFolder;
};

// Reads the arguments as the options they are; refuses (UsageError) what cannot be one.
RenderOptions renderOptions(const RenderArguments& arguments, bool withBundleOption);

// Renders; a snapshot without an X display runs the whole command (argc, argv) again under Xvfb.
int renderInstrument(const RenderOptions& options, const juce::String& program, int argc,
                     char** argv, std::ostream& out, std::ostream& err);

} // namespace nusk::cli
