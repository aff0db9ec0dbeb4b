#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace vorrel
{

class Processor;

// How a streaming instrument's disk keeps up: the underruns (frames that came too late and played
// as silence) and the recordings that failed while voices read them, read from the processor's
// counters a few times a second. Hidden for an instrument held wholly in memory.
class StreamStatus : public juce::Label, private juce::Timer
{
public:
    explicit StreamStatus(const Processor& processor);

    // Whether the instrument streams at all: the window gives the status room only then.
    bool streams() const;

    // The copy's optional "streaming" text of the window's language, with %1 for the underruns and
    // %2 for the faults; empty or absent, an English line.
    void setPattern(const juce::String& pattern);

    // In a narrow window, the two numbers alone (underruns, faults).
    void setCompact(bool compact);

    // The line for the given counts.
    juce::String textFor(std::int64_t underruns, int faults) const;

private:
    void timerCallback() override;
    void show();

    const Processor& processor;
    juce::String pattern;
    bool compact = false;
    std::int64_t shownUnderruns = -1;
    int shownFaults = -1;
};

} // namespace vorrel
