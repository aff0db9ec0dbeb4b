#include "HeldFrames.h"

#include "Analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace vorrel
{

namespace
{

constexpr int blockFrames = 65536;

std::size_t at(int index)
{
    return static_cast<std::size_t>(index);
}

// A float file's channels, with every NaN and infinity silenced.
std::array<std::vector<float>, 2> readFloats(juce::AudioFormatReader& reader, int channels,
                                             int frames, std::int64_t& silenced)
{
    std::array<std::vector<float>, 2> held;
    std::array<float*, 2> destinations{};
    for (int c = 0; c < channels; ++c)
        held[at(c)].assign(at(frames), 0.0f);
    for (int start = 0; start < frames; start += blockFrames)
    {
        const int count = std::min(blockFrames, frames - start);
        for (int c = 0; c < channels; ++c)
            destinations[at(c)] = held[at(c)].data() + start;
        reader.read(destinations.data(), channels, start, count);
    }
    for (int c = 0; c < channels; ++c)
        for (auto& value : held[at(c)])
            if (!std::isfinite(value))
            {
                value = 0.0f;
                ++silenced;
            }
    return held;
}

// An integer file's channels as the reader widens them, to 32 bits with the value in the top
// bits. When every value's lower 16 bits are 0, as for 8- and 16-bit files, they are kept as 16
// bits; otherwise all 32.
struct Integers
{
    std::array<std::vector<int16_t>, 2> narrow;
    std::array<std::vector<int32_t>, 2> wide;
    bool isWide = false;
};

void widen(Integers& held, int channels, int frames)
{
    for (int c = 0; c < channels; ++c)
    {
        auto& wide = held.wide[at(c)];
        wide.assign(at(frames), 0);
        const auto& narrow = held.narrow[at(c)];
        for (std::size_t i = 0; i < narrow.size(); ++i)
            wide[i] = static_cast<int32_t>(static_cast<uint32_t>(narrow[i]) << 16);
        held.narrow[at(c)] = {};
    }
    held.isWide = true;
}

Integers readIntegers(juce::AudioFormatReader& reader, int channels, int frames)
{
    Integers held;
    held.isWide = reader.bitsPerSample > 16;
    for (int c = 0; c < channels; ++c)
        if (held.isWide)
            held.wide[at(c)].assign(at(frames), 0);
        else
            held.narrow[at(c)].assign(at(frames), 0);

    std::array<std::vector<int>, 2> block;
    std::array<int*, 2> destinations{};
    for (int c = 0; c < channels; ++c)
    {
        block[at(c)].resize(at(std::min(blockFrames, frames)));
        destinations[at(c)] = block[at(c)].data();
    }
    for (int start = 0; start < frames; start += blockFrames)
    {
        const int count = std::min(blockFrames, frames - start);
        for (int c = 0; c < channels; ++c)
            std::fill(block[at(c)].begin(), block[at(c)].end(), 0);
        reader.read(destinations.data(), channels, start, count, false);
        if (!held.isWide)
        {
            bool fits = true;
            for (int c = 0; c < channels && fits; ++c)
                fits = std::all_of(block[at(c)].begin(), block[at(c)].begin() + count,
                                   [](int value) { return (value & 0xffff) == 0; });
            if (!fits)
                widen(held, channels, frames);
        }
        for (int c = 0; c < channels; ++c)
        {
            const int* values = block[at(c)].data();
            for (int i = 0; i < count; ++i)
                if (held.isWide)
                    held.wide[at(c)][at(start + i)] = values[i];
                else
                    held.narrow[at(c)][at(start + i)] = static_cast<int16_t>(values[i] >> 16);
        }
    }
    return held;
}

} // namespace

std::int64_t readHeldFrames(juce::AudioFormatReader& reader, int frames, nusk::Sample& recording)
{
    const int channels = std::clamp(static_cast<int>(reader.numChannels), 1, 2);
    std::int64_t silenced = 0;
    if (reader.usesFloatingPointData)
    {
        auto held = readFloats(reader, channels, frames, silenced);
        recording.left = std::move(held[0]);
        recording.right = channels == 2 ? nusk::Channel(std::move(held[1])) : recording.left;
        return silenced;
    }
    auto held = readIntegers(reader, channels, frames);
    for (int c = 0; c < channels; ++c)
    {
        auto channel = held.isWide ? nusk::Channel::ofInt32(std::move(held.wide[at(c)]))
                                   : nusk::Channel::ofInt16(std::move(held.narrow[at(c)]));
        (c == 0 ? recording.left : recording.right) = std::move(channel);
    }
    // A mono file plays the same frames on both sides, held once.
    if (channels == 1)
        recording.right = recording.left;
    return silenced;
}

std::int64_t analyseFileFrames(juce::AudioFormatReader& reader, int frames, nusk::Sample& recording)
{
    const int channels = std::clamp(static_cast<int>(reader.numChannels), 1, 2);
    const bool floats = reader.usesFloatingPointData;
    const auto size = at(std::min(blockFrames, frames));
    std::array<std::vector<float>, 2> values;
    std::array<std::vector<int>, 2> integers;
    std::array<float*, 2> floatDestinations{};
    std::array<int*, 2> integerDestinations{};
    for (int c = 0; c < channels; ++c)
    {
        values[at(c)].resize(size);
        floatDestinations[at(c)] = values[at(c)].data();
        if (!floats)
        {
            integers[at(c)].resize(size);
            integerDestinations[at(c)] = integers[at(c)].data();
        }
    }

    nusk::Analysis analysis(recording.sampleRate, frames);
    std::int64_t silenced = 0;
    for (int start = 0; start < frames; start += blockFrames)
    {
        const int count = std::min(blockFrames, frames - start);
        for (int c = 0; c < channels; ++c)
        {
            std::fill(values[at(c)].begin(), values[at(c)].end(), 0.0f);
            std::fill(integers[at(c)].begin(), integers[at(c)].end(), 0);
        }
        if (floats)
            reader.read(floatDestinations.data(), channels, start, count);
        else
            reader.read(integerDestinations.data(), channels, start, count, false);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < count; ++i)
            {
                auto& value = values[at(c)][at(i)];
                // As held: a NaN or an infinity is silence; an integer reads as its channel reads
                // it.
                if (!floats)
                    value = nusk::Channel::fromInt32(integers[at(c)][at(i)]);
                else if (!std::isfinite(value))
                {
                    value = 0.0f;
                    ++silenced;
                }
            }
        analysis.add(values[0].data(), values[at(channels - 1)].data(), count);
    }
    analysis.finish(recording);
    return silenced;
}

} // namespace vorrel
