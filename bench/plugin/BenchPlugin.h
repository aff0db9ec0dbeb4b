#pragma once

#include "Hosting.h"
#include "TestBundle.h"

#include <initializer_list>
#include <memory>
#include <utility>

namespace nusk::bench
{

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The bundle this build made, or the one NUSK_BENCH_BUNDLE names: another commit's build timed
// through this very harness.
juce::File timedBundle();

// `slots` 16-bit recordings (stereo, or mono with `channels` 1) of `seconds` each at 48 kHz, a
// keyboard instrument rooted every 4 keys from note 36, beside the binary of `source`.
// `manifestKeys`, when given, are further top-level keys of its manifest; `slotKeys` further keys
// of every slot's entry (a loop, a release).
std::unique_ptr<test::TestBundle> instrument(const juce::File& source, int slots, double seconds,
                                             int channels = 2,
                                             const juce::String& manifestKeys = {},
                                             const juce::String& slotKeys = {});

// Sets parameters by ID to normalised values.
void setNormalised(juce::AudioPluginInstance& plugin,
                   std::initializer_list<std::pair<const char*, float>> values);

// Every stage of the chain at work: formants, tone, saturation, echo, reverb, gain and vibrato.
void everyEffectOn(juce::AudioPluginInstance& plugin);

} // namespace nusk::bench
