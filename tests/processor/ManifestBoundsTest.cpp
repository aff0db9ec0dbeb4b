// Manifests no instrument holds, of shapes that would exhaust the framework's JSON parser (its
// stack, or time quadratic in an object's names): the processor opens at once, as on a manifest
// that is not JSON.
#include "Deadline.h"
#include "InProcess.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace nusk::test;

TEST(ManifestBounds, HostileManifestsOpenAtOnceWithoutAnInstrument)
{
    const auto samples = R"("samples": [{"name": "a", "note": 60}])";
    struct Case
    {
        const char* what;
        std::string manifest;
        bool kept;
    };
    const Case cases[] = {
        {"an ordinary manifest", std::string("{\"playback\": \"keyboard\", ") + samples + "}",
         true},
        {"nested 200000 deep",
         std::string("{") + samples + ", \"x\": " + std::string(200000, '[') +
             std::string(200000, ']') + "}",
         false},
        {"an object of 50000 names",
         [&]
         {
             std::string text = "{";
             for (int i = 0; i < 50000; ++i)
                 text += "\"k" + std::to_string(i) + "\": 0, ";
             return text + samples + "}";
         }(),
         false},
        {"past 8 MB",
         std::string("{") + samples + ", \"x\": \"" + std::string(9 << 20, 'x') + "\"}", false},
        {"a NUL byte", std::string("{") + samples + ", \"x\": \"a" + std::string(1, '\0') + "b\"}",
         false},
        {"not UTF-8", std::string("{") + samples + ", \"x\": \"\xff\"}", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeLevelInstrument({0.5f});
        resourcesBesideBinary()
            .getChildFile("instrument.json")
            .replaceWithData(c.manifest.data(), c.manifest.size());
        std::unique_ptr<vorrel::Processor> processor;
        runWithin(replayTimeLimit, c.what, [&] { processor = makeProcessor(); });
        ASSERT_NE(nullptr, processor);
        EXPECT_EQ(c.kept, processor->instrument.isObject());
    }
}
