// The reader thread that fills voices' windows from streamed recordings: the frames it delivers
// are the very floats the recording holds in memory, it never reads past the length that was
// loaded, a file that goes missing, shrinks or changes ends its voices and is reported once, and a
// slow disk costs frames without holding up the voice.
#include "StreamReader.h"
#include "HeldFrames.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace
{

using vorrel::StreamedRecordings;
using Clock = std::chrono::steady_clock;

constexpr int fileFrames = 100000;

std::vector<float> ramp(int frames, float scale)
{
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = scale * static_cast<float>(std::sin(0.001 * static_cast<double>(i * (i % 7 + 1))));
    return x;
}

nusk::Sample heldFrom(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    nusk::Sample held;
    if (reader != nullptr)
        vorrel::readHeldFrames(*reader, static_cast<int>(reader->lengthInSamples), held);
    return held;
}

struct Rig
{
    nusk::test::ScratchFolder scratch;
    juce::File stereo = scratch.folder.getChildFile("stereo.wav");
    juce::File mono = scratch.folder.getChildFile("mono.wav");
    std::shared_ptr<StreamedRecordings> recordings;
    std::shared_ptr<vorrel::StreamReader> reader = std::make_shared<vorrel::StreamReader>();

    explicit Rig(std::int64_t loadedFrames = fileFrames)
    {
        nusk::test::writeWav(stereo, 48000.0, {ramp(fileFrames, 0.5f), ramp(fileFrames, -0.3f)},
                             16);
        nusk::test::writeWav(mono, 48000.0, {ramp(fileFrames, 0.7f)}, 24);
        recordings = std::make_shared<StreamedRecordings>(
            std::vector<StreamedRecordings::File>{{stereo, loadedFrames}, {mono, loadedFrames}}, 2,
            8192);
    }
    ~Rig() { reader->detach(recordings); }

    nusk::StreamWindow& window(int voice) { return *recordings->windows[std::size_t(voice)]; }
};

// Reads frames from..to-1 in order as a voice would, but waits for each one (as an offline render
// does), and checks it against what the loader holds. Stops early if the window fails.
void readAllWaiting(nusk::StreamWindow& window, const nusk::Sample& held, std::int64_t from,
                    std::int64_t to)
{
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (auto f = from; f < to && !window.failed(); ++f)
    {
        float l = 0, r = 0;
        while (!window.read(f, l, r) && !window.failed())
        {
            ASSERT_LT(Clock::now(), deadline) << "frame " << f << " never arrived";
            std::this_thread::yield();
        }
        if (window.failed())
            return;
        const float wantL = held.left[static_cast<std::size_t>(f)];
        const float wantR = held.right[static_cast<std::size_t>(f)];
        ASSERT_TRUE(std::memcmp(&l, &wantL, 4) == 0 && std::memcmp(&r, &wantR, 4) == 0)
            << "frame " << f;
        window.release(f);
    }
}

TEST(StreamReader, DeliversTheFramesTheRecordingHoldsInMemory)
{
    Rig rig;
    const auto stereo = heldFrom(rig.stereo);
    const auto mono = heldFrom(rig.mono);
    rig.reader->attach(rig.recordings);
    rig.window(0).begin(0, 8192); // past the head, as a streamed voice starts
    rig.window(1).begin(1, 0);
    readAllWaiting(rig.window(0), stereo, 8192, fileFrames);
    readAllWaiting(rig.window(1), mono, 0, fileFrames);
    EXPECT_FALSE(rig.window(0).failed());
    EXPECT_EQ(0, rig.recordings->faults.load());
}

TEST(StreamReader, NeverReadsPastTheLoadedLength)
{
    Rig rig(60000); // the file holds more than was loaded
    const auto stereo = heldFrom(rig.stereo);
    rig.reader->attach(rig.recordings);
    rig.window(0).begin(0, 50000);
    readAllWaiting(rig.window(0), stereo, 50000, 60000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    float l = 0, r = 0;
    EXPECT_FALSE(rig.window(0).read(60000, l, r));
    EXPECT_FALSE(rig.window(0).failed());
}

TEST(StreamReader, AChangedFileEndsItsVoicesAndIsReportedOnce)
{
    struct Row
    {
        const char* change;
        std::function<void(const juce::File&)> apply;
    };
    const Row rows[] = {
        {"deleted", [](const juce::File& f) { f.deleteFile(); }},
        {"truncated",
         [](const juce::File& f) {
             nusk::test::writeWav(f, 48000.0, {ramp(30000, 0.5f), ramp(30000, 0.5f)}, 16);
         }},
        {"replaced by a longer one",
         [](const juce::File& f) {
             nusk::test::writeWav(f, 48000.0, {ramp(200000, 0.5f), ramp(200000, 0.5f)}, 16);
         }},
        {"made unreadable", [](const juce::File& f) { f.replaceWithText("not audio any more"); }},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.change);
        Rig rig;
        const auto mono = heldFrom(rig.mono);
        rig.reader->attach(rig.recordings);
        auto& first = rig.window(0);
        first.begin(0, 0);
        float l = 0, r = 0;
        for (const auto deadline = Clock::now() + std::chrono::seconds(10); !first.read(0, l, r);)
            ASSERT_LT(Clock::now(), deadline);
        row.apply(rig.stereo);
        // The voice reads on until the reader notices.
        for (const auto deadline = Clock::now() + std::chrono::seconds(10); !first.failed();)
        {
            ASSERT_LT(Clock::now(), deadline) << "the change was never noticed";
            std::this_thread::yield();
            for (std::int64_t f = 0; f < fileFrames; f += 1000)
                first.release(f); // keep asking for more
        }
        // A second voice on the same recording ends too; the fault is counted once.
        rig.window(1).begin(0, 20000);
        for (const auto deadline = Clock::now() + std::chrono::seconds(10);
             !rig.window(1).failed();)
            ASSERT_LT(Clock::now(), deadline);
        EXPECT_EQ(1, rig.recordings->faults.load());
        EXPECT_TRUE(rig.recordings->faulted[0].load());
        // The other recording still plays.
        rig.window(1).begin(1, 0);
        readAllWaiting(rig.window(1), mono, 0, 20000);
        EXPECT_FALSE(rig.window(1).failed());
        EXPECT_EQ(1, rig.recordings->faults.load());
    }
}

// A disk this slow cannot keep up; the voice that never waits misses frames and plays the rest
// right.
TEST(StreamReader, ASlowDiskCostsFramesNotAStall)
{
    Rig rig;
    const auto stereo = heldFrom(rig.stereo);
    rig.reader->beforeRead = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    rig.reader->attach(rig.recordings);
    auto& window = rig.window(0);
    window.begin(0, 0);
    std::int64_t missing = 0;
    std::int64_t arrived = 0;
    for (std::int64_t f = 0; f < fileFrames; ++f)
    {
        // About 48 kHz: one frame every 20 microseconds, never waiting for the disk.
        if ((f & 63) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(1300));
        float l = 0, r = 0;
        if (window.read(f, l, r))
        {
            const float want = stereo.left[static_cast<std::size_t>(f)];
            ASSERT_EQ(0, std::memcmp(&l, &want, 4)) << "frame " << f;
            ++arrived;
        }
        else
            ++missing;
        window.release(f);
    }
    EXPECT_GT(missing, 0);
    EXPECT_GT(arrived, 0);
    EXPECT_FALSE(window.failed());
}

} // namespace
