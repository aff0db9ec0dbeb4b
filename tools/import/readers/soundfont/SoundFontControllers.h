#pragma once

#include "readers/soundfont/SoundFontFile.h"

namespace nusk::import::soundfont
{

// What the instrument answers of the MIDI controllers, from the modulators the preset's notes
// play: where its zones differ, what most of them state. What the "controllers" key cannot play
// is counted in the library's leftBehind by kind and named in its notes.
void answerControllers(const Preset& preset, Library& library);

} // namespace nusk::import::soundfont
