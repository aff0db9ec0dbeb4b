// The check tool on the window's texts and pictures: languages that cannot be picked or show empty
// texts, missing notices, the route the window first opens in, and pictures it cannot show.
#include "CheckFixture.h"

#include <gtest/gtest.h>

using namespace nusk::tooltest;

namespace
{

juce::var demoJson(const char* name)
{
    return juce::JSON::parse(demoResources().getChildFile(name));
}

juce::var languageOf(const juce::var& report, const juce::String& route)
{
    for (const auto& language : *report["languages"].getArray())
        if (language["route"].toString() == route)
            return language;
    return {};
}

} // namespace

TEST(CheckCopy, LanguagesWithoutTextsOrNoticesAreReported)
{
    InstrumentFolder folder;
    folder.write("instrument.json", R"({"language": "it", "samples": []})");
    folder.write("language-options.json", R"([
        {"route": "es", "native": "Español"},
        {"route": "en", "native": "English"},
        {"route": "ar", "native": "Arabic", "dir": "RTL"},
        {"route": "en", "native": "English again"},
        {"route": "de"},
        {"native": "Nowhere"}])");

    auto copy = demoJson("copy.json");
    auto* routes = copy.getDynamicObject();
    routes->getProperty("en").getDynamicObject()->removeProperty("limits");
    routes->getProperty("en").getDynamicObject()->removeProperty("fxTime");
    routes->getProperty("en").getDynamicObject()->removeProperty("sampleHelp");
    routes->getProperty("es").getDynamicObject()->setProperty("preview", 5);
    routes->getProperty("es").getDynamicObject()->setProperty("effects", "  ");
    routes->setProperty("fr", routes->getProperty("es"));
    routes->removeProperty("ar");
    folder.writeJson("copy.json", copy);

    auto notices = demoJson("translation-notices.json");
    notices.getDynamicObject()->removeProperty("en");
    folder.writeJson("translation-notices.json", notices);

    const auto result = check(folder.resources());
    EXPECT_EQ(1, result.status);
    const auto expectProblem = [&](const juce::String& where, const juce::String& message)
    {
        EXPECT_EQ(1, result.count(where, message)) << where << ": " << message << "\n"
                                                   << result.findings();
    };
    expectProblem("copy.json [en]", "missing limits, sampleHelp, fxTime: those texts are empty "
                                    "(sampleHelp shows keyboardMode instead)");
    expectProblem("copy.json [es]", "not strings: preview");
    expectProblem("copy.json [es]", "empty texts: effects");
    expectProblem("copy.json [ar]", "no texts for \"ar\"");
    expectProblem("copy.json [de]", "no texts for \"de\"");
    expectProblem("language-options.json [2]", "only exactly \"rtl\" mirrors the window");
    expectProblem("language-options.json [3]", "\"en\" is listed twice");
    expectProblem("language-options.json [4]", "no \"native\" name");
    expectProblem("language-options.json [5]", "no \"route\"");
    expectProblem("translation-notices.json", "no notice for \"en\"");
    expectProblem("translation-notices.json", "no notice for \"de\"");
    expectProblem("instrument.json", "the window first opens in \"it\", which "
                                     "language-options.json does not list");
    EXPECT_EQ(1, result.count("copy.json", "texts for \"fr\"", false)) << result.findings();
    EXPECT_EQ(0, result.count("copy.json [es]", "missing"));

    EXPECT_EQ(juce::var(juce::StringArray{"limits", "sampleHelp", "fxTime"}),
              languageOf(result.report, "en")["missingKeys"]);
    EXPECT_FALSE(static_cast<bool>(languageOf(result.report, "ar")["rightToLeft"]));
    EXPECT_FALSE(static_cast<bool>(languageOf(result.report, "en")["hasNotice"]));
}

TEST(CheckCopy, MissingOrBrokenFilesAreReported)
{
    InstrumentFolder folder;
    folder.write("instrument.json", R"({"samples": []})");
    folder.resources().getChildFile("copy.json").deleteFile();
    folder.write("language-options.json", "[{\"route\": \"es\",");
    folder.resources().getChildFile("icon.png").deleteFile();
    folder.write("studio.png", "not a picture");

    const auto result = check(folder.resources());
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(1, result.count("copy.json", "missing: every text of the window is empty"));
    EXPECT_EQ(1, result.count("language-options.json", "not valid JSON"));
    EXPECT_EQ(1, result.count("icon.png", "missing"));
    EXPECT_EQ(1, result.count("studio.png", "cannot be decoded"));
    EXPECT_EQ(0, result.count("cover.png", ""));
    EXPECT_EQ(juce::String("ok"), result.report["pictures"][2]["status"].toString());
    EXPECT_EQ(450, static_cast<int>(result.report["pictures"][2]["width"]));
}
