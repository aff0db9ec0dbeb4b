// A hand-written whole library (roots with velocity layers, round robins and release triggers on
// one slot) in a copy of the built plug-in, played through JUCE's VST3 hosting: every key and
// velocity sounds the recording its entry maps there at the level its curve and gain give,
// successive strikes take successive turns, and a release trigger sounds at note-off, quieter the
// longer the key was held.
#include "LibraryInstrument.h"
#include "PluginHost.h"
#include "TestBundle.h"
#include "Tones.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nusk::test;

TEST(WholeLibrary, KeysVelocitiesAndTurnsSoundTheirRecordingsAtTheirLevels)
{
    library::Shape shape;
    shape.ordinarySlot = false;
    TestBundle bundle;
    ASSERT_TRUE(library::writeInstrument(bundle.resources(), shape));
    auto loaded = load(bundle);
    ASSERT_NE(nullptr, loaded.instance);

    struct Strike
    {
        int frame, root, velocity, layer, turn, held;
    };
    std::vector<Strike> strikes;
    std::vector<nusk::hosting::TimedMidi> midi;
    constexpr int spacing = 60000;
    for (int n = 0; n < 4 * shape.roots; ++n)
    {
        const int root = n / 4;
        const bool loud = n % 4 >= 2;
        const Strike strike{512 + n * spacing, root,      loud ? 100 : 40,
                            loud ? 1 : 0,      1 + n % 2, 2400 + (n % 3) * 24000};
        strikes.push_back(strike);
        midi.push_back(
            {strike.frame, juce::MidiMessage::noteOn(1, 2 * root, juce::uint8(strike.velocity))});
        midi.push_back({strike.frame + strike.held, juce::MidiMessage::noteOff(1, 2 * root)});
    }
    const auto out = render(*loaded.instance, 512 + 4 * shape.roots * spacing, midi);

    const auto decibels = [](double gain) { return 20.0 * std::log10(gain); };
    for (const auto& strike : strikes)
    {
        SCOPED_TRACE("root " + juce::String(2 * strike.root) + ", velocity " +
                     juce::String(strike.velocity) + ", turn " + juce::String(strike.turn));
        const int id = library::recordingId(shape, strike.root, strike.layer, strike.turn);
        const auto hz = zeroCrossingHz(out, strike.frame + 200, strike.frame + 2200, 48000.0);
        EXPECT_NEAR(0.0, 1200.0 * std::log2(hz / library::recordingHz(id)), 5.0) << hz << " Hz";
        const double level = library::toneLevel * library::layerGain(strike.layer, strike.velocity);
        EXPECT_NEAR(decibels(level), decibels(out.getMagnitude(0, strike.frame + 200, 2000)), 0.2);

        // The release trigger, after the attack's recording has ended.
        const int off = strike.frame + strike.held;
        const int release = library::recordingId(shape, strike.root, 0, 0);
        const auto releaseHz = zeroCrossingHz(out, off + 2600, off + 4600, 48000.0);
        EXPECT_NEAR(0.0, 1200.0 * std::log2(releaseHz / library::recordingHz(release)), 5.0)
            << releaseHz << " Hz";
        const double heldSeconds = strike.held / 48000.0;
        const double releaseLevel = library::toneLevel * strike.velocity / 127.0 *
                                    std::pow(10.0, -library::releaseDecay * heldSeconds / 20.0);
        EXPECT_NEAR(decibels(releaseLevel), decibels(out.getMagnitude(0, off + 2600, 2000)), 0.2)
            << "held " << heldSeconds << " s";
    }
}
