#pragma once

#include <juce_core/juce_core.h>

namespace nusk::import
{

// Where a path that a library writes (relative, with either slash) lands, or why it may not be
// used: a library comes from the internet, so nothing it names may lie outside its own folder.
struct LibraryPath
{
    juce::File file;      // set when the path may be used
    juce::String problem; // else why not, as the end of a sentence that starts with the path
};

// Resolves `written` against `folder` (which lies inside `root`) by its text alone, "." and ".."
// included, and refuses absolute paths and any that climb out of `root`. A file that exists is
// also refused when its real location, links followed, lies outside `root`. Never checks that the
// file exists.
LibraryPath resolveInsideLibrary(const juce::String& written, const juce::File& folder,
                                 const juce::File& root);

// The hint every refusal ends with: a library's files may lie in a folder above the one read.
inline const char* const libraryOptionHint = "name the library's top folder with --library";

} // namespace nusk::import
