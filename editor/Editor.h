#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vorrel
{

class Processor;

// The plug-in window. For now an empty, resizable frame the host can open and close.
class Editor : public juce::AudioProcessorEditor
{
public:
    explicit Editor(Processor& processor);
    ~Editor() override;

    void paint(juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Editor)
};

} // namespace vorrel
