// What a musician feels of the whole plug-in: how many times real time it renders at full load,
// and how long a full instrument takes to open.
#include "Hosting.h"
#include "TestBundle.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <cmath>

using nusk::test::TestBundle;

namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

std::vector<float> tone(int frames, double hz, double phase)
{
    std::vector<float> v(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<float>(
            0.3 * std::sin(phase + 2.0 * juce::MathConstants<double>::pi * hz * i / rate) *
            std::exp(-i / (rate * 8.0)));
    return v;
}

// `slots` stereo recordings of `seconds` each at 48 kHz, a keyboard instrument rooted every 4 keys.
std::unique_ptr<TestBundle> instrument(int slots, double seconds)
{
    auto bundle = std::make_unique<TestBundle>();
    juce::StringArray entries;
    const int frames = static_cast<int>(seconds * rate);
    for (int i = 0; i < slots; ++i)
    {
        const int root = 36 + 4 * (i % 16);
        entries.add("{\"name\": \"s" + juce::String(i) + "\", \"note\": " + juce::String(root) +
                    "}");
        const double hz = 440.0 * std::pow(2.0, (root - 69) / 12.0);
        bundle->writeSample(i, rate, {tone(frames, hz, 0.0), tone(frames, hz, 0.5)}, 16);
    }
    bundle->writeManifest("{\"playback\": \"keyboard\", \"samples\": [" +
                          entries.joinIntoString(",") + "]}");
    return bundle;
}

void setPlain(juce::AudioPluginInstance& plugin, const char* id, float normalised)
{
    if (auto* p = nusk::hosting::findParameterById(plugin, id))
        p->setValueNotifyingHost(normalised);
}

double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void PluginAtFullLoad(benchmark::State& state)
{
    auto bundle = instrument(8, 10.0);
    auto loaded = nusk::hosting::load(bundle->bundle(), rate, blockSize);
    if (loaded.instance == nullptr)
    {
        state.SkipWithError("the plug-in did not load");
        return;
    }
    auto& plugin = *loaded.instance;
    // Every stage of the chain at work.
    for (const auto& [id, value] :
         std::initializer_list<std::pair<const char*, float>>{{"tone", 0.6f},
                                                              {"vowel", 0.3f},
                                                              {"voice", 0.7f},
                                                              {"vibrato", 0.4f},
                                                              {"drive", 0.5f},
                                                              {"echo", 0.5f},
                                                              {"space", 0.5f},
                                                              {"gain", 0.8f}})
        setPlain(plugin, id, value);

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
    auto bundle = instrument(32, 30.0);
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
