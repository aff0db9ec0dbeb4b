// readers/hydrogen/: Hydrogen drumkits (drumkit.xml), one pad per instrument. Like every reader, it
// includes only library/ from the importer; the XML is read through the plug-in's bounded reader.
#pragma once

#include "library/Library.h"

namespace nusk::import
{

// Reads a Hydrogen drumkit (drumkit.xml, or the folder holding it) into one pad region per layer.
// Each instrument is a pad on the note Hydrogen's MIDI input plays it from by default: the
// instrument at index i of the kit's list sounds from note 36 + i. The per-instrument
// <midiOutNote> counts only when Hydrogen is set to use output notes as input notes, which is not
// its default, so a kit whose output notes differ from that order says so in the notes.
Library readHydrogenKit(const juce::File& drumkitXmlOrFolder);

} // namespace nusk::import
