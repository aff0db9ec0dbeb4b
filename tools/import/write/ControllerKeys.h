#pragma once

#include "library/Library.h"

namespace nusk::import
{

// The manifest's "controllers" object for what the instrument answers: each controller true, or
// an object of the settings that differ from the plug-in's defaults; void when it answers none.
juce::var controllersKey(const ControllerAnswers& answers);

} // namespace nusk::import
