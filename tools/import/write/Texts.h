#pragma once

#include <juce_core/juce_core.h>

namespace nusk::import
{

namespace texts
{
// The window's texts of every language the demo instruments ship, as JSON; "generated" holds
// "{name}" where the instrument's name goes.
extern const char* const copy;
extern const char* const languageOptions;
extern const char* const translationNotices;
} // namespace texts

// The three text files of an instrument folder, as they are written.
struct InstrumentTexts
{
    juce::String copy;
    juce::String languageOptions;
    juce::String translationNotices;
};

// The window's texts for an imported instrument: its name in every language's information line,
// and the source's description (when it has one) ahead of each language's notice, in its paragraph.
// The description is the maker's own words, so it is not translated.
InstrumentTexts instrumentTexts(const juce::String& name, const juce::String& description);

// The texts' languages, in the order the window lists them.
juce::StringArray textLanguages();

} // namespace nusk::import
