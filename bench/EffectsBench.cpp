#include "Effects.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

namespace
{

constexpr double hostRate = 48000.0;

// A second of stereo noise, looped, so the figures do not depend on a generator in the loop.
std::array<nusk::Effects::Frame, 48000> makeInput()
{
    std::array<nusk::Effects::Frame, 48000> input{};
    std::uint32_t state = 1u;
    const auto next = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    };
    for (auto& frame : input)
        frame = {next(), next()};
    return input;
}

// One frame per iteration, as the block loop calls it. Reports the multiple of real time at
// 48 kHz: seconds of audio processed per second of CPU.
void runChain(benchmark::State& state, const nusk::EffectValues& values)
{
    static const auto input = makeInput();
    nusk::Effects effects;
    effects.prepare(hostRate);
    effects.set(values);

    std::size_t i = 0;
    for (auto _ : state)
    {
        const auto out = effects.process(input[i], true);
        benchmark::DoNotOptimize(out);
        i = i + 1 == input.size() ? 0 : i + 1;
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) / hostRate, benchmark::Counter::kIsRate);
}

void EffectsFullChainPerFrame(benchmark::State& state)
{
    namespace effect = nusk::effect;
    auto values = nusk::defaultEffectValues();
    values[effect::vowel] = 0.7f;
    values[effect::voice] = 0.3f;
    values[effect::tone] = 0.6f;
    values[effect::drive] = 0.4f;
    values[effect::echo] = 0.5f;
    values[effect::time] = 0.3f;
    values[effect::feedback] = 0.5f;
    values[effect::space] = 0.5f;
    values[effect::gain] = 0.8f;
    runChain(state, values);
}

void EffectsNeutralPerFrame(benchmark::State& state)
{
    runChain(state, nusk::defaultEffectValues());
}

// The per-block update when nothing changed: the common case in a running host.
void EffectsUnchangedUpdate(benchmark::State& state)
{
    nusk::Effects effects;
    effects.prepare(hostRate);
    auto values = nusk::defaultEffectValues();
    values[nusk::effect::space] = 0.5f;
    effects.set(values);
    for (auto _ : state)
    {
        effects.set(values);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(EffectsFullChainPerFrame);
BENCHMARK(EffectsNeutralPerFrame);
BENCHMARK(EffectsUnchangedUpdate);
