#include "library/Library.h"

namespace nusk::import
{

juce::String Place::text(const juce::File& base) const
{
    auto name = base != juce::File() && file.isAChildOf(base) ? file.getRelativePathFrom(base)
                                                              : file.getFullPathName();
    return line > 0 ? name + ":" + juce::String(line) : name;
}

SourceError::SourceError(Place where, const juce::String& text)
    : std::runtime_error((where.text() + ": " + text).toStdString()), place(std::move(where)),
      message(text)
{
}

} // namespace nusk::import
