// The window of an instrument that streams shows its underruns and faults in the header, and
// follows the processor's counters; an instrument held in memory gets nothing new.
#include "EditorRig.h"
#include "StreamedInstrument.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace nusk::test;

namespace
{

Window streamingWindow(const juce::String& copy)
{
    const auto resources = resourcesBesideBinary();
    resources.deleteRecursively();
    EXPECT_TRUE(streamed::writeInstrument(resources, streamed::budgetKey));
    if (copy.isNotEmpty())
        resources.getChildFile("copy.json").replaceWithText(copy);
    auto window = openWindow();
    window.editor->setSize(720, 600);
    return window;
}

} // namespace

TEST(StreamStatus, AStreamingInstrumentShowsItsCountsAndFollowsThem)
{
    auto window = streamingWindow({});
    ASSERT_NE(nullptr, window.processor->streams);
    auto& status = find<juce::Label>(*window.editor, "streamStatus");
    EXPECT_TRUE(status.isVisible());
    EXPECT_EQ(juce::String::fromUTF8("Disk: 0 late \xc2\xb7 0 faults"), status.getText())
        << "without a \"streaming\" copy text, the English line";
    const auto& effects = find<juce::TextButton>(*window.editor, "effects");
    EXPECT_FALSE(status.getBounds().isEmpty());
    EXPECT_FALSE(status.getBounds().intersects(effects.getBounds()));

    window.processor->streamUnderruns = 37;
    window.processor->streams->faults = 2;
    juce::MessageManager::getInstance()->runDispatchLoopUntil(600);
    EXPECT_EQ(juce::String::fromUTF8("Disk: 37 late \xc2\xb7 2 faults"), status.getText());
}

TEST(StreamStatus, TheCopysOptionalStreamingTextReplacesTheEnglishLine)
{
    auto window = streamingWindow(R"({"es": {"streaming": "Disco: %1 tarde, %2 fallos"}})");
    auto& status = find<juce::Label>(*window.editor, "streamStatus");
    EXPECT_EQ(juce::String("Disco: 0 tarde, 0 fallos"), status.getText());
}

TEST(StreamStatus, AnInstrumentHeldInMemoryShowsNothingNew)
{
    writeResources(3);
    auto window = openWindow();
    ASSERT_EQ(nullptr, window.processor->streams);
    EXPECT_EQ(nullptr, findById(*window.editor, "streamStatus"));
}
