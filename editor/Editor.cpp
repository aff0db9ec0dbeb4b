#include "Editor.h"

#include "Plugin.h"

namespace vorrel
{

Editor::Editor(Processor& processor) : juce::AudioProcessorEditor(processor)
{
    setResizable(true, true);
    setSize(960, 640);
}

Editor::~Editor() = default;

void Editor::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xff15171c)); }

} // namespace vorrel
