#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>

namespace nusk::render
{

constexpr const char* usage =
    "usage: render [options] [MIDI-FILE]\n"
    "  Plays MIDI-FILE (a standard MIDI file; without it, a built-in demo phrase) through a VST3\n"
    "  instrument and writes the stereo result, plus the plug-in's reported tail, to a WAV file.\n"
    "  --bundle PATH       the .vst3 bundle (default: the one this build made)\n"
    "  --out FILE.wav      output file (default: render.wav)\n"
    "  --rate HZ           sample rate (default 48000)\n"
    "  --block FRAMES      block size (default 512)\n"
    "  --bits 16|24|32     16- or 24-bit PCM, or 32-bit float (default 32)\n"
    "  --state FILE        apply a state saved with --save-state before playing\n"
    "  --set ID=VALUE      set a parameter by its ID, in the units the plug-in shows "
    "(repeatable);\n"
    "                      a choice takes its text or its index from 0\n"
    "  --save-state FILE   write the plug-in's state after --state and --set\n"
    "  --max-tail SECONDS  longest tail to render (default 120; an endless tail gets this much)\n"
    "  --snapshot FILE.png also save a picture of the plug-in window (under Xvfb without a "
    "display)\n";

// Whether the arguments ask for a window snapshot: the caller then needs an X display.
bool wantsSnapshot(const juce::StringArray& arguments);

// Runs the tool on the arguments after the program name. Prints one summary line to `out` (and one
// for a snapshot), or one error line to `err`; returns the process exit status.
int run(const juce::StringArray& arguments, std::ostream& out, std::ostream& err);

} // namespace nusk::render
