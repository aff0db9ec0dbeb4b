// How long a full instrument takes to open, and the memory it takes. What rendering costs, idle
// and at full load, is timed in InstanceCostBench.cpp.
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
