// readers/sfz/: SFZ files. SfzText.h turns the text into tokens (comments, #define, #include,
// each with its file and line); SfzReader.h turns the tokens into the library's regions. Like every
// reader, it includes only library/ and the framework's headers.
#pragma once

#include "library/Library.h"

namespace nusk::import
{

// Reads an SFZ file into plain regions. `libraryRoot` is the folder every sample path must stay
// inside: the SFZ file's own folder by default, or a folder above it that the maker names.
// Throws SourceError, naming file and line, for a file that cannot be used.
Library readSfz(const juce::File& sfzFile, const juce::File& libraryRoot);

} // namespace nusk::import
