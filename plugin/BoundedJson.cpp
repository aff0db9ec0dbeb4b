#include "BoundedJson.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace nusk
{

juce::String jsonBoundsRefusal(std::string_view text)
{
    if (text.size() > JsonBounds::bytes)
        return "it is " + juce::String(static_cast<juce::int64>(text.size())) +
               " bytes long; at most " + juce::String(static_cast<juce::int64>(JsonBounds::bytes)) +
               " are read";
    if (std::memchr(text.data(), 0, text.size()) != nullptr)
        return "it holds a NUL byte, which is not text";
    if (!juce::CharPointer_UTF8::isValidString(text.data(), static_cast<int>(text.size())))
        return "it is not UTF-8 text";

    int depth = 0, values = 0;
    // Each open object's members so far; arrays count theirs too, which the bound does not need.
    std::array<int, JsonBounds::depth + 1> members{};
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (quote != 0)
        {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if ((c == '[' || c == '{') && ++depth > JsonBounds::depth)
            return "it nests deeper than " + juce::String(JsonBounds::depth) + " levels";
        else if (c == '[' || c == '{')
            members[static_cast<std::size_t>(depth)] = 0;
        else if (c == ']' || c == '}')
            depth = std::max(0, depth - 1);
        // Each member's value, and each element after an array's first, follows one of these.
        else if ((c == ',' || c == ':') && ++values > JsonBounds::values)
            return "it holds more than " + juce::String(JsonBounds::values) + " values";
        if (c == ':' && ++members[static_cast<std::size_t>(depth)] > JsonBounds::membersPerObject)
            return "an object holds more than " + juce::String(JsonBounds::membersPerObject) +
                   " members";
    }
    return {};
}

juce::Result parseBoundedJson(const juce::String& text, juce::var& result)
{
    const auto refusal = jsonBoundsRefusal({text.toRawUTF8(), text.getNumBytesAsUTF8()});
    if (refusal.isNotEmpty())
    {
        result = juce::var();
        return juce::Result::fail(refusal);
    }
    return juce::JSON::parse(text, result);
}

juce::var parseBoundedJson(const juce::File& file)
{
    if (file.getSize() > static_cast<juce::int64>(JsonBounds::bytes))
        return {};
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes) ||
        jsonBoundsRefusal({static_cast<const char*>(bytes.getData()), bytes.getSize()})
            .isNotEmpty())
        return {};
    return juce::JSON::parse(
        juce::String::createStringFromData(bytes.getData(), static_cast<int>(bytes.getSize())));
}

} // namespace nusk
