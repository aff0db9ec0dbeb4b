#pragma once

#include <juce_graphics/juce_graphics.h>

namespace nusk::import
{

// The window's three pictures for an instrument, drawn with its name: the icon (its initials), the
// studio mark and the cover (the name over keys or a drum, as the instrument plays).
juce::Image drawIcon(const juce::String& name);
juce::Image drawStudioMark(const juce::String& name);
juce::Image drawCover(const juce::String& name, bool keyboard);

// Writes icon.png, studio.png and cover.png into `folder`; false when one cannot be written.
bool writePictures(const juce::File& folder, const juce::String& name, bool keyboard);

} // namespace nusk::import
