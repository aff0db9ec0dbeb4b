// What one instance costs among many in a project, in times real time at 48 kHz in 512-frame
// blocks through the VST3 host: silent, at full polyphony, and the framework's own floor for
// scale. With NUSK_BENCH_BASELINE naming another build's bundle, every case also runs that build,
// block for block in turn with this one, so that both figures come from the same moments of a
// noisy machine.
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

// One build's instance with its own buffers and its own clock.
struct Contender
{
    std::unique_ptr<nusk::test::TestBundle> copy; // the private bundle, when the case needs one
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

bool open(Contender& contender, const juce::File& source, const MakeBundle& makeBundle,
          benchmark::State& state)
{
    if (makeBundle)
        contender.copy = makeBundle(source);
    const auto bundle = contender.copy != nullptr ? contender.copy->bundle() : source;
    contender.plugin = nusk::hosting::load(bundle, rate, blockSize).instance;
    if (contender.plugin == nullptr)
    {
        state.SkipWithError(("could not load " + bundle.getFullPathName()).toRawUTF8());
        return false;
    }
    return true;
}

void renderBlock(Contender& contender, std::int64_t block, const MidiForBlock& midiFor, Path path)
{
    contender.midi.clear();
    if (midiFor)
        midiFor(contender.midi, block);
    contender.buffer.clear();
    if (path == Path::bypassed)
        contender.plugin->processBlockBypassed(contender.buffer, contender.midi);
    else
        contender.plugin->processBlock(contender.buffer, contender.midi);
}

// Sets up each contender as `setUp` says, renders warm-up seconds untimed, then times blocks, the
// contenders taking turns. soundExpected says whether the timed blocks must carry sound, so that
// a load that fell silent cannot pass for a fast one.
void timeInstances(benchmark::State& state, const juce::File& source, const MakeBundle& makeBundle,
                   const std::function<void(juce::AudioPluginInstance&)>& setUp,
                   double warmUpSeconds, bool soundExpected, const MidiForBlock& midiFor,
                   Path path = Path::process)
{
    std::vector<std::unique_ptr<Contender>> contenders;
    for (const auto& bundle : {source, baselineBundle()})
    {
        if (bundle == juce::File())
            continue;
        auto contender = std::make_unique<Contender>();
        if (!open(*contender, bundle, makeBundle, state))
            return;
        auto& plugin = *contender->plugin;
        if (setUp)
            setUp(plugin);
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
            renderBlock(*contender, block, midiFor, path);

    std::int64_t block = warmUpBlocks;
    for (auto _ : state)
    {
        for (std::size_t turn = 0; turn < contenders.size(); ++turn)
        {
            // Alternate who goes first, so neither always finds the caches warmed by the other.
            auto& contender =
                *contenders[(turn + static_cast<std::size_t>(block)) % contenders.size()];
            const auto start = std::chrono::steady_clock::now();
            renderBlock(contender, block, midiFor, path);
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
    for (std::size_t i = 0; i < contenders.size(); ++i)
    {
        auto& contender = *contenders[i];
        contender.plugin->releaseResources();
        if (soundExpected != (contender.loudest > 0.0f))
            state.SkipWithError(soundExpected ? "the timed blocks were silent"
                                              : "the timed blocks were not silent");
        const double timesRealTime =
            contender.seconds > 0.0 ? audioSeconds / contender.seconds : 0.0;
        state.counters[i == 0 ? "x_realtime" : "baseline_x_realtime"] = timesRealTime;
    }
    if (contenders.size() == 2 && contenders[0]->seconds > 0.0)
        state.counters["speedup"] = contenders[1]->seconds / contenders[0]->seconds;
}

void FrameworkFloorPassThrough(benchmark::State& state)
{
    // One build of the fixture only: it is the framework's, not ours.
    const juce::File bundle(NUSK_PASS_THROUGH_BUNDLE_PATH);
    Contender contender;
    if (!open(contender, bundle, {}, state))
        return;
    auto& plugin = *contender.plugin;
    plugin.enableAllBuses();
    plugin.prepareToPlay(rate, blockSize);
    contender.buffer.setSize(2, blockSize);
    std::int64_t block = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        renderBlock(contender, block++, {}, Path::process);
        contender.seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(contender.buffer.getReadPointer(0));
    }
    plugin.releaseResources();
    state.counters["x_realtime"] =
        static_cast<double>(state.iterations()) * blockSize / rate / contender.seconds;
}

// The instrument bypassed by the host: everything the framework does around its blocks (for an
// instrument, the host walks a flag for each of its parameters and MIDI controller stand-ins
// every block), with none of our processing.
void FrameworkFloorBypassedInstrument(benchmark::State& state)
{
    timeInstances(state, nusk::bench::timedBundle(), {}, {}, 0.5, false, {}, Path::bypassed);
}

// The demo instrument as installed, nothing touched and nothing played.
void IdleAtDemoDefaults(benchmark::State& state)
{
    timeInstances(state, nusk::bench::timedBundle(), {}, {}, 0.5, false, {});
}

// Every effect on, after a note and the all-notes-off a host sends when its transport stops: an
// instance that played earlier in the song. (Left to ring instead, the reverb's tail never reaches
// exact zero: the framework's anti-denormal rounding keeps a few quanta circulating.)
void IdleWithEveryEffect(benchmark::State& state)
{
    timeInstances(state, nusk::bench::timedBundle(), {}, nusk::bench::everyEffectOn, 2.0, false,
                  [](juce::MidiBuffer& midi, std::int64_t block)
                  {
                      if (block == 2)
                          midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
                      if (block == 40)
                          midi.addEvent(juce::MidiMessage::allNotesOff(1), 0);
                  });
}

// Sixty-four fresh notes about every second keep all 64 voices sounding (the oldest are stolen),
// in 8 recordings of 10 s rooted every 4 keys from 36, every effect on. noteFor gives the note of
// the n-th of the 64.
void fullPolyphony(benchmark::State& state, int sampleChoice, int (*noteFor)(int))
{
    constexpr int slots = 8;
    timeInstances(
        state, nusk::bench::timedBundle(),
        [](const juce::File& source) { return nusk::bench::instrument(source, slots, 10.0); },
        [sampleChoice](juce::AudioPluginInstance& plugin)
        {
            nusk::bench::everyEffectOn(plugin);
            nusk::bench::setNormalised(plugin,
                                       {{"sample", static_cast<float>(sampleChoice) / slots}});
        },
        1.0, true,
        [noteFor](juce::MidiBuffer& midi, std::int64_t block)
        {
            if (block % 94 == 0)
                for (int n = 0; n < 64; ++n)
                    midi.addEvent(juce::MidiMessage::noteOn(1 + n % 16, noteFor(n), 0.8f), n);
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
