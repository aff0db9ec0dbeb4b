#include "Texts.h"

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

juce::String toText(const juce::var& value)
{
    return juce::JSON::toString(value, false) + "\n";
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
                object->setProperty(route, about + "\n" + object->getProperty(route).toString());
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
