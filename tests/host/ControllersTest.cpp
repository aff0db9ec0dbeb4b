// An instrument that answers MIDI controllers, in a copy of the built plug-in played through JUCE's
// VST3 hosting. That host turns controllers and the pitch wheel into the parameters the plug-in's
// MIDI mapping names, and the framework's VST3 client turns those back into MIDI for the block:
// each moment of the phrase must then bend, level and pan as it does in-process.
#include "ControlledInstrument.h"
#include "PluginHost.h"
#include "TestBundle.h"

#include <gtest/gtest.h>

using namespace nusk::test;

TEST(Controllers, BendLevelAndPanArriveThroughTheHostsControllerParameters)
{
    TestBundle bundle;
    ASSERT_TRUE(controlled::writeInstrument(bundle.resources()));
    auto loaded = load(bundle);
    ASSERT_NE(nullptr, loaded.instance);

    std::vector<nusk::hosting::TimedMidi> midi;
    for (const auto& [frame, message] : controlled::phrase())
        midi.push_back({frame, message});
    const auto played = render(*loaded.instance, controlled::phraseFrames(), midi);

    const auto measured = controlled::measure(played);
    const auto moments = controlled::moments();
    ASSERT_EQ(moments.size(), measured.size());
    for (std::size_t i = 0; i < moments.size(); ++i)
    {
        SCOPED_TRACE(moments[i].name);
        EXPECT_NEAR(moments[i].ratio, measured[i].ratio, 1e-3 * moments[i].ratio);
        EXPECT_NEAR(moments[i].left, measured[i].left, 2e-3);
        EXPECT_NEAR(moments[i].right, measured[i].right, 2e-3);
    }
}
