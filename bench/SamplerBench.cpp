#include "ControlledRender.h"
#include "Sample.h"
#include "Sampler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// The voice engine's cost as a user feels it: nanoseconds per output frame with the whole pool
// sounding, and seconds of 48 kHz audio rendered per second of CPU.
namespace
{

constexpr double hostRate = 48000;
constexpr int recordingCount = 8;
constexpr int blockFrames = 256;

// How the bench's recordings are held: as floats, or as the 16-bit files they would come from.
enum class Held
{
    floats,
    int16,
    streamed16 // 16-bit heads of 8192 frames, the rest from each voice's window
};

// Ten seconds of plucked notes, a new one every 1.25 s, slightly different on each channel, at
// 16-bit resolution: both ways of holding them read the same values.
nusk::Sample makeRecording(int index, double seconds, Held held = Held::floats)
{
    constexpr double twoPi = 6.283185307179586;
    nusk::Sample sample;
    const auto frames = static_cast<std::size_t>(seconds * hostRate);
    std::vector<int16_t> left(frames, 0), right(frames, 0);
    const auto quantised = [](double value)
    { return static_cast<int16_t>(std::clamp(std::lround(value * 32768.0), -32768L, 32767L)); };
    const auto noteFrames = static_cast<std::size_t>(1.25 * hostRate);
    for (std::size_t start = 0, note = 0; start < frames; start += noteFrames, ++note)
    {
        const double frequency =
            110.0 * std::pow(2.0, static_cast<double>(
                                      (static_cast<std::size_t>(index) * 5 + note * 7) % 24) /
                                      12);
        for (std::size_t i = 0; i < noteFrames - 2400 && start + i < frames; ++i)
        {
            const double t = static_cast<double>(i) / hostRate;
            double value = 0;
            for (int h = 1; h <= 5; ++h)
                value += std::exp(-t * (1.5 + 0.5 * h)) / h * std::sin(twoPi * frequency * h * t);
            left[start + i] = quantised(0.3 * value);
            right[start + i] = quantised(0.28 * value * (1.0 + 0.1 * std::sin(t)));
        }
    }
    if (held == Held::int16)
    {
        sample.left = nusk::Channel::ofInt16(std::move(left));
        sample.right = nusk::Channel::ofInt16(std::move(right));
    }
    else
    {
        sample.left = nusk::Channel::ofInt16(std::move(left)).floats();
        sample.right = nusk::Channel::ofInt16(std::move(right)).floats();
    }
    sample.sampleRate = hostRate;
    sample.analyse();
    return sample;
}

const std::vector<nusk::Sample>& recordings(Held held = Held::floats)
{
    static const auto make = [](Held how)
    {
        std::vector<nusk::Sample> made;
        for (int i = 0; i < recordingCount; ++i)
            made.push_back(
                makeRecording(i, 10.0, how == Held::floats ? Held::floats : Held::int16));
        return made;
    };
    static const std::vector<nusk::Sample> floats = make(Held::floats);
    static const std::vector<nusk::Sample> int16 = make(Held::int16);
    static const std::vector<nusk::Sample> streamed = []
    {
        auto heads = int16;
        for (std::size_t i = 0; i < heads.size(); ++i)
            heads[i].keepHead(8192, static_cast<int32_t>(i));
        return heads;
    }();
    return held == Held::int16 ? int16 : held == Held::streamed16 ? streamed : floats;
}

enum class Kind
{
    oneShot,
    keyTrackedUnity,
    keyTrackedUp,
    looping // one-shot voices of slots with a release, held on a one-second loop
};

void start(nusk::Sampler& sampler, Kind kind, int index)
{
    const int slot = index % recordingCount;
    switch (kind)
    {
    case Kind::oneShot:
        sampler.playSample(slot, 0.5f, index % 7 - 3, -1, 0);
        break;
    case Kind::keyTrackedUnity:
        sampler.playSample(slot, 0.5f, 0, 60 + index % 12, 1 + index % 16);
        break;
    case Kind::keyTrackedUp:
        sampler.playSample(slot, 0.5f, 1 + index % 12, 61 + index % 12, 1 + index % 16);
        break;
    case Kind::looping:
        // As the key map starts a held note of a looped slot.
        if (const int voice = sampler.playSample(slot, 0.5f, index % 7 - 3, -1, 0); voice >= 0)
        {
            auto& v = sampler.voices[static_cast<std::size_t>(voice)];
            v.heldNote = 60 + index % 12;
            v.channel = 1 + index % 16;
            v.loops = true;
        }
        break;
    }
}

// How a block is rendered: frame after frame across all voices, or voice after voice over the
// block, each frame with a vibrato-like pitch factor. The last two render channel by channel with
// every controller answered, the voices spread over the 16 channels: with the wheels at rest, and
// with every channel's pitch wheel sweeping on, a new position each block.
enum class Order
{
    frames,
    stretches,
    controlled,
    bendSweep
};

void renderVoices(benchmark::State& state, Kind kind, Order order = Order::frames,
                  Held held = Held::floats)
{
    auto sampler = std::make_unique<nusk::Sampler>();
    for (int i = 0; i < recordingCount; ++i)
        sampler->samples[static_cast<std::size_t>(i)] =
            std::make_shared<const nusk::Sample>(recordings(held)[static_cast<std::size_t>(i)]);
    sampler->sampleCount = recordingCount;
    sampler->sampleRate = hostRate;
    sampler->attack = 0.005f;
    if (kind == Kind::looping)
        for (auto& release : sampler->slotReleases)
            release = nusk::makeSlotRelease(0.1f, nusk::LoopMode::sustain, 24000, 72000, hostRate);

    // Streamed voices read past their heads from windows, which the reader thread would keep
    // full; here the bench fills them between blocks, outside the timing.
    std::vector<std::unique_ptr<nusk::StreamWindow>> windows;
    if (held == Held::streamed16)
        for (auto& window : sampler->streamWindows)
        {
            windows.push_back(std::make_unique<nusk::StreamWindow>(65536));
            window = windows.back().get();
        }
    std::vector<float> fillLeft(65536), fillRight(65536);
    const auto fill = [&]
    {
        for (auto& window : windows)
            for (auto asked = window->request(); asked.recording >= 0; asked = window->request())
            {
                const auto& whole =
                    recordings(Held::int16)[static_cast<std::size_t>(asked.recording)];
                const auto count = std::min<int64_t>(asked.space, whole.frameCount() - asked.from);
                if (count <= 0)
                    break;
                for (int64_t i = 0; i < count; ++i)
                {
                    fillLeft[static_cast<std::size_t>(i)] =
                        whole.left[static_cast<std::size_t>(asked.from + i)];
                    fillRight[static_cast<std::size_t>(i)] =
                        whole.right[static_cast<std::size_t>(asked.from + i)];
                }
                window->deliver(asked, fillLeft.data(), fillRight.data(), count);
            }
    };

    // Stagger the voices across the recordings so they read from 64 different places.
    int started = 0;
    for (; started < nusk::Sampler::maxVoices; ++started)
    {
        start(*sampler, kind, started);
        for (int i = 0; i < 7000; ++i)
        {
            if (i % 256 == 0)
            {
                sampler->prepareStreams();
                fill();
            }
            sampler->next(1.0);
        }
    }

    nusk::ChannelControllers controllers;
    controllers.keys.pitchBend = controllers.keys.modWheel = controllers.keys.volume =
        controllers.keys.expression = controllers.keys.pan = true;
    controllers.prepare(hostRate);
    nusk::ControlledScratch scratch;
    scratch.size(blockFrames);
    for (std::size_t i = 0; i < sampler->voices.size(); ++i)
        sampler->voices[i].midiChannel = 1 + static_cast<int>(i % 16);
    int sweep = 0;

    std::vector<double> factors(blockFrames), left(blockFrames), right(blockFrames);
    for (int i = 0; i < blockFrames; ++i)
        factors[static_cast<std::size_t>(i)] = std::exp2(0.01 * std::sin(0.01 * i));
    double sum = 0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        if (!windows.empty())
        {
            state.PauseTiming();
            sampler->prepareStreams();
            fill();
            state.ResumeTiming();
        }
        if (order == Order::frames)
            for (int i = 0; i < blockFrames; ++i)
                sum += sampler->next(factors[static_cast<std::size_t>(i)]).first;
        else if (order == Order::stretches)
        {
            sampler->render(factors.data(), left.data(), right.data(), blockFrames);
            sum += left[blockFrames - 1];
        }
        else
        {
            if (order == Order::bendSweep)
            {
                // Up and down the whole wheel, every channel a little apart.
                sweep = (sweep + 97) % 32768;
                for (int channel = 1; channel <= 16; ++channel)
                {
                    const int position = (sweep + channel * 1024) % 32768;
                    controllers.pitchWheel(channel, position < 16384 ? position : 32767 - position);
                }
            }
            nusk::renderControlled(*sampler, controllers, factors.data(), nullptr, scratch,
                                   left.data(), right.data(), blockFrames);
            sum += left[blockFrames - 1];
        }
        frames += blockFrames;
        // Keep the pool full: a voice that ended is replaced, as a player would keep playing.
        for (auto& voice : sampler->voices)
            if (voice.sample == -1)
            {
                start(*sampler, kind, started++);
                voice.midiChannel = 1 + started % 16;
            }
    }
    benchmark::DoNotOptimize(sum);
    const auto count = static_cast<double>(frames);
    state.counters["time_per_frame"] =
        benchmark::Counter(count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["time_per_voice_frame"] =
        benchmark::Counter(count * nusk::Sampler::maxVoices,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] =
        benchmark::Counter(count / hostRate, benchmark::Counter::kIsRate);
}

void BM_Sampler64OneShotVoices(benchmark::State& state)
{
    renderVoices(state, Kind::oneShot);
}
void BM_Sampler64KeyTrackedVoicesRatio1(benchmark::State& state)
{
    renderVoices(state, Kind::keyTrackedUnity);
}
void BM_Sampler64KeyTrackedVoicesPitchedUp(benchmark::State& state)
{
    renderVoices(state, Kind::keyTrackedUp);
}

void BM_Sampler64KeyTrackedVoicesPitchedUpStretches(benchmark::State& state)
{
    renderVoices(state, Kind::keyTrackedUp, Order::stretches);
}
void BM_Sampler64OneShotVoicesStretches(benchmark::State& state)
{
    renderVoices(state, Kind::oneShot, Order::stretches);
}
// The same voices reading 16-bit held recordings instead of floats.
void BM_Sampler64OneShotVoicesHeld16(benchmark::State& state)
{
    renderVoices(state, Kind::oneShot, Order::frames, Held::int16);
}
void BM_Sampler64OneShotVoicesStretchesHeld16(benchmark::State& state)
{
    renderVoices(state, Kind::oneShot, Order::stretches, Held::int16);
}
void BM_Sampler64KeyTrackedVoicesPitchedUpHeld16(benchmark::State& state)
{
    renderVoices(state, Kind::keyTrackedUp, Order::frames, Held::int16);
}
void BM_Sampler64KeyTrackedVoicesPitchedUpStretchesHeld16(benchmark::State& state)
{
    renderVoices(state, Kind::keyTrackedUp, Order::stretches, Held::int16);
}
// The same voices streaming their recordings past 8192-frame heads.
void BM_Sampler64OneShotVoicesStretchesStreamed16(benchmark::State& state)
{
    renderVoices(state, Kind::oneShot, Order::stretches, Held::streamed16);
}
void BM_Sampler64KeyTrackedVoicesPitchedUpStretchesStreamed16(benchmark::State& state)
{
    renderVoices(state, Kind::keyTrackedUp, Order::stretches, Held::streamed16);
}
void BM_Sampler64KeyTrackedVoicesPitchedUpControlled(benchmark::State& state)
{
    renderVoices(state, Kind::keyTrackedUp, Order::controlled);
}
void BM_Sampler64KeyTrackedVoicesPitchedUpBendSweep(benchmark::State& state)
{
    renderVoices(state, Kind::keyTrackedUp, Order::bendSweep);
}
void BM_Sampler64OneShotVoicesControlled(benchmark::State& state)
{
    renderVoices(state, Kind::oneShot, Order::controlled);
}
void BM_Sampler64OneShotVoicesBendSweep(benchmark::State& state)
{
    renderVoices(state, Kind::oneShot, Order::bendSweep);
}
void BM_Sampler64LoopingVoices(benchmark::State& state)
{
    renderVoices(state, Kind::looping);
}
void BM_Sampler64LoopingVoicesStretches(benchmark::State& state)
{
    renderVoices(state, Kind::looping, Order::stretches);
}
void BM_Sampler64LoopingVoicesStretchesHeld16(benchmark::State& state)
{
    renderVoices(state, Kind::looping, Order::stretches, Held::int16);
}

// The floor: 64 reads with linear interpolation and a gain, nothing else.
void BM_Baseline64InterpolatedReads(benchmark::State& state)
{
    struct Reader
    {
        const float* left;
        const float* right;
        double limit;
        double position;
        double step;
        float gain;
    };
    std::vector<Reader> readers;
    for (int i = 0; i < nusk::Sampler::maxVoices; ++i)
    {
        const auto& x = recordings()[static_cast<std::size_t>(i % recordingCount)];
        readers.push_back({static_cast<const float*>(x.left.data()),
                           static_cast<const float*>(x.right.data()),
                           static_cast<double>(x.left.size() - 1), i * 7000.0,
                           std::pow(2.0, (i % 7 - 3) / 12.0), 0.5f});
    }
    double sum = 0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        for (int f = 0; f < blockFrames; ++f)
        {
            double left = 0;
            double right = 0;
            for (Reader& r : readers)
            {
                if (r.position >= r.limit)
                    r.position -= r.limit;
                const auto i0 = static_cast<std::size_t>(r.position);
                const double t = static_cast<float>(r.position - static_cast<double>(i0));
                left += r.gain * (r.left[i0] + t * (r.left[i0 + 1] - r.left[i0]));
                right += r.gain * (r.right[i0] + t * (r.right[i0 + 1] - r.right[i0]));
                r.position += r.step;
            }
            sum += std::clamp(left, -1.0, 1.0) + std::clamp(right, -1.0, 1.0);
        }
        frames += blockFrames;
    }
    benchmark::DoNotOptimize(sum);
    const auto count = static_cast<double>(frames);
    state.counters["time_per_frame"] =
        benchmark::Counter(count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] =
        benchmark::Counter(count / hostRate, benchmark::Counter::kIsRate);
}

// Load time of the longest recording an instrument carries: 30 s of 48 kHz stereo.
void BM_SampleAnalyse30Seconds(benchmark::State& state)
{
    const nusk::Sample source = makeRecording(3, 30.0);
    for (auto _ : state)
    {
        state.PauseTiming();
        nusk::Sample sample;
        sample.left = source.left;
        sample.right = source.right;
        sample.sampleRate = source.sampleRate;
        state.ResumeTiming();
        sample.analyse();
        benchmark::DoNotOptimize(sample.slices.data());
    }
}

} // namespace

BENCHMARK(BM_Baseline64InterpolatedReads);
BENCHMARK(BM_Sampler64OneShotVoices);
BENCHMARK(BM_Sampler64KeyTrackedVoicesRatio1);
BENCHMARK(BM_Sampler64KeyTrackedVoicesPitchedUp);
BENCHMARK(BM_Sampler64OneShotVoicesStretches);
BENCHMARK(BM_Sampler64LoopingVoices);
BENCHMARK(BM_Sampler64LoopingVoicesStretches);
BENCHMARK(BM_Sampler64LoopingVoicesStretchesHeld16);
BENCHMARK(BM_Sampler64KeyTrackedVoicesPitchedUpStretches);
BENCHMARK(BM_Sampler64OneShotVoicesHeld16);
BENCHMARK(BM_Sampler64OneShotVoicesStretchesHeld16);
BENCHMARK(BM_Sampler64KeyTrackedVoicesPitchedUpHeld16);
BENCHMARK(BM_Sampler64KeyTrackedVoicesPitchedUpStretchesHeld16);
BENCHMARK(BM_Sampler64OneShotVoicesStretchesStreamed16);
BENCHMARK(BM_Sampler64KeyTrackedVoicesPitchedUpStretchesStreamed16);
BENCHMARK(BM_Sampler64KeyTrackedVoicesPitchedUpControlled);
BENCHMARK(BM_Sampler64KeyTrackedVoicesPitchedUpBendSweep);
BENCHMARK(BM_Sampler64OneShotVoicesControlled);
BENCHMARK(BM_Sampler64OneShotVoicesBendSweep);
BENCHMARK(BM_SampleAnalyse30Seconds)->Unit(benchmark::kMillisecond);
