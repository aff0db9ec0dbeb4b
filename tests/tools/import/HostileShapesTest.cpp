// Shapes a hostile or broken library takes, each read and planned, or refused naming the limit it
// passes, within the fuzzers' time limit. The time each took is printed for comparison.
#include "Deadline.h"
#include "TestFiles.h"
#include "plan/Plan.h"
#include "readers/hydrogen/HydrogenReader.h"
#include "readers/sfz/SfzReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace nusk::import
{
namespace
{

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A kit of one pad, with `inside` standing among the root's children.
std::string kitWith(const std::string& inside, const std::string& instruments = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drumkit_info>\n<name>Hostile</name>\n" +
           inside +
           "\n<instrumentList><instrument><name>Kick</name><layer><filename>kick.wav</filename>"
           "<min>0</min><max>1</max></layer></instrument>" +
           instruments + "</instrumentList>\n</drumkit_info>\n";
}

// An element with `count` attributes of different names, not yet closed.
std::string attributes(int count)
{
    std::string tag = "<junk";
    for (int i = 0; i < count; ++i)
        tag += " a" + std::to_string(i) + "=\"&amp;v\"";
    return tag;
}

std::string siblings(int instruments)
{
    return kitWith({}, repeated("<instrument><name>Pad</name><layer><filename>p.wav</filename>"
                                "</layer></instrument>",
                                static_cast<std::size_t>(instruments)));
}

juce::File writeFile(const juce::File& file, const std::string& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData(text.data(), text.size());
    return file;
}

juce::File kit(const juce::File& folder, const std::string& text)
{
    return writeFile(folder.getChildFile("kit/drumkit.xml"), text);
}

// main.sfz including inc1.sfz including ... inc<depth>.sfz, which holds the region.
juce::File includeChain(const juce::File& folder, int depth)
{
    for (int i = 1; i <= depth; ++i)
        writeFile(folder.getChildFile("inc" + juce::String(i) + ".sfz"),
                  i == depth ? "<region> sample=k.wav key=60\n"
                             : "#include \"inc" + std::to_string(i + 1) + ".sfz\"\n");
    return writeFile(folder.getChildFile("main.sfz"), "#include \"inc1.sfz\"\n");
}

struct Shape
{
    const char* what;
    bool sfz; // else a Hydrogen kit
    std::function<juce::File(const juce::File& folder)> write;
    const char* refusal; // nullptr when the library is read and planned
};

const std::vector<Shape> shapes = {
    {"elements nested to the limit", false,
     [](auto& f) { return kit(f, kitWith(repeated("<a>", 63) + repeated("</a>", 63))); }, nullptr},
    {"elements nested 100000 deep", false,
     [](auto& f) { return kit(f, kitWith(repeated("<a>", 100000) + repeated("</a>", 100000))); },
     "nests elements deeper than 64 levels"},
    {"a tag name of 4 MB", false,
     [](auto& f)
     {
         const auto name = std::string(4 << 20, 'n');
         return kit(f, kitWith("<" + name + ">x</" + name + ">"));
     },
     nullptr},
    {"16000 attributes on one element", false,
     [](auto& f) { return kit(f, kitWith(attributes(16000) + "/>")); }, nullptr},
    {"200000 attributes on one element", false,
     [](auto& f) { return kit(f, kitWith(attributes(200000) + "/>")); },
     "holds more than 16384 attributes"},
    {"an attribute value of 8 MB", false,
     [](auto& f) { return kit(f, kitWith("<junk a=\"" + std::string(8 << 20, 'v') + "\"/>")); },
     nullptr},
    {"40000 sibling instruments", false, [](auto& f) { return kit(f, siblings(40000)); }, nullptr},
    {"a kit near its size limit, of 3.9 million empty siblings", false,
     [](auto& f) { return kit(f, kitWith(repeated("<j/>", 3900000))); },
     "holds more than 200000 elements"},
    {"a kit near its size limit, of one text", false,
     [](auto& f) { return kit(f, kitWith("<junk>" + std::string(15 << 20, 't') + "</junk>")); },
     nullptr},
    {"tags closed out of order", false, [](auto& f) { return kit(f, kitWith("<a><b>x</a></b>")); },
     "closes <b> with </a>"},
    {"10000 start tags never closed", false,
     [](auto& f) { return kit(f, "<drumkit_info>" + repeated("<a><b>", 5000)); },
     "nests elements deeper than 64 levels"},
    {"an element never closed", false,
     [](auto& f) { return kit(f, "<drumkit_info><name>x</name>"); }, "ends inside <drumkit_info>"},
    {"a processing instruction before text inside an element", false,
     [](auto& f) { return kit(f, kitWith("<junk><?pi?>text</junk>")); }, "processing instruction"},
    {"a document type with nested entities", false,
     [](auto& f) {
         return kit(f, "<!DOCTYPE d [<!ENTITY a \"&b;&b;\"><!ENTITY b \"&a;\">]>" + kitWith("&a;"));
     },
     "document type or entities"},
    {"an & that starts no reference, 100000 times", false,
     [](auto& f) { return kit(f, kitWith("<junk>" + repeated("&x", 100000) + "</junk>")); },
     "holds an & that starts no character reference"},
    {"a character reference beyond Unicode", false,
     [](auto& f) { return kit(f, kitWith("<junk a=\"&#xFFFFFFFF;\"/>")); },
     "holds an & that starts no character reference"},

    {"#include chain at the limit (15 files below the top)", true,
     [](auto& f) { return includeChain(f, 15); }, nullptr},
    {"#include chain one file deeper", true, [](auto& f) { return includeChain(f, 16); },
     "nests deeper than 16 files"},
    {"one 15 MB file included 17 times, up to the total limit", true,
     [](auto& f)
     {
         writeFile(f.getChildFile("big.sfz"), repeated("// " + std::string(61, 'c') + "\n",
                                                       15 << 14)); // 15 MB of comments
         return writeFile(f.getChildFile("main.sfz"),
                          repeated("#include \"big.sfz\"\n", 17) + "<region> sample=k.wav\n");
     },
     "grows past 268435456 bytes"},
    {"a #define used 1000 times, 60 KB each", true,
     [](auto& f)
     {
         return writeFile(f.getChildFile("main.sfz"),
                          "#define $BIG " + std::string(60000, 'v') + "\n" +
                              repeated("<region> sample=k.wav key=60 label=$BIG\n", 1000));
     },
     nullptr},
    {"a #define doubled into a value past 64 KB", true,
     [](auto& f)
     {
         return writeFile(f.getChildFile("main.sfz"),
                          "#define $BIG " + std::string(40000, 'v') +
                              "\n<region> sample=k.wav label=$BIG$BIG\n");
     },
     "grows past 65536 characters through #define names"},
};

TEST(HostileShapes, AreReadAndPlannedOrRefusedByTheirLimit)
{
    for (const auto& shape : shapes)
    {
        SCOPED_TRACE(shape.what);
        test::ScratchFolder scratch;
        // The SFZ shapes name one recording; it exists, so only the shape decides.
        if (shape.sfz)
            test::writeWav(scratch.folder.getChildFile("k.wav"), 48000,
                           {std::vector<float>(480, 0.5f)});
        const auto file = shape.write(scratch.folder);
        juce::String refusal;
        std::size_t slots = 0;
        const auto start = std::chrono::steady_clock::now();
        test::runWithin(test::replayTimeLimit, shape.what,
                        [&]
                        {
                            try
                            {
                                const auto library = shape.sfz
                                                         ? readSfz(file, file.getParentDirectory())
                                                         : readHydrogenKit(file);
                                // As the import tool plans: every layer and turn that fits.
                                slots = planInstrument(library, PlanOptions{}).slots.size();
                            }
                            catch (const SourceError& e)
                            {
                                refusal = e.message;
                            }
                        });
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%-62s %7.3f s  %s\n", shape.what, took.count(),
                    refusal.isEmpty() ? "read and planned" : refusal.toRawUTF8());
        if (shape.refusal == nullptr)
        {
            EXPECT_TRUE(refusal.isEmpty()) << refusal;
            EXPECT_GT(slots, 0u);
        }
        else
        {
            EXPECT_TRUE(refusal.contains(shape.refusal)) << refusal;
        }
    }
}

} // namespace
} // namespace nusk::import
