#include "Sampler.h"

#include <benchmark/benchmark.h>

#include <memory>

// What one note-on through the key map costs with all 32 slots in use: choosing the slots by root,
// velocity and turn, and starting the voice.
namespace
{

// slotsPerRoot slots on each of 32 / slotsPerRoot roots, three semitones apart. With layers, a
// root's slots split into a soft and a loud layer, each layer one round-robin set.
std::unique_ptr<nusk::Sampler> fullSampler(int slotsPerRoot, bool layers)
{
    auto sampler = std::make_unique<nusk::Sampler>();
    const auto recording = std::make_shared<nusk::Sample>();
    recording->left = std::vector<float>(4800, 0.1f);
    recording->right = recording->left;
    sampler->sampleCount = nusk::maxSlots;
    sampler->keyboardPlayback = true;
    for (int slot = 0; slot < nusk::maxSlots; ++slot)
    {
        const auto i = static_cast<std::size_t>(slot);
        sampler->samples[i] = recording;
        sampler->settings[i].note = 24 + 3 * (slot / slotsPerRoot);
        if (layers)
        {
            const bool loud = slot % slotsPerRoot >= slotsPerRoot / 2;
            sampler->keyMap.velocity[i] =
                loud ? nusk::VelocityRange{80, 127} : nusk::VelocityRange{1, 79};
            sampler->keyMap.roundRobin[i] = 1 + slot % (slotsPerRoot / 2);
        }
    }
    sampler->updateTables();
    return sampler;
}

void noteOns(benchmark::State& state, nusk::Sampler& sampler)
{
    int index = 0;
    for (auto _ : state)
    {
        sampler.playMappedNote(24 + index % 100, 1 + (index * 37) % 127, 0.8f);
        ++index;
    }
    benchmark::DoNotOptimize(sampler.voices.data());
    state.counters["time_per_note_on"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Today's instrument: one slot per root, no keys; each note-on starts one voice.
void BM_NoteOn32SlotsOneRootEach(benchmark::State& state)
{
    const auto sampler = fullSampler(1, false);
    noteOns(state, *sampler);
}

// Four roots, each with two velocity layers of four turns; each note-on still starts one voice.
void BM_NoteOn32SlotsInLayersAndSets(benchmark::State& state)
{
    const auto sampler = fullSampler(8, true);
    noteOns(state, *sampler);
}

} // namespace

BENCHMARK(BM_NoteOn32SlotsOneRootEach);
BENCHMARK(BM_NoteOn32SlotsInLayersAndSets);
