// A whole-library instrument larger than the load budget, streamed past a "memoryBudget" of 32
// MiB: 128 recordings of 16-bit stereo at 48 kHz, 10.7 s each (250 MiB of files, 500 MiB as
// floats). It opens through the VST3 host and plays 64 voices (or as many as the argument says)
// through every recording's end, offline so that every frame is read from disk; a voice's window
// takes memory only once the voice has streamed into it. Counters: open_s, VmHWM_MiB (the
// process's peak resident memory, the bench's own buffers included). Run each case alone.
#include "BenchPlugin.h"
#include "TestFiles.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>

namespace
{

using nusk::bench::blockSize;
using nusk::bench::rate;

constexpr int roots = 64;
constexpr int layers = 2;
constexpr int frames = 512000;

double peakResidentMiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

std::unique_ptr<nusk::test::TestBundle> largeLibrary()
{
    auto bundle = std::make_unique<nusk::test::TestBundle>(nusk::bench::timedBundle());
    juce::StringArray recordings;
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    for (int r = 0; r < roots; ++r)
        for (int layer = 0; layer < layers; ++layer)
        {
            const int root = 30 + r;
            const double hz = 440.0 * std::pow(2.0, (root - 69) / 12.0);
            for (std::size_t i = 0; i < left.size(); ++i)
            {
                const double t = static_cast<double>(i) / rate;
                const double level = (0.15 + 0.1 * layer) * std::exp(-t / 6.0);
                left[i] = static_cast<float>(level *
                                             std::sin(juce::MathConstants<double>::twoPi * hz * t));
                right[i] = static_cast<float>(
                    level * std::sin(juce::MathConstants<double>::twoPi * hz * t + 0.5));
            }
            const auto name = juce::String::formatted("samples/big/r%02d-v%d.wav", root, layer);
            nusk::test::writeWav(bundle->resources().getChildFile(name), rate, {left, right}, 16);
            recordings.add("{\"file\": \"" + name + "\", \"root\": " + juce::String(root) +
                           ", \"keys\": [" + juce::String(root) + ", " + juce::String(root) +
                           "], \"velocity\": " + (layer == 0 ? "[1, 63]" : "[64, 127]") + "}");
        }
    bundle->writeManifest("{\"playback\": \"keyboard\", \"memoryBudget\": 32, \"samples\": "
                          "[{\"name\": \"big\", \"recordings\": [" +
                          recordings.joinIntoString(",") + "]}]}");
    return bundle;
}

void LargeLibraryStreamsWithinItsBudget(benchmark::State& state)
{
    const auto voices = static_cast<int>(state.range(0));
    auto bundle = largeLibrary();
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
        auto& plugin = *loaded.instance;
        plugin.setNonRealtime(true);
        plugin.enableAllBuses();
        plugin.prepareToPlay(rate, blockSize);
        juce::AudioBuffer<float> buffer(2, blockSize);
        float loudest = 0;
        const int blocks = frames / blockSize + 100;
        for (int block = 0; block < blocks; ++block)
        {
            juce::MidiBuffer notes;
            if (block == 0)
                for (int v = 0; v < voices; ++v)
                    notes.addEvent(
                        juce::MidiMessage::noteOn(1 + v % 16, 30 + v, v % 2 == 0 ? 0.3f : 0.9f), v);
            buffer.clear();
            plugin.processBlock(buffer, notes);
            if (block == blocks - 200)
                loudest = buffer.getMagnitude(0, blockSize);
        }
        if (!(loudest > 0.0f))
            state.SkipWithError("the voices fell silent before their recordings' end");
    }
    state.counters["VmHWM_MiB"] = peakResidentMiB();
}
BENCHMARK(LargeLibraryStreamsWithinItsBudget)
    ->Arg(64)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
