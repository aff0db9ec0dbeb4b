#pragma once

namespace vorrel
{

class Processor;

// How long the instrument may sound on after its last note: the longest time a recording can play
// plus the ringing of the reverb and echo, from the current parameter values. Reads only; takes
// no lock, so any thread may ask.
double tailLengthSeconds(const Processor& processor);

// The longest tail a host can be told at `sampleRate` without its frame count wrapping.
double longestReportableTail(double sampleRate);

} // namespace vorrel
