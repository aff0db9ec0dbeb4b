#include "SamplerTestRig.h"

#include <gtest/gtest.h>

#include <cmath>

using nusk::Sampler;
using nusk::test::constantSample;
using nusk::test::SamplerRig;

namespace
{

double semitoneRatio(int semitones)
{
    return std::pow(2.0, semitones / 12.0);
}

// Notes relative to a root of 60, as the block loop transposes them.
void noteOn(Sampler& sampler, int note, int channel)
{
    sampler.playSample(0, 1, note - 60, note, channel);
}

} // namespace

// A new note on a channel starts at the pitch its newest held voice sounds now, gliding or not,
// and reaches its own pitch geometrically over the glide time, landing on it exactly. The held
// voice keeps sounding. Released voices and other channels are no source.
TEST(SamplerGlide, StartsFromTheHeldNotesCurrentPitch)
{
    SamplerRig rig;
    rig.sampler.glide = 0.05f; // 2400 frames
    rig.load(0, constantSample(5 * 48000, 0.1f, 0.1f));
    auto& voices = rig.sampler.voices;

    noteOn(rig.sampler, 60, 1); // voice 0
    rig.render(100);
    noteOn(rig.sampler, 64, 1); // voice 1, from 60
    EXPECT_NEAR(1.0, voices[1].currentRatio, 1e-12);
    EXPECT_EQ(2400, voices[1].glideLeft);
    EXPECT_EQ(semitoneRatio(4), voices[1].ratio);

    rig.render(1200);
    EXPECT_NEAR(semitoneRatio(2), voices[1].currentRatio, 1e-9) << "half-way, geometrically";

    noteOn(rig.sampler, 55, 1); // voice 2, newer but released: no source
    rig.sampler.releaseNote(55, 1);
    noteOn(rig.sampler, 50, 2); // voice 3, another channel: no glide
    EXPECT_EQ(0, voices[3].glideLeft);
    EXPECT_EQ(semitoneRatio(-10), voices[3].currentRatio);

    const double sourceRatio = voices[1].currentRatio;
    noteOn(rig.sampler, 67, 1); // voice 4, from voice 1 mid-glide
    EXPECT_NEAR(sourceRatio, voices[4].currentRatio, 1e-12 * sourceRatio);
    EXPECT_EQ(2400, voices[4].glideLeft);

    rig.render(2399);
    EXPECT_NE(semitoneRatio(7), voices[4].currentRatio);
    rig.render(1);
    EXPECT_EQ(semitoneRatio(4), voices[1].currentRatio);
    EXPECT_EQ(semitoneRatio(7), voices[4].currentRatio);
    EXPECT_EQ(0, voices[4].glideLeft);
    EXPECT_EQ(0, voices[0].sample);
    EXPECT_EQ(0, voices[0].releaseLeft);
}

// The glide factor of a re-struck note that is not gliding is exactly 1: no glide at all.
TEST(SamplerGlide, RestrikeOfAHeldNoteDoesNotGlide)
{
    SamplerRig rig;
    rig.sampler.glide = 0.05f;
    rig.sampler.settings[0].pitch = 3; // the slot's own transposition is not part of the factor
    rig.load(0, constantSample(48000, 0.1f, 0.1f));
    noteOn(rig.sampler, 62, 1);
    rig.render(10);
    noteOn(rig.sampler, 62, 1);
    const Sampler::Voice& voice = rig.sampler.voices[1];
    EXPECT_EQ(semitoneRatio(2), voice.currentRatio);
    EXPECT_EQ(0, voice.glideLeft);
    EXPECT_EQ(1.0, voice.glideStep);
}

// The source's pitch is read before the pool steals it: with every voice busy and the source the
// oldest, the new voice replaces the source and still starts from its pitch.
TEST(SamplerGlide, StolenSourceStillSetsTheStartingPitch)
{
    SamplerRig rig;
    rig.sampler.glide = 0.1f;
    rig.load(0, constantSample(48000, 0.01f, 0.01f));
    noteOn(rig.sampler, 48, 1);
    for (int i = 1; i < Sampler::maxVoices; ++i)
        rig.sampler.playSample(0, 1, 0, -1, 0);
    noteOn(rig.sampler, 60, 1);
    const Sampler::Voice& voice = rig.sampler.voices[0];
    EXPECT_EQ(60, voice.note);
    EXPECT_NEAR(semitoneRatio(-12), voice.currentRatio, 1e-12);
    EXPECT_EQ(4800, voice.glideLeft);
}
