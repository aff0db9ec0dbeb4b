#include "write/Texts.h"

namespace nusk::import
{

namespace
{

// Long descriptions would push the window's other information out of sight.
constexpr int longestDescription = 240;

juce::String shortened(const juce::String& text)
{
    const auto single = text.replaceCharacters("\r\n\t", "   ").trim();
    juce::String collapsed;
    for (auto c : single)
        if (!(c == ' ' && collapsed.endsWithChar(' ')))
            collapsed += juce::String::charToString(c);
    if (collapsed.length() <= longestDescription)
        return collapsed;
    return collapsed.substring(0, longestDescription - 1).trimEnd() + juce::String::fromUTF8("…");
}

// The framework's JSON writer escapes every non-ASCII character; a maker edits these files, so
// the letters are written as themselves (quotes, backslashes and control characters stay escaped).
juce::String toText(const juce::var& value)
{
    const auto escaped = juce::JSON::toString(value, false);
    juce::String text;
    for (int i = 0; i < escaped.length(); ++i)
    {
        if (escaped[i] != '\\' || i + 1 >= escaped.length())
        {
            text += juce::String::charToString(escaped[i]);
            continue;
        }
        const auto next = escaped[i + 1];
        const auto code = next == 'u' ? escaped.substring(i + 2, i + 6).getHexValue32() : 0;
        if (next == 'u' && code >= 0x80 && (code < 0xd800 || code > 0xdfff))
        {
            text += juce::String::charToString(static_cast<juce::juce_wchar>(code));
            i += 5;
        }
        else if (next == 'u' && code >= 0xd800 && code <= 0xdbff &&
                 escaped.substring(i + 6, i + 8) == "\\u")
        {
            const auto low = escaped.substring(i + 8, i + 12).getHexValue32();
            text += juce::String::charToString(
                static_cast<juce::juce_wchar>(0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00)));
            i += 11;
        }
        else
        {
            text += escaped.substring(i, i + 2);
            ++i;
        }
    }
    return text + "\n";
}

} // namespace

InstrumentTexts instrumentTexts(const juce::String& name, const juce::String& description)
{
    auto copy = juce::JSON::parse(juce::String::fromUTF8(texts::copy));
    auto notices = juce::JSON::parse(juce::String::fromUTF8(texts::translationNotices));
    const auto about = shortened(description);
    for (const auto& route : textLanguages())
    {
        if (auto* language = copy[route.toRawUTF8()].getDynamicObject())
            language->setProperty(
                "generated", language->getProperty("generated").toString().replace("{name}", name));
        if (about.isNotEmpty())
            if (auto* object = notices.getDynamicObject())
                object->setProperty(route, about + " " + object->getProperty(route).toString());
    }
    return {toText(copy), juce::String::fromUTF8(texts::languageOptions), toText(notices)};
}

juce::StringArray textLanguages()
{
    juce::StringArray routes;
    const auto options = juce::JSON::parse(juce::String::fromUTF8(texts::languageOptions));
    if (const auto* list = options.getArray())
        for (const auto& option : *list)
            routes.add(option["route"].toString());
    return routes;
}

} // namespace nusk::import
