// The host's audio and window paths: blocks with MIDI come back as stereo, the editor opens.
#include "PluginHost.h"
#include "TestBundle.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

using namespace nusk::test;

TEST(Render, BlocksWithNotesComeBackFiniteAndStereo)
{
    TestBundle bundle;
    bundle.writeManifest(manifestWithSamples({"tone"}, "\"playback\": \"keyboard\""));
    std::vector<float> tone(4800);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin(static_cast<float>(i) * 0.05f);
    bundle.writeSample(0, 48000.0, {tone});

    auto loaded = load(bundle);
    ASSERT_NE(nullptr, loaded.instance);
    const auto out = render(*loaded.instance, 3000,
                            {{10, juce::MidiMessage::noteOn(1, 60, 0.8f)}, {1500, juce::MidiMessage::noteOff(1, 60)}},
                            48000.0, 256);
    ASSERT_EQ(2, out.getNumChannels());
    ASSERT_EQ(3000, out.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(out.getSample(c, i))) << "channel " << c << " frame " << i;
}

TEST(Editor, OpensInAHostWindowAndCloses)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display: run the host tests under Xvfb";

    TestBundle bundle;
    auto loaded = load(bundle);
    ASSERT_NE(nullptr, loaded.instance);
    ASSERT_TRUE(loaded.instance->hasEditor());

    {
        juce::DocumentWindow window("host", juce::Colours::black, 0);
        auto* editor = loaded.instance->createEditorIfNeeded();
        ASSERT_NE(nullptr, editor);
        window.setContentOwned(editor, true);
        window.setVisible(true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
        EXPECT_GT(editor->getWidth(), 0);
        EXPECT_GT(editor->getHeight(), 0);
        EXPECT_EQ(editor, loaded.instance->getActiveEditor());
    }
    EXPECT_EQ(nullptr, loaded.instance->getActiveEditor());
}
