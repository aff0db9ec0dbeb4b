// How long a full instrument takes to open, and the memory it takes. What rendering costs, idle
// and at full load, is timed in InstanceCostBench.cpp.
#include "BenchPlugin.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <unistd.h>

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

double residentMiB()
{
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// The same instrument with a memory budget of 32 MiB: the recordings stream past their heads.
// Counters: rss_MiB once it is open (run alone), open_s.
void StreamedInstrumentOpens(benchmark::State& state)
{
    auto bundle = instrument(nusk::bench::timedBundle(), 32, 30.0, 2, "\"memoryBudget\": 32");
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        auto loaded = nusk::hosting::load(bundle->bundle(), rate, blockSize);
        state.counters["open_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (loaded.instance == nullptr)
        {
            state.SkipWithError("the plug-in did not load");
            return;
        }
        state.counters["rss_MiB"] = residentMiB();
    }
}
BENCHMARK(StreamedInstrumentOpens)->Unit(benchmark::kMillisecond)->Iterations(1);

// 64 voices of that streamed instrument through the VST3 host, paced as a real-time host paces
// them (a 512-frame block every 10.7 ms) for 20 s, beside the same blocks rendered offline, which
// waits for the disk: a block that differs held frames that came too late. Counters: late_blocks,
// blocks. Run alone; on a warm disk cache.
void StreamedVoicesInRealTime(benchmark::State& state)
{
    auto bundle = instrument(nusk::bench::timedBundle(), 32, 30.0, 2, "\"memoryBudget\": 32");
    for (auto _ : state)
    {
        auto offline = nusk::hosting::load(bundle->bundle(), rate, blockSize);
        auto live = nusk::hosting::load(bundle->bundle(), rate, blockSize);
        if (offline.instance == nullptr || live.instance == nullptr)
        {
            state.SkipWithError("the plug-in did not load");
            return;
        }
        offline.instance->setNonRealtime(true);
        for (auto* plugin : {offline.instance.get(), live.instance.get()})
        {
            plugin->enableAllBuses();
            plugin->prepareToPlay(rate, blockSize);
        }
        const int blocks = static_cast<int>(20.0 * rate / blockSize);
        int late = 0;
        auto due = std::chrono::steady_clock::now();
        for (int block = 0; block < blocks; ++block)
        {
            juce::MidiBuffer notes;
            // Every 4 s, 64 notes across the keyboard on all 16 channels: the pool stays full.
            if (block % static_cast<int>(4.0 * rate / blockSize) == 0)
                for (int v = 0; v < 64; ++v)
                    notes.addEvent(juce::MidiMessage::noteOn(1 + v % 16, 30 + v, 0.7f), v * 7);
            juce::AudioBuffer<float> reference(2, blockSize), played(2, blockSize);
            reference.clear();
            played.clear();
            auto forOffline = notes;
            offline.instance->processBlock(reference, forOffline);
            std::this_thread::sleep_until(due);
            live.instance->processBlock(played, notes);
            due += std::chrono::microseconds(static_cast<int>(1.0e6 * blockSize / rate));
            for (int c = 0; c < 2; ++c)
                if (std::memcmp(reference.getReadPointer(c), played.getReadPointer(c),
                                sizeof(float) * blockSize) != 0)
                {
                    ++late;
                    break;
                }
        }
        state.counters["late_blocks"] = late;
        state.counters["blocks"] = blocks;
    }
}
BENCHMARK(StreamedVoicesInRealTime)->Unit(benchmark::kMillisecond)->Iterations(1);

// Four instances of one budget-full instrument in one host, as on four tracks of a project: the
// resident memory after the first and after the fourth, and how long each took to be ready.
// Counters: rss_after_first_MiB, rss_after_fourth_MiB, rss_fourth_over_first, first_ready_s,
// later_ready_s (the slowest of the other three) and later_over_first.
void fourInstances(benchmark::State& state, const juce::File& source, int channels = 2)
{
    auto bundle = instrument(source, 32, 30.0, channels);
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
        double first = 0.0;
        double later = 0.0;
        double afterFirst = 0.0;
        for (int i = 0; i < 4; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            instances.push_back(nusk::hosting::load(bundle->bundle(), rate, blockSize).instance);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (instances.back() == nullptr)
            {
                state.SkipWithError("the plug-in did not load");
                return;
            }
            if (i == 0)
            {
                first = seconds;
                afterFirst = residentMiB();
            }
            else
                later = std::max(later, seconds);
        }
        const double afterFourth = residentMiB();
        state.counters["rss_after_first_MiB"] = afterFirst;
        state.counters["rss_after_fourth_MiB"] = afterFourth;
        state.counters["rss_fourth_over_first"] = afterFourth / afterFirst;
        state.counters["first_ready_s"] = first;
        state.counters["later_ready_s"] = later;
        state.counters["later_over_first"] = later / first;
    }
}

void FourInstancesOfAFullInstrument(benchmark::State& state)
{
    fourInstances(state, nusk::bench::timedBundle());
}
// Run alone (--benchmark_filter), so that neither build's memory is counted in the other's figures.
BENCHMARK(FourInstancesOfAFullInstrument)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same with the build NUSK_BENCH_BASELINE names, when one is named.
void fourBaselineInstances(benchmark::State& state, int channels)
{
    const char* baseline = std::getenv("NUSK_BENCH_BASELINE");
    if (baseline == nullptr || *baseline == 0)
    {
        state.SkipWithError("NUSK_BENCH_BASELINE names no build");
        return;
    }
    fourInstances(state, juce::File(baseline), channels);
}

void FourInstancesOfAFullInstrumentBaseline(benchmark::State& state)
{
    fourBaselineInstances(state, 2);
}
BENCHMARK(FourInstancesOfAFullInstrumentBaseline)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same instrument with mono recordings: the budget admits as many, each held once.
void FourInstancesOfAFullMonoInstrument(benchmark::State& state)
{
    fourInstances(state, nusk::bench::timedBundle(), 1);
}
BENCHMARK(FourInstancesOfAFullMonoInstrument)->Unit(benchmark::kMillisecond)->Iterations(1);

void FourInstancesOfAFullMonoInstrumentBaseline(benchmark::State& state)
{
    fourBaselineInstances(state, 1);
}
BENCHMARK(FourInstancesOfAFullMonoInstrumentBaseline)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
