// What one instance costs among many in a project, in times real time at 48 kHz in 512-frame
// blocks through the VST3 host: silent, at full polyphony, and the framework's own floor (an
// effect that does nothing) for scale.
#include "BenchPlugin.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace
{

using nusk::bench::blockSize;
using nusk::bench::rate;

using MidiForBlock = std::function<void(juce::MidiBuffer&, std::int64_t block)>;

enum class Path
{
    process,
    bypassed
};

void renderBlocks(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer,
                  juce::MidiBuffer& midi, std::int64_t first, std::int64_t count,
                  const MidiForBlock& midiFor, Path path = Path::process)
{
    for (std::int64_t block = first; block < first + count; ++block)
    {
        midi.clear();
        if (midiFor)
            midiFor(midi, block);
        buffer.clear();
        if (path == Path::bypassed)
            plugin.processBlockBypassed(buffer, midi);
        else
            plugin.processBlock(buffer, midi);
    }
}

// Renders warm-up seconds untimed, then times blocks. soundExpected says whether the timed blocks
// must carry sound, so that a load that fell silent cannot pass for a fast one.
void timeInstance(benchmark::State& state, juce::AudioPluginInstance& plugin, double warmUpSeconds,
                  bool soundExpected, const MidiForBlock& midiFor, Path path = Path::process)
{
    plugin.enableAllBuses();
    plugin.prepareToPlay(rate, blockSize);
    juce::AudioBuffer<float> buffer(
        juce::jmax(2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
        blockSize);
    juce::MidiBuffer midi;
    const auto warmUpBlocks = static_cast<std::int64_t>(warmUpSeconds * rate / blockSize);
    renderBlocks(plugin, buffer, midi, 0, warmUpBlocks, midiFor, path);

    std::int64_t block = warmUpBlocks;
    float loudest = 0.0f;
    for (auto _ : state)
    {
        renderBlocks(plugin, buffer, midi, block, 1, midiFor, path);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        // A sample of the blocks is enough to tell sound from silence, at a cost the figure hides.
        if (block % 64 == 0)
            loudest = juce::jmax(loudest, buffer.getMagnitude(0, blockSize));
        ++block;
    }
    plugin.releaseResources();

    if (soundExpected != (loudest > 0.0f))
        state.SkipWithError(soundExpected ? "the timed blocks were silent"
                                          : "the timed blocks were not silent");
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * blockSize / rate, benchmark::Counter::kIsRate);
}

std::unique_ptr<juce::AudioPluginInstance> open(const juce::File& bundle, benchmark::State& state)
{
    auto loaded = nusk::hosting::load(bundle, rate, blockSize);
    if (loaded.instance == nullptr)
        state.SkipWithError(("could not load " + bundle.getFullPathName()).toRawUTF8());
    return std::move(loaded.instance);
}

void FrameworkFloorPassThrough(benchmark::State& state)
{
    const juce::File bundle(NUSK_PASS_THROUGH_BUNDLE_PATH);
    if (auto plugin = open(bundle, state))
        timeInstance(state, *plugin, 0.5, false, {});
}

// The instrument bypassed by the host: everything the framework does around its blocks (for an
// instrument, the host walks a flag for each of its parameters and MIDI controller stand-ins
// every block), with none of our processing.
void FrameworkFloorBypassedInstrument(benchmark::State& state)
{
    if (auto plugin = open(nusk::bench::timedBundle(), state))
        timeInstance(state, *plugin, 0.5, false, {}, Path::bypassed);
}

// The demo instrument as installed, nothing touched and nothing played.
void IdleAtDemoDefaults(benchmark::State& state)
{
    if (auto plugin = open(nusk::bench::timedBundle(), state))
        timeInstance(state, *plugin, 0.5, false, {});
}

// Every effect on, after a note and the all-notes-off a host sends when its transport stops: an
// instance that played earlier in the song. (Left to ring instead, the reverb's tail never reaches
// exact zero: the framework's anti-denormal rounding keeps a few quanta circulating.)
void IdleWithEveryEffect(benchmark::State& state)
{
    if (auto plugin = open(nusk::bench::timedBundle(), state))
    {
        nusk::bench::everyEffectOn(*plugin);
        timeInstance(state, *plugin, 2.0, false,
                     [](juce::MidiBuffer& midi, std::int64_t block)
                     {
                         if (block == 2)
                             midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
                         if (block == 40)
                             midi.addEvent(juce::MidiMessage::allNotesOff(1), 0);
                     });
    }
}

// Sixty-four fresh notes about every second keep all 64 voices sounding (the oldest are stolen).
// noteFor gives the note of the n-th of the 64.
void fullPolyphony(benchmark::State& state, int sampleChoice, int (*noteFor)(int))
{
    constexpr int slots = 8;
    const auto bundle = nusk::bench::instrument(slots, 10.0);
    auto plugin = open(bundle->bundle(), state);
    if (plugin == nullptr)
        return;
    nusk::bench::everyEffectOn(*plugin);
    nusk::bench::setNormalised(*plugin, {{"sample", static_cast<float>(sampleChoice) / slots}});
    timeInstance(state, *plugin, 1.0, true,
                 [noteFor](juce::MidiBuffer& midi, std::int64_t block)
                 {
                     if (block % 94 == 0)
                         for (int n = 0; n < 64; ++n)
                             midi.addEvent(juce::MidiMessage::noteOn(1 + n % 16, noteFor(n), 0.8f),
                                           n);
                 });
}

// The first recording (root 36) selected: every voice key-tracked and pitched up, on the grain
// path.
void GrainVoicesUp1To6(benchmark::State& state)
{
    fullPolyphony(state, 1, [](int n) { return 37 + n % 6; });
}

void GrainVoicesUp1To64(benchmark::State& state)
{
    fullPolyphony(state, 1, [](int n) { return 37 + n; });
}

// The key map: each note plays the nearest recording, resampled.
void ResampledVoices(benchmark::State& state)
{
    fullPolyphony(state, 0, [](int n) { return 30 + n; });
}

} // namespace

BENCHMARK(FrameworkFloorPassThrough)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(FrameworkFloorBypassedInstrument)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(IdleAtDemoDefaults)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(IdleWithEveryEffect)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(GrainVoicesUp1To6)->Unit(benchmark::kMicrosecond)->MinTime(5.0);
BENCHMARK(GrainVoicesUp1To64)->Unit(benchmark::kMicrosecond)->MinTime(5.0);
BENCHMARK(ResampledVoices)->Unit(benchmark::kMicrosecond)->MinTime(5.0);
