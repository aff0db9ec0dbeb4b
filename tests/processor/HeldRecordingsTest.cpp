// Recordings held at their files' own resolution read exactly as the framework's float decoding of
// the same file: every bit depth the WAVE reader knows, mono and stereo, across the decoder's
// blocks, with non-finite floats silenced. A file analysed a block at a time, for a recording that
// keeps only its head, gives the analysis of the recording held whole.
#include "HeldFrames.h"
#include "Reading.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{

using nusk::FrameEncoding;

// More frames than one of the decoder's blocks, and not a multiple of it.
constexpr int frameCount = 70001;

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::vector<float> noise(unsigned seed, int frames)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (auto& v : x)
        v = value(random);
    x[0] = -1.0f;
    x[1] = 1.0f;
    x[2] = 0.0f;
    return x;
}

// A 32-bit integer PCM file, which the framework's writer does not make (it writes floats at 32).
void writeInt32Wav(const juce::File& file, const std::vector<std::vector<int32_t>>& channels)
{
    const auto count = static_cast<std::uint16_t>(channels.size());
    const auto frames = static_cast<std::uint32_t>(channels.front().size());
    juce::MemoryOutputStream out;
    const std::uint32_t dataBytes = frames * count * 4u;
    out.write("RIFF", 4);
    out.writeInt(static_cast<int>(36 + dataBytes));
    out.write("WAVEfmt ", 8);
    out.writeInt(16);
    out.writeShort(1); // integer PCM
    out.writeShort(static_cast<short>(count));
    out.writeInt(48000);
    out.writeInt(48000 * count * 4);
    out.writeShort(static_cast<short>(count * 4));
    out.writeShort(32);
    out.write("data", 4);
    out.writeInt(static_cast<int>(dataBytes));
    for (std::uint32_t i = 0; i < frames; ++i)
        for (const auto& channel : channels)
            out.writeInt(channel[i]);
    file.replaceWithData(out.getData(), out.getDataSize());
}

struct Decoded
{
    nusk::Sample held;      // as the loader holds it
    nusk::Sample reference; // the framework's floats, as the loader held them before
    std::int64_t silenced = 0;
};

std::unique_ptr<juce::AudioFormatReader> open(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(file));
}

Decoded decode(const juce::File& file)
{
    Decoded decoded;
    auto reader = open(file);
    if (reader == nullptr)
        return decoded;
    const auto frames = static_cast<int>(reader->lengthInSamples);
    decoded.silenced = vorrel::readHeldFrames(*reader, frames, decoded.held);

    juce::AudioBuffer<float> buffer(2, frames);
    buffer.clear();
    open(file)->read(&buffer, 0, frames, 0, true, true);
    const auto finite = [&](int channel)
    {
        std::vector<float> x(buffer.getReadPointer(channel),
                             buffer.getReadPointer(channel) + frames);
        for (auto& v : x)
            v = std::isfinite(v) ? v : 0.0f;
        return x;
    };
    decoded.reference.left = finite(0);
    decoded.reference.right = reader->numChannels == 2 ? finite(1) : finite(0);
    return decoded;
}

// Every frame the same float, and the voices' interpolated reads the same doubles.
void expectSameFrames(const nusk::Sample& held, const nusk::Sample& reference)
{
    ASSERT_EQ(reference.frameCount(), held.frameCount());
    for (std::size_t i = 0; i < reference.left.size(); ++i)
    {
        ASSERT_TRUE(sameBits(reference.left[i], held.left[i])) << "left frame " << i;
        ASSERT_TRUE(sameBits(reference.right[i], held.right[i])) << "right frame " << i;
    }
    const int32_t n = reference.frameCount();
    for (double p = -0.5; p < n + 1; p += 7.37)
    {
        const auto a = nusk::readFrame(reference, p, n);
        const auto b = nusk::readFrame(held, p, n);
        ASSERT_TRUE(sameBits(a.first, b.first) && sameBits(a.second, b.second)) << "at " << p;
    }
}

TEST(HeldRecordings, EveryBitDepthReadsAsTheFrameworksFloats)
{
    struct Row
    {
        int bits;
        int channels;
        FrameEncoding encoding;
        std::size_t bytesPerFrame; // held, both sides together
    };
    const Row rows[] = {
        {8, 1, FrameEncoding::int16, 2},    {8, 2, FrameEncoding::int16, 4},
        {16, 1, FrameEncoding::int16, 2},   {16, 2, FrameEncoding::int16, 4},
        {24, 1, FrameEncoding::int32, 4},   {24, 2, FrameEncoding::int32, 8},
        {32, 1, FrameEncoding::float32, 4}, {32, 2, FrameEncoding::float32, 8},
    };
    nusk::test::ScratchFolder scratch;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.bits) + " bits, " + std::to_string(row.channels) +
                     " channels");
        std::vector<std::vector<float>> channels;
        for (int c = 0; c < row.channels; ++c)
            channels.push_back(noise(static_cast<unsigned>(row.bits * 10 + c), frameCount));
        const auto file = scratch.folder.getChildFile("x.wav");
        ASSERT_TRUE(nusk::test::writeWav(file, 48000.0, channels, row.bits));

        const auto decoded = decode(file);
        EXPECT_EQ(row.encoding, decoded.held.left.encoding());
        EXPECT_EQ(row.encoding, decoded.held.right.encoding());
        EXPECT_EQ(row.channels == 1, decoded.held.right.sharesFramesWith(decoded.held.left))
            << "a mono file is held once for both sides";
        EXPECT_EQ(row.bytesPerFrame * frameCount, decoded.held.heldBytes());
        EXPECT_EQ(0, decoded.silenced);
        expectSameFrames(decoded.held, decoded.reference);
    }
}

// 32-bit integers keep their own rounding to float: the framework converts the 32-bit value, so a
// value with more than 24 significant bits reads as that float, not as the value.
TEST(HeldRecordings, ThirtyTwoBitIntegersRoundAsTheFrameworkRounds)
{
    std::mt19937 random(7);
    std::vector<int32_t> left(frameCount), right(frameCount);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = static_cast<int32_t>(random());
        right[i] = static_cast<int32_t>(random()) | 1; // odd: never exact in a float
    }
    left[0] = std::numeric_limits<int32_t>::max();
    left[1] = std::numeric_limits<int32_t>::min();
    nusk::test::ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile("x.wav");
    writeInt32Wav(file, {left, right});

    const auto decoded = decode(file);
    EXPECT_EQ(FrameEncoding::int32, decoded.held.left.encoding());
    expectSameFrames(decoded.held, decoded.reference);
}

TEST(HeldRecordings, NonFiniteFloatsAreSilencedAndCounted)
{
    auto left = noise(1, frameCount);
    auto right = noise(2, frameCount);
    left[10] = std::numeric_limits<float>::quiet_NaN();
    left[frameCount - 1] = std::numeric_limits<float>::infinity();
    right[65536] = -std::numeric_limits<float>::infinity(); // the first frame of the second block
    right[11] = 1e-40f;                                     // a denormal stays
    nusk::test::ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile("x.wav");
    ASSERT_TRUE(nusk::test::writeWav(file, 48000.0, {left, right}, 32));

    const auto decoded = decode(file);
    EXPECT_EQ(3, decoded.silenced);
    EXPECT_EQ(0.0f, decoded.held.left[10]);
    EXPECT_EQ(0.0f, decoded.held.right[65536]);
    EXPECT_EQ(1e-40f, decoded.held.right[11]);
    expectSameFrames(decoded.held, decoded.reference);
}

// Tones that stop, start again after silence and swell: every part of the analysis has work to do.
std::vector<float> bursts(double hz, float level, int frames)
{
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / 48000.0;
        const int part = i / 9000;
        const double envelope = part % 3 == 1 ? 0.0 : (part % 3 == 2 ? 1.0 : 0.05);
        x[static_cast<std::size_t>(i)] =
            static_cast<float>(level * envelope * std::sin(6.283185307179586 * hz * t));
    }
    return x;
}

void expectSameAnalysis(const nusk::Sample& whole, const nusk::Sample& inBlocks)
{
    EXPECT_EQ(whole.hop, inBlocks.hop);
    EXPECT_EQ(whole.onsets, inBlocks.onsets);
    ASSERT_EQ(whole.slices.size(), inBlocks.slices.size());
    for (std::size_t k = 0; k < whole.slices.size(); ++k)
    {
        ASSERT_EQ(whole.slices[k].audible, inBlocks.slices[k].audible) << "slice " << k;
        ASSERT_TRUE(sameBits(whole.slices[k].period, inBlocks.slices[k].period)) << "slice " << k;
    }
}

TEST(HeldRecordings, AFileAnalysedInBlocksIsAnalysedAsHeldWhole)
{
    struct Row
    {
        const char* what;
        int bits; // 0: 32-bit integers
        int channels;
        bool nonFinite;
    };
    const Row rows[] = {
        {"8-bit mono", 8, 1, false},
        {"16-bit stereo", 16, 2, false},
        {"24-bit stereo", 24, 2, false},
        {"float mono with NaN and infinity", 32, 1, true},
        {"float stereo with NaN and infinity", 32, 2, true},
        {"32-bit integer stereo", 0, 2, false},
    };
    nusk::test::ScratchFolder scratch;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        // The right side louder and at another pitch, which the pitch is measured on.
        std::vector<std::vector<float>> channels{bursts(220.0, 0.3f, frameCount),
                                                 bursts(331.0, 0.6f, frameCount)};
        channels.resize(static_cast<std::size_t>(row.channels));
        if (row.nonFinite)
        {
            channels[0][20000] = std::numeric_limits<float>::quiet_NaN();
            channels.back()[65536] = std::numeric_limits<float>::infinity();
        }
        const auto file = scratch.folder.getChildFile("x.wav");
        if (row.bits == 0)
        {
            std::vector<std::vector<int32_t>> integers;
            for (const auto& channel : channels)
            {
                integers.emplace_back();
                for (const auto value : channel)
                    integers.back().push_back(static_cast<int32_t>(value * 2147483000.0f) | 1);
            }
            writeInt32Wav(file, integers);
        }
        else
            ASSERT_TRUE(nusk::test::writeWav(file, 48000.0, channels, row.bits));

        nusk::Sample whole;
        const auto silencedWhole = vorrel::readHeldFrames(*open(file), frameCount, whole);
        whole.analyse();
        nusk::Sample inBlocks;
        const auto silencedInBlocks = vorrel::analyseFileFrames(*open(file), frameCount, inBlocks);

        EXPECT_EQ(silencedWhole, silencedInBlocks);
        EXPECT_EQ(row.nonFinite ? 2 : 0, silencedInBlocks);
        EXPECT_TRUE(inBlocks.left.empty()) << "nothing held";
        expectSameAnalysis(whole, inBlocks);
        EXPECT_GT(inBlocks.onsets.size(), 2u) << "the bursts start again after silence";
        EXPECT_TRUE(std::any_of(inBlocks.slices.begin(), inBlocks.slices.end(),
                                [](const auto& slice) { return slice.period > 0; }));
    }
}

// A reader that calls itself 16-bit but gives values with lower bits set after its first block:
// the decoder must notice and hold everything, the frames it already narrowed included, at 32.
class WiderThanItSays : public juce::AudioFormatReader
{
public:
    WiderThanItSays() : juce::AudioFormatReader(nullptr, "test")
    {
        sampleRate = 48000;
        bitsPerSample = 16;
        lengthInSamples = frameCount;
        numChannels = 1;
        usesFloatingPointData = false;
    }

    static int value(juce::int64 frame)
    {
        const auto top = static_cast<int>((frame * 7919) % 65536 - 32768) * 65536;
        return frame < 65536 + 5 ? top : top + static_cast<int>(frame % 251);
    }

    bool readSamples(int* const* destinations, int channels, int offset, juce::int64 start,
                     int count) override
    {
        for (int c = 0; c < channels; ++c)
            if (destinations[c] != nullptr)
                for (int i = 0; i < count; ++i)
                    destinations[c][offset + i] = value(start + i);
        return true;
    }
};

TEST(HeldRecordings, AReaderWiderThanItSaysIsHeldAtThirtyTwoBits)
{
    WiderThanItSays reader;
    nusk::Sample held;
    vorrel::readHeldFrames(reader, frameCount, held);
    ASSERT_EQ(FrameEncoding::int32, held.left.encoding());
    ASSERT_EQ(static_cast<std::size_t>(frameCount), held.left.size());
    for (int i = 0; i < frameCount; ++i)
        ASSERT_TRUE(sameBits(static_cast<float>(WiderThanItSays::value(i)) * (1.0f / 2147483648.0f),
                             held.left[static_cast<std::size_t>(i)]))
            << "frame " << i;
}

} // namespace
