#include "RenderCommand.h"

#include "Usage.h"

#include <BundleCopy.h>
#include <X11Screen.h>
#include <Xvfb.h>

#include <juce_events/juce_events.h>

#include <ostream>

namespace nusk::cli
{

namespace
{

constexpr const char* underXvfb = "NUSK_RENDER_UNDER_XVFB";

juce::String text(const std::string& value)
{
    return juce::String::fromUTF8(value.c_str());
}

double numberOption(const char* name, const std::string& given, double lowest, double highest)
{
    const auto value = text(given);
    if (!render::isNumber(value) || value.getDoubleValue() < lowest ||
        value.getDoubleValue() > highest)
        throw UsageError{juce::String(name) + " wants a number from " + juce::String(lowest) +
                         " to " + juce::String(highest) + ", not '" + value + "'"};
    return value.getDoubleValue();
}

std::optional<juce::File> optionalFile(const std::string& path)
{
    if (path.empty())
        return std::nullopt;
    return fileArgument(path);
}

void readSettings(const std::vector<std::string>& settings, render::Options& options)
{
    for (const auto& given : settings)
    {
        const auto setting = text(given);
        const auto id = setting.upToFirstOccurrenceOf("=", false, false).trim();
        if (!setting.contains("=") || id.isEmpty())
            throw UsageError{"--set wants ID=VALUE, not '" + setting + "'"};
        if (!options.settings.containsKey(id))
            options.settingOrder.add(id);
        options.settings.set(id, setting.fromFirstOccurrenceOf("=", false, false).trim());
    }
}

// The instrument is the first path unless the old command's --bundle names it; a folder with a
// manifest is an instrument folder, anything else is taken as a bundle.
void readPaths(const RenderArguments& arguments, bool withBundleOption, RenderOptions& options)
{
    auto paths = arguments.paths;
    if (!withBundleOption && paths.empty())
        throw UsageError{"no instrument given: an instrument folder or a .vst3 bundle"};
    juce::File instrument = render::defaultBundle();
    if (!withBundleOption)
    {
        instrument = fileArgument(paths.front());
        paths.erase(paths.begin());
    }
    else if (!arguments.bundle.empty())
        instrument = fileArgument(arguments.bundle);
    if (paths.size() > 1)
        throw UsageError{"more than one MIDI file given"};
    if (!paths.empty())
        options.render.midi = fileArgument(paths.front());

    if (instrument.getChildFile("instrument.json").existsAsFile())
        options.instrumentFolder = instrument;
    else
        options.render.bundle = instrument;
}

} // namespace

std::string renderUsage(bool withBundleOption)
{
    std::string usage =
        withBundleOption ? "[options] [MIDI-FILE]\n" : "[options] FOLDER|BUNDLE [MIDI-FILE]\n";
    usage += "  Plays MIDI-FILE (a standard MIDI file; without it, a built-in demo phrase) through "
             "a VST3\n"
             "  instrument and writes the stereo result, plus the plug-in's reported tail, to a "
             "WAV file.\n"
             "  It renders offline; an instrument that streams from disk adds its late frames and "
             "faults\n"
             "  to the report.\n";
    if (withBundleOption)
        usage += "  --bundle PATH       the .vst3 bundle (default: the one this build made)\n";
    else
        usage +=
            "  FOLDER              an instrument folder (with instrument.json), played through a\n"
            "                      copy of the plug-in this build made\n"
            "  BUNDLE              a built .vst3 bundle\n";
    usage +=
        "  --out FILE.wav      output file (default: render.wav)\n"
        "  --rate HZ           sample rate (default 48000)\n"
        "  --block FRAMES      block size (default 512)\n"
        "  --bits 16|24|32     16- or 24-bit PCM, or 32-bit float (default 32)\n"
        "  --state FILE        apply a state saved with --save-state before playing\n"
        "  --set ID=VALUE      set a parameter by its ID, in the units the plug-in shows "
        "(repeatable);\n"
        "                      a choice takes its text or its index from 0\n"
        "  --save-state FILE   write the plug-in's state after --state and --set\n"
        "  --max-tail SECONDS  longest tail to render (default 120; an endless tail gets this "
        "much)\n"
        "  --snapshot FILE.png also save a picture of the plug-in window (under Xvfb without a "
        "display)\n"
        "  -h, --help          this text\n"
        "  Exit status: 0 when the file is written, 1 when something cannot be read, loaded or\n"
        "  written, 2 on bad usage (a parameter or value the plug-in does not have included).\n";
    return usage;
}

RenderOptions renderOptions(const RenderArguments& arguments, bool withBundleOption)
{
    RenderOptions options;
    readPaths(arguments, withBundleOption, options);
    auto& render = options.render;
    render.output = fileArgument(arguments.out);
    render.sampleRate = numberOption("--rate", arguments.rate, 8000.0, 384000.0);
    render.blockSize = static_cast<int>(numberOption("--block", arguments.block, 1.0, 8192.0));
    if (arguments.bits != "16" && arguments.bits != "24" && arguments.bits != "32")
        throw UsageError{"--bits wants 16, 24 or 32, not '" + text(arguments.bits) + "'"};
    render.bits = text(arguments.bits).getIntValue();
    render.state = optionalFile(arguments.state);
    render.saveState = optionalFile(arguments.saveState);
    readSettings(arguments.settings, render);
    render.maxTail = numberOption("--max-tail", arguments.maxTail, 0.0, 3600.0);
    render.snapshot = optionalFile(arguments.snapshot);
    return options;
}

int renderInstrument(const RenderOptions& options, const juce::String& program, int argc,
                     char** argv, std::ostream& out, std::ostream& err)
{
    if (options.render.snapshot && !x11::hasDisplay())
    {
        x11::rerunUnderXvfb(argc, argv, underXvfb);
        err << program << ": --snapshot needs an X display or xvfb-run (package xvfb)\n";
        return failed;
    }
    if (x11::hasDisplay())
        nuskPrepareX11();
    // This thread is the host's message thread, as in a DAW.
    juce::ScopedJuceInitialiser_GUI framework;
    if (!options.instrumentFolder)
        return render::run(options.render, program, out, err);

    // Removed with everything in it when the render ends.
    hosting::BundleCopy copy(render::defaultBundle(), "nusk-render");
    if (!copy.isValid())
    {
        err << program << ": no plug-in to play " << options.instrumentFolder->getFullPathName()
            << " through: " << render::defaultBundle().getFullPathName()
            << " is not built (cmake --build build)\n";
        return failed;
    }
    if (!options.instrumentFolder->copyDirectoryTo(copy.resources()))
    {
        err << program << ": cannot copy " << options.instrumentFolder->getFullPathName()
            << " beside the plug-in\n";
        return failed;
    }
    auto through = options.render;
    through.bundle = copy.bundle();
    return render::run(through, program, out, err);
}

} // namespace nusk::cli
