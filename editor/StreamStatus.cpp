#include "StreamStatus.h"

#include "Look.h"
#include "Plugin.h"

namespace vorrel
{

namespace
{

const char* const englishPattern = "Disk: %1 late \xc2\xb7 %2 faults";

} // namespace

StreamStatus::StreamStatus(const Processor& owner) : processor(owner)
{
    setComponentID("streamStatus");
    setFont(juce::Font(12.0f));
    setColour(juce::Label::textColourId, theme::muted);
    setJustificationType(juce::Justification::centredRight);
    setMinimumHorizontalScale(0.7f);
    setVisible(streams());
    setPattern({});
    if (streams())
        startTimerHz(4);
}

bool StreamStatus::streams() const
{
    return processor.streams != nullptr;
}

void StreamStatus::setPattern(const juce::String& chosen)
{
    pattern = chosen.isNotEmpty() ? chosen : juce::String::fromUTF8(englishPattern);
    shownUnderruns = -1;
    show();
}

void StreamStatus::setCompact(bool narrow)
{
    if (narrow == compact)
        return;
    compact = narrow;
    shownUnderruns = -1;
    show();
}

juce::String StreamStatus::textFor(std::int64_t underruns, int faults) const
{
    return (compact ? juce::String::fromUTF8("%1 \xc2\xb7 %2") : pattern)
        .replace("%1", juce::String(underruns))
        .replace("%2", juce::String(faults));
}

void StreamStatus::timerCallback()
{
    show();
}

void StreamStatus::show()
{
    if (!streams())
        return;
    const auto underruns = processor.streamUnderruns.load(std::memory_order_relaxed);
    const int faults = processor.streams->faults.load(std::memory_order_relaxed);
    if (underruns == shownUnderruns && faults == shownFaults)
        return;
    shownUnderruns = underruns;
    shownFaults = faults;
    setText(textFor(underruns, faults), juce::dontSendNotification);
}

} // namespace vorrel
