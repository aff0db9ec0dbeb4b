#include "Library.h"
#include "Sampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

// The whole library's cost as a user feels it: what a note-on costs with 4,096 recordings against
// 32 (the per-key tables keep it from growing with the library), and 64 voices drawn from 4,096
// recordings against 64 voices of the 32 slots (reading from many recordings spread over memory).
namespace
{

constexpr double hostRate = 48000;
constexpr int blockFrames = 256;
// The memory budget's share of each of 4,096 recordings: 256 MiB of two-channel floats.
constexpr int recordingFrames = 8192;

nusk::Sample tone(int index)
{
    nusk::Sample sample;
    sample.sampleRate = hostRate;
    std::vector<float> frames(recordingFrames);
    const double step = 6.283185307179586 * (110.0 + index % 500) / hostRate;
    for (int i = 0; i < recordingFrames; ++i)
        frames[static_cast<std::size_t>(i)] =
            static_cast<float>(0.2 * std::sin(step * i) * (1.0 - i / double(recordingFrames)));
    // Two channels of their own, as a stereo file's (a copied channel would share its frames).
    sample.left = frames;
    sample.right = std::move(frames);
    return sample;
}

// One slot holding keys × layers × turns recordings: every keysPerRoot keys a root, its layers
// splitting the velocities, each layer a round-robin set.
struct WholeLibrary
{
    std::vector<nusk::Sample> pool;
    std::unique_ptr<nusk::Sampler> sampler = std::make_unique<nusk::Sampler>();

    WholeLibrary(int keysPerRoot, int layers, int turns)
    {
        const int roots = 128 / keysPerRoot;
        pool.reserve(static_cast<std::size_t>(roots * layers * turns));
        auto library = std::make_shared<nusk::Library>();
        library->keyboard = true;
        library->holds[0] = true;
        library->writtenNote[0] = 60;
        for (int r = 0; r < roots; ++r)
            for (int layer = 0; layer < layers; ++layer)
                for (int turn = 1; turn <= turns; ++turn)
                {
                    pool.push_back(tone(static_cast<int>(pool.size())));
                    nusk::LibraryRecording recording;
                    recording.sample = &pool.back();
                    recording.root = r * keysPerRoot;
                    recording.lowKey = r * keysPerRoot;
                    recording.highKey = r * keysPerRoot + keysPerRoot - 1;
                    recording.hasKeys = true;
                    recording.velocity = {1 + layer * 127 / layers, (layer + 1) * 127 / layers};
                    recording.roundRobin = turn;
                    for (int v = 0; v < nusk::keyCount; ++v)
                        recording.velocityGain[static_cast<std::size_t>(v)] = v / 127.0f;
                    library->recordings.push_back(recording);
                }
        library->build();
        sampler->sampleCount = 1;
        sampler->keyboardPlayback = true;
        sampler->settings[0].note = 60;
        sampler->samples[0] = std::shared_ptr<const nusk::Sample>(
            library, library->recordings[static_cast<std::size_t>(library->selected[0])].sample);
        sampler->sampleRate = hostRate;
        sampler->updateTables();
        sampler->setLibrary(library);
    }
};

void countPerNoteOn(benchmark::State& state)
{
    state.counters["time_per_note_on"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void noteOns(benchmark::State& state, nusk::Sampler& sampler)
{
    int index = 0;
    for (auto _ : state)
    {
        sampler.playMappedNote(index % 128, 1 + (index * 37) % 127, 0.8f);
        ++index;
    }
    benchmark::DoNotOptimize(sampler.voices.data());
    countPerNoteOn(state);
}

// 4,096 recordings: 128 keys, 4 layers of 8 turns each; a note-on starts one of them.
void BM_NoteOnLibraryOf4096Recordings(benchmark::State& state)
{
    WholeLibrary library(1, 4, 8);
    noteOns(state, *library.sampler);
}

// 32 recordings: a root every 16 keys, 4 layers; a note-on starts one of them.
void BM_NoteOnLibraryOf32Recordings(benchmark::State& state)
{
    WholeLibrary library(16, 4, 1);
    noteOns(state, *library.sampler);
}

// Renders 64 voices in stretches, keeping the pool full with `start`.
template <typename Start>
void renderFull(benchmark::State& state, nusk::Sampler& sampler, Start start)
{
    std::vector<double> factors(blockFrames, 1.0), left(blockFrames), right(blockFrames);
    int started = 0;
    for (int i = 0; i < nusk::Sampler::maxVoices; ++i)
        start(started++);
    double sum = 0;
    std::int64_t frames = 0;
    for (auto _ : state)
    {
        sampler.render(factors.data(), left.data(), right.data(), blockFrames);
        sum += left[blockFrames - 1];
        frames += blockFrames;
        for (const auto& voice : sampler.voices)
            if (voice.sample == -1)
                start(started++);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["time_per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 64 voices, each from another of the 4,096 recordings, strides apart in memory.
void BM_Render64VoicesFromALibraryOf4096(benchmark::State& state)
{
    WholeLibrary library(1, 4, 8);
    auto& sampler = *library.sampler;
    renderFull(state, sampler,
               [&](int n) { sampler.playMappedNote((n * 53) % 128, 1 + (n * 31) % 127, 0.8f); });
}

// The same through the library's note-on, from 32 recordings: tells the cost of the library's
// path from that of reading 64 recordings instead of 32.
void BM_Render64VoicesFromALibraryOf32(benchmark::State& state)
{
    WholeLibrary library(4, 1, 1);
    auto& sampler = *library.sampler;
    renderFull(state, sampler, [&](int n) { sampler.playMappedNote((n * 4) % 128, 100, 0.8f); });
}

// 64 voices of the 32 slots' recordings, the same length, started as the key map's one-shots.
void BM_Render64VoicesFrom32Slots(benchmark::State& state)
{
    auto sampler = std::make_unique<nusk::Sampler>();
    sampler->sampleCount = nusk::maxSlots;
    sampler->sampleRate = hostRate;
    for (int slot = 0; slot < nusk::maxSlots; ++slot)
        sampler->samples[static_cast<std::size_t>(slot)] =
            std::make_shared<const nusk::Sample>(tone(slot));
    sampler->updateTables();
    renderFull(state, *sampler,
               [&](int n) { sampler->playSample(n % nusk::maxSlots, 0.8f, 0, -1, 0); });
}

} // namespace

BENCHMARK(BM_NoteOnLibraryOf32Recordings);
BENCHMARK(BM_NoteOnLibraryOf4096Recordings);
BENCHMARK(BM_Render64VoicesFrom32Slots);
BENCHMARK(BM_Render64VoicesFromALibraryOf32);
BENCHMARK(BM_Render64VoicesFromALibraryOf4096);
