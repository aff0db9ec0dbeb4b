// What a musician feels of the whole plug-in: how many times real time it renders at full load,
// and how long a full instrument takes to open.
#include "BenchPlugin.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <sys/resource.h>

namespace
{

using nusk::bench::blockSize;
using nusk::bench::instrument;
using nusk::bench::rate;

double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void PluginAtFullLoad(benchmark::State& state)
{
    auto bundle = instrument(nusk::bench::timedBundle(), 8, 10.0);
    auto loaded = nusk::hosting::load(bundle->bundle(), rate, blockSize);
    if (loaded.instance == nullptr)
    {
        state.SkipWithError("the plug-in did not load");
        return;
    }
    auto& plugin = *loaded.instance;
    nusk::bench::everyEffectOn(plugin);

    plugin.enableAllBuses();
    plugin.prepareToPlay(rate, blockSize);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    std::int64_t block = 0;
    for (auto _ : state)
    {
        midi.clear();
        // Sixty-four fresh notes every second keep all voices sounding (the oldest are stolen).
        if (block % 94 == 0)
            for (int n = 0; n < 64; ++n)
                midi.addEvent(juce::MidiMessage::noteOn(1, 30 + n, 0.8f), n);
        buffer.clear();
        plugin.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        ++block;
    }
    plugin.releaseResources();
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * blockSize / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(PluginAtFullLoad)->Unit(benchmark::kMicrosecond)->MinTime(5.0);

// 32 slots of 30 s stereo at 48 kHz: the loader fills the 256 MiB budget and turns the rest away.
void FullInstrumentOpens(benchmark::State& state)
{
    auto bundle = instrument(nusk::bench::timedBundle(), 32, 30.0);
    for (auto _ : state)
    {
        auto loaded = nusk::hosting::load(bundle->bundle(), rate, blockSize);
        if (loaded.instance == nullptr)
        {
            state.SkipWithError("the plug-in did not load");
            return;
        }
    }
    state.counters["peak_RSS_MiB"] = peakResidentMiB();
}
BENCHMARK(FullInstrumentOpens)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
