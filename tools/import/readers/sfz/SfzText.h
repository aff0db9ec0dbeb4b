#pragma once

#include "library/Library.h"

#include <functional>
#include <string>

namespace nusk::import
{

// One piece of an SFZ text as the format means it: comments gone, #define names replaced and
// #include files read in place.
struct SfzToken
{
    enum class Kind
    {
        header, // `name` is what stood between < and >
        opcode, // `name`=`value`
        stray,  // text that is neither (`value`); the reader reports it
    };

    Kind kind = Kind::stray;
    std::string name;
    std::string value;
    Place place;
};

// Bounds that keep a hostile library from exhausting memory or time.
struct SfzTextLimits
{
    static constexpr juce::int64 fileBytes = 16 << 20; // one file
    static constexpr juce::int64 totalBytes = 256
                                              << 20; // every file read, includes counted each time
    static constexpr int includeDepth = 16;
    static constexpr int includes = 10000;
    static constexpr std::size_t nameLength = 256;
    static constexpr std::size_t valueLength = 64 << 10;
};

// The start of a piece of untrusted text for a message: at most `limit` bytes, cut between
// characters, with "..." when cut.
std::string sfzExcerpt(const std::string& text, std::size_t limit = 60);

// Reads `top` and every file it includes and hands each header, opcode and stray text to `sink` in
// the order they stand. UTF-8 with or without a byte order mark, any line ends; a file that is not
// UTF-8 is read as Latin-1 and said so in `notes`. Include files must lie inside `libraryRoot`.
// Throws SourceError, with the place, for text that cannot be read.
void readSfzText(const juce::File& top, const juce::File& libraryRoot,
                 const std::function<void(const SfzToken&)>& sink, juce::StringArray& notes);

} // namespace nusk::import
