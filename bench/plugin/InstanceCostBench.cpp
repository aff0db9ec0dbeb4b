// What one instance costs among many in a project, in times real time at 48 kHz in 512-frame
// blocks through the VST3 host: silent, at full polyphony, and the framework's own floor for
// scale. With NUSK_BENCH_BASELINE naming another build's bundle, every case also runs that build,
// block for block in turn with this one, so that both figures come from the same moments of a
// noisy machine. Counters: this_x_realtime, baseline_x_realtime.
#include "BenchPlugin.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace
{

using nusk::bench::blockSize;
using nusk::bench::rate;

using MidiForBlock = std::function<void(juce::MidiBuffer&, std::int64_t block)>;
using MakeBundle = std::function<std::unique_ptr<nusk::test::TestBundle>(const juce::File&)>;

enum class Path
{
    process,
    bypassed
};

// What one instance is made of and fed with.
struct Entrant
{
    const char* name; // its counter: <name>_x_realtime
    juce::File source;
    MakeBundle makeBundle; // a private bundle, when the case needs one
    std::function<void(juce::AudioPluginInstance&)> setUp; // parameters before it is prepared
    MidiForBlock midiFor;
};

// One instance with its own buffers and its own clock.
struct Contender
{
    Entrant entrant;
    std::unique_ptr<nusk::test::TestBundle> copy;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    double seconds = 0.0;
    float loudest = 0.0f;
};

juce::File baselineBundle()
{
    const char* chosen = std::getenv("NUSK_BENCH_BASELINE");
    return chosen != nullptr && *chosen != 0 ? juce::File(chosen) : juce::File();
}

bool open(Contender& contender, benchmark::State& state)
{
    const auto& entrant = contender.entrant;
    if (entrant.makeBundle)
        contender.copy = entrant.makeBundle(entrant.source);
    const auto bundle = contender.copy != nullptr ? contender.copy->bundle() : entrant.source;
    contender.plugin = nusk::hosting::load(bundle, rate, blockSize).instance;
    if (contender.plugin == nullptr)
    {
        state.SkipWithError(("could not load " + bundle.getFullPathName()).toRawUTF8());
        return false;
    }
    return true;
}

void renderBlock(Contender& contender, std::int64_t block, Path path)
{
    contender.midi.clear();
    if (contender.entrant.midiFor)
        contender.entrant.midiFor(contender.midi, block);
    contender.buffer.clear();
    if (path == Path::bypassed)
        contender.plugin->processBlockBypassed(contender.buffer, contender.midi);
    else
        contender.plugin->processBlock(contender.buffer, contender.midi);
}

// Renders warm-up seconds untimed, then times blocks, the instances taking turns block by block.
// soundExpected says whether the timed blocks must carry sound, so that a load that fell silent
// cannot pass for a fast one. Reports each instance's times real time, and for each pair (first
// and second, third and fourth) how many times the one costs the other
// (`<first>_cost_over_<second>`).
void timeTogether(benchmark::State& state, const std::vector<Entrant>& entrants,
                  double warmUpSeconds, bool soundExpected, Path path = Path::process)
{
    std::vector<std::unique_ptr<Contender>> contenders;
    for (const auto& entrant : entrants)
    {
        auto contender = std::make_unique<Contender>();
        contender->entrant = entrant;
        if (!open(*contender, state))
            return;
        auto& plugin = *contender->plugin;
        if (entrant.setUp)
            entrant.setUp(plugin);
        plugin.enableAllBuses();
        plugin.prepareToPlay(rate, blockSize);
        contender->buffer.setSize(
            juce::jmax(2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
            blockSize);
        contenders.push_back(std::move(contender));
    }

    const auto warmUpBlocks = static_cast<std::int64_t>(warmUpSeconds * rate / blockSize);
    for (auto& contender : contenders)
        for (std::int64_t block = 0; block < warmUpBlocks; ++block)
            renderBlock(*contender, block, path);

    std::int64_t block = warmUpBlocks;
    for (auto _ : state)
    {
        for (std::size_t turn = 0; turn < contenders.size(); ++turn)
        {
            // Alternate who goes first, so neither always finds the caches warmed by the other.
            auto& contender =
                *contenders[(turn + static_cast<std::size_t>(block)) % contenders.size()];
            const auto start = std::chrono::steady_clock::now();
            renderBlock(contender, block, path);
            contender.seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize(contender.buffer.getReadPointer(0));
            // The first block and a sample of the others tell sound from silence.
            if (block == warmUpBlocks || block % 64 == 0)
                contender.loudest =
                    juce::jmax(contender.loudest, contender.buffer.getMagnitude(0, blockSize));
        }
        ++block;
    }

    const double audioSeconds = static_cast<double>(state.iterations()) * blockSize / rate;
    for (auto& contender : contenders)
    {
        contender->plugin->releaseResources();
        if (soundExpected != (contender->loudest > 0.0f))
            state.SkipWithError(soundExpected ? "the timed blocks were silent"
                                              : "the timed blocks were not silent");
        state.counters[std::string(contender->entrant.name) + "_x_realtime"] =
            contender->seconds > 0.0 ? audioSeconds / contender->seconds : 0.0;
    }
    for (std::size_t i = 0; i + 1 < contenders.size(); i += 2)
        if (contenders[i + 1]->seconds > 0.0)
            state.counters[std::string(contenders[i]->entrant.name) + "_cost_over_" +
                           contenders[i + 1]->entrant.name] =
                contenders[i]->seconds / contenders[i + 1]->seconds;
}

// This build, and the baseline build beside it when one is named.
void timeInstances(benchmark::State& state, const Entrant& entrant, double warmUpSeconds,
                   bool soundExpected, Path path = Path::process)
{
    std::vector<Entrant> entrants{entrant};
    if (const auto baseline = baselineBundle(); baseline != juce::File())
    {
        entrants.push_back(entrant);
        entrants.back().name = "baseline";
        entrants.back().source = baseline;
    }
    timeTogether(state, entrants, warmUpSeconds, soundExpected, path);
}

void FrameworkFloorPassThrough(benchmark::State& state)
{
    // One build of the fixture only: it is the framework's, not ours.
    timeTogether(state, {{"this", juce::File(NUSK_PASS_THROUGH_BUNDLE_PATH), {}, {}, {}}}, 0.5,
                 false);
}

// The instrument bypassed by the host: everything the framework does around its blocks (for an
// instrument, the host walks a flag for each of its parameters and MIDI controller stand-ins
// every block), with none of our processing.
void FrameworkFloorBypassedInstrument(benchmark::State& state)
{
    timeInstances(state, {"this", nusk::bench::timedBundle(), {}, {}, {}}, 0.5, false,
                  Path::bypassed);
}

// The demo instrument as installed, nothing touched and nothing played.
void IdleAtDemoDefaults(benchmark::State& state)
{
    timeInstances(state, {"this", nusk::bench::timedBundle(), {}, {}, {}}, 0.5, false);
}

// Every effect on, after a note and the all-notes-off a host sends when its transport stops: an
// instance that played earlier in the song. (Left to ring instead, the reverb's tail never reaches
// exact zero: the framework's anti-denormal rounding keeps a few quanta circulating.)
void IdleWithEveryEffect(benchmark::State& state)
{
    const auto noteThenStop = [](juce::MidiBuffer& midi, std::int64_t block)
    {
        if (block == 2)
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
        if (block == 40)
            midi.addEvent(juce::MidiMessage::allNotesOff(1), 0);
    };
    timeInstances(
        state, {"this", nusk::bench::timedBundle(), {}, nusk::bench::everyEffectOn, noteThenStop},
        2.0, false);
}

// Sixty-four fresh notes about every second keep all 64 voices sounding (the oldest are stolen),
// in 8 recordings of 10 s rooted every 4 keys from 36, every effect on unless `effectsAtDefaults`.
// sampleChoice 0 is the key map (resampled voices), 1 the first recording (root 36) alone,
// key-tracked on the grain path; noteFor gives the note of the n-th of the 64.
Entrant fullPolyphony(const char* name, int sampleChoice, int (*noteFor)(int),
                      bool effectsAtDefaults = false)
{
    constexpr int slots = 8;
    return {name, nusk::bench::timedBundle(),
            [](const juce::File& source) { return nusk::bench::instrument(source, slots, 10.0); },
            [sampleChoice, effectsAtDefaults](juce::AudioPluginInstance& plugin)
            {
                if (!effectsAtDefaults)
                    nusk::bench::everyEffectOn(plugin);
                nusk::bench::setNormalised(plugin,
                                           {{"sample", static_cast<float>(sampleChoice) / slots}});
            },
            [noteFor](juce::MidiBuffer& midi, std::int64_t block)
            {
                if (block % 94 == 0)
                    for (int n = 0; n < 64; ++n)
                        midi.addEvent(juce::MidiMessage::noteOn(1 + n % 16, noteFor(n), 0.8f), n);
            }};
}

// `notes` held notes through the key map, effects at their defaults, on 8 recordings of 4 s that
// loop from 0.25 s to 1.25 s while held. Each note lies at most 3 semitones above its root, and
// all are let go and struck again every 2.5 s: a build without loops has every voice
// sounding all the same.
Entrant heldLoopedNotes(const char* name, int notes)
{
    constexpr int slots = 8;
    return {name, nusk::bench::timedBundle(),
            [](const juce::File& source)
            {
                return nusk::bench::instrument(
                    source, slots, 4.0, 2, {},
                    "\"release\": 0.05, \"loop\": [12000, 60000], \"loopMode\": \"sustain\"");
            },
            [](juce::AudioPluginInstance& plugin) {
                nusk::bench::setNormalised(plugin, {{"sample", 0.0f}});
            },
            [notes](juce::MidiBuffer& midi, std::int64_t block)
            {
                // Let go and strike again: held loops never end, so new notes alone would pile up.
                if (block % 234 == 0)
                    for (int n = 0; n < notes; ++n)
                    {
                        const int channel = 1 + n % 16;
                        const int note = 36 + n % 32;
                        midi.addEvent(juce::MidiMessage::noteOff(channel, note), 0);
                        midi.addEvent(juce::MidiMessage::noteOn(channel, note, 0.8f), n);
                    }
            }};
}

int upOneToSix(int n)
{
    return 37 + n % 6;
}

int upOneToSixtyFour(int n)
{
    return 37 + n;
}

int acrossTheKeyMap(int n)
{
    return 30 + n;
}

// Full load: 64 grain voices with every effect on.
void FullLoad(benchmark::State& state)
{
    timeInstances(state, fullPolyphony("this", 1, upOneToSix), 1.0, true);
}

// The same 64 grain voices through a neutral chain: the voices' own cost.
void GrainVoices64(benchmark::State& state)
{
    timeInstances(state, fullPolyphony("this", 1, upOneToSix, true), 1.0, true);
}

// Held looped notes through the key map, as many as the argument: the difference between 64 and
// 1 over 63 is what one more note costs.
void LoopedKeyMapVoices(benchmark::State& state)
{
    timeInstances(state, heldLoopedNotes("this", static_cast<int>(state.range(0))), 1.0, true);
}

void GrainVoicesUp1To64(benchmark::State& state)
{
    timeInstances(state, fullPolyphony("this", 1, upOneToSixtyFour), 1.0, true);
}

void ResampledVoices(benchmark::State& state)
{
    timeInstances(state, fullPolyphony("this", 0, acrossTheKeyMap), 1.0, true);
}

// The grain path's cost against resampling, both in this build and taking turns block by block.
void GrainAgainstResampled(benchmark::State& state)
{
    std::vector<Entrant> entrants{fullPolyphony("grain", 1, upOneToSix),
                                  fullPolyphony("resampled", 0, acrossTheKeyMap)};
    if (const auto baseline = baselineBundle(); baseline != juce::File())
    {
        entrants.push_back(fullPolyphony("baseline_grain", 1, upOneToSix));
        entrants.push_back(fullPolyphony("baseline_resampled", 0, acrossTheKeyMap));
        entrants[2].source = entrants[3].source = baseline;
    }
    timeTogether(state, entrants, 1.0, true);
}

} // namespace

BENCHMARK(FrameworkFloorPassThrough)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(FrameworkFloorBypassedInstrument)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(IdleAtDemoDefaults)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(IdleWithEveryEffect)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(FullLoad)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(GrainVoices64)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(LoopedKeyMapVoices)->Arg(64)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(GrainVoicesUp1To64)->Unit(benchmark::kMicrosecond)->MinTime(5.0);
BENCHMARK(ResampledVoices)->Unit(benchmark::kMicrosecond)->MinTime(5.0);
BENCHMARK(GrainAgainstResampled)->Unit(benchmark::kMicrosecond)->MinTime(5.0);
