#include "library/LibraryPath.h"

#include <algorithm>
#include <filesystem>

namespace nusk::import
{

namespace
{

// The names of a path's folders, "." dropped and ".." taken back, by its text alone. False when
// ".." climbs above where the names started.
bool appendSegments(juce::StringArray& segments, const juce::String& path)
{
    juce::StringArray names;
    names.addTokens(path, "/", "");
    for (const auto& name : names)
    {
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..")
        {
            if (segments.isEmpty())
                return false;
            segments.remove(segments.size() - 1);
            continue;
        }
        segments.add(name);
    }
    return true;
}

// "/x", "\\host\x" (already turned to slashes) and "C:\x" or "C:x" name a place of their own.
bool isAbsolute(const juce::String& path)
{
    return path.startsWithChar('/') ||
           (path.length() >= 2 && juce::CharacterFunctions::isLetter(path[0]) && path[1] == ':');
}

// A link inside the library may point anywhere; only an existing file has a real location to test.
bool reallyInside(const juce::File& file, const juce::File& root)
{
    namespace fs = std::filesystem;
    std::error_code failed;
    const auto real = fs::canonical(file.getFullPathName().toStdString(), failed);
    if (failed)
        return true;
    auto realRoot = fs::canonical(root.getFullPathName().toStdString(), failed);
    if (failed)
        realRoot = fs::path(root.getFullPathName().toStdString()).lexically_normal();
    const auto common = std::mismatch(realRoot.begin(), realRoot.end(), real.begin(), real.end());
    return common.first == realRoot.end();
}

} // namespace

LibraryPath resolveInsideLibrary(const juce::String& written, const juce::File& folder,
                                 const juce::File& root)
{
    const auto path = written.replaceCharacter('\\', '/');
    if (isAbsolute(path))
        return {{}, "is an absolute path, outside the library folder " + root.getFullPathName()};

    juce::StringArray rootSegments, segments;
    appendSegments(rootSegments, root.getFullPathName());
    appendSegments(segments, folder.getFullPathName());
    const bool folderInRoot =
        segments.size() >= rootSegments.size() &&
        std::equal(rootSegments.begin(), rootSegments.end(), segments.begin());
    if (!folderInRoot)
        return {{},
                "is read from " + folder.getFullPathName() +
                    ", which is not inside the library folder " + root.getFullPathName()};
    segments.removeRange(0, rootSegments.size());

    if (!appendSegments(segments, path))
        return {{}, "leaves the library folder " + root.getFullPathName()};
    if (segments.isEmpty())
        return {{}, "names the library folder itself, not a file in it"};
    // Not getChildFile: it takes a name starting with "~" for the home folder.
    const juce::File file(root.getFullPathName() + "/" + segments.joinIntoString("/"));
    if (!reallyInside(file, root))
        return {{}, "is a link to a place outside the library folder " + root.getFullPathName()};
    return {file, {}};
}

} // namespace nusk::import
