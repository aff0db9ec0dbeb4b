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

// 512 frames per iteration, as the block loop hands the chain a stretch between events.
void runChainOverStretches(benchmark::State& state, const nusk::EffectValues& values)
{
    static const auto input = makeInput();
    constexpr int stretch = 512;
    nusk::Effects effects;
    effects.prepare(hostRate);
    effects.set(values);

    std::array<float, stretch> left{};
    std::array<float, stretch> right{};
    std::size_t at = 0;
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            left[i] = input[at + i].left;
            right[i] = input[at + i].right;
        }
        effects.processStretch(left.data(), right.data(), stretch, stretch);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        at = at + 2 * stretch > input.size() ? 0 : at + stretch;
    }
    state.counters["x_realtime"] = benchmark::Counter(
        double(state.iterations()) * stretch / hostRate, benchmark::Counter::kIsRate);
}

nusk::EffectValues everyEffect()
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
    return values;
}

void EffectsFullChainPerFrame(benchmark::State& state)
{
    runChain(state, everyEffect());
}

void EffectsFullChainOverStretches(benchmark::State& state)
{
    runChainOverStretches(state, everyEffect());
}

void EffectsNeutralPerFrame(benchmark::State& state)
{
    runChain(state, nusk::defaultEffectValues());
}

// The vibrato's pitch ratios over 512-frame stretches at depth 0.4, as the block loop asks for
// them before the voices render: a sine and a power of two for every frame.
void EffectsVibratoOverStretches(benchmark::State& state)
{
    constexpr int stretch = 512;
    nusk::Effects effects;
    effects.prepare(hostRate);
    auto values = nusk::defaultEffectValues();
    values[nusk::effect::vibrato] = 0.4f;
    effects.set(values);

    std::array<double, stretch> ratios{};
    for (auto _ : state)
    {
        effects.nextVibratoRatios(ratios.data(), stretch);
        benchmark::DoNotOptimize(ratios.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(
        double(state.iterations()) * stretch / hostRate, benchmark::Counter::kIsRate);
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

// The reverb alone over 512-frame blocks at the chain's settings for "space" 0.5: the
// framework's, whose arithmetic ours keeps frame for frame, beside ours.
template <typename AnyReverb> void runReverb(benchmark::State& state)
{
    static const auto input = makeInput();
    constexpr int block = 512;
    AnyReverb reverb;
    reverb.setSampleRate(hostRate);
    juce::Reverb::Parameters parameters;
    parameters.roomSize = 0.55f;
    parameters.damping = 0.52f;
    parameters.wetLevel = 0.12f;
    parameters.dryLevel = 0.5f;
    parameters.width = 0.9f;
    reverb.setParameters(parameters);

    std::array<float, block> left{};
    std::array<float, block> right{};
    std::size_t at = 0;
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            left[i] = input[at + i].left;
            right[i] = input[at + i].right;
        }
        reverb.processStereo(left.data(), right.data(), block);
        benchmark::DoNotOptimize(left.data());
        at = at + 2 * block > input.size() ? 0 : at + block;
    }
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()) * block / hostRate,
                                                      benchmark::Counter::kIsRate);
}

void ReverbFrameworksPerBlock(benchmark::State& state)
{
    runReverb<juce::Reverb>(state);
}

void ReverbOursPerBlock(benchmark::State& state)
{
    runReverb<nusk::Reverb>(state);
}

} // namespace

BENCHMARK(ReverbFrameworksPerBlock);
BENCHMARK(ReverbOursPerBlock);
BENCHMARK(EffectsFullChainPerFrame);
BENCHMARK(EffectsFullChainOverStretches);
BENCHMARK(EffectsNeutralPerFrame);
BENCHMARK(EffectsVibratoOverStretches);
BENCHMARK(EffectsUnchangedUpdate);
