// The importer's rooms see only what their header comments allow: a reader that reaches for the
// planner, or a model that reaches for a reader, fails here by file and line.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{

struct Room
{
    const char* folder;
    juce::StringArray mayInclude; // the importer's own headers, by folder or by path
};

TEST(ImportRooms, EachRoomIncludesOnlyWhatItMayUse)
{
    const Room rooms[] = {
        {"library", {"library/"}},
        {"readers", {"library/", "readers/"}},
        // A SoundFont's notes are rendered once planned, through its reader's one entry for that.
        {"plan", {"library/", "plan/", "readers/soundfont/SoundFontReader.h"}},
        {"write", {"library/", "plan/", "write/"}},
        {"report", {"library/", "plan/", "write/", "report/"}},
    };
    const auto importer = juce::File(NUSK_SOURCE_PATH).getChildFile("tools/import");
    for (const auto& room : rooms)
    {
        const auto sources = importer.getChildFile(room.folder)
                                 .findChildFiles(juce::File::findFiles, true, "*.h;*.cpp");
        EXPECT_FALSE(sources.isEmpty()) << room.folder;
        for (const auto& source : sources)
        {
            juce::StringArray lines;
            source.readLines(lines);
            for (int line = 0; line < lines.size(); ++line)
            {
                const auto text = lines[line].trim();
                if (!text.startsWith("#include \""))
                    continue;
                const auto included = text.fromFirstOccurrenceOf("\"", false, false)
                                          .upToFirstOccurrenceOf("\"", false, false);
                // Only the importer's own headers are named by a room's folder.
                if (!included.containsChar('/'))
                    continue;
                bool allowed = false;
                for (const auto& prefix : room.mayInclude)
                    allowed = allowed || included.startsWith(prefix);
                EXPECT_TRUE(allowed)
                    << source.getRelativePathFrom(importer) << ":" << line + 1 << " includes "
                    << included << ", outside what " << room.folder << "/ may use";
            }
        }
    }
}

} // namespace
