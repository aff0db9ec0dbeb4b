#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace nusk
{

// What a JSON text from outside (an instrument's manifest and texts, an identity) may hold before
// the framework's parser sees it. That parser recurses once per level, and it pools every property
// name and looks each one up in its object by a linear search, so a flat object of many names
// takes time quadratic in their count.
struct JsonBounds
{
    // A whole library's manifest (4,096 recordings of a dozen keys each) fits these.
    static constexpr std::size_t bytes = 8 << 20;
    static constexpr int depth = 64;
    static constexpr int values = 1 << 18; // members and array elements, in the whole text
    // Members of any one object: what keeps the parser's search in an object short.
    static constexpr int membersPerObject = 1024;
};

// Why `text` may not go to the framework's parser, or an empty string: UTF-8 without NUL bytes,
// within the bounds above. One pass, strings in either quote the framework reads.
juce::String jsonBoundsRefusal(std::string_view text);

// juce::JSON::parse(text, result), for a text that passes the bounds; a failed result saying which
// bound it passes otherwise.
juce::Result parseBoundedJson(const juce::String& text, juce::var& result);

// juce::JSON::parse(file), for a file that passes the bounds; an empty var otherwise, as for a file
// that is not JSON.
juce::var parseBoundedJson(const juce::File& file);

} // namespace nusk
