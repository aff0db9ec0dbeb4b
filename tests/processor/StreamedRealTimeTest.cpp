// 64 streamed voices at full polyphony through the app's JACK client on a real server (the dummy
// back end), the recordings read from disk past a memory budget of 1 MiB. A measurement run by
// hand, since its figure is a matter of speed: NUSK_STREAMED_REALTIME_SECONDS=60 runs it for a
// minute and prints the underruns and faults; without it the test is skipped. With
// NUSK_STREAMED_REALTIME_COLD set, the recordings start out of the page cache.
#include "InProcess.h"
#include "JackClient.h"
#include "JackServer.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace nusk::test;

namespace
{

constexpr int longRecordings = 64;
constexpr int longFrames = 480000; // 10 s at 48 kHz

// 64 recordings of 16-bit stereo, one per key from note 30, held past their heads on disk.
bool writeLongInstrument(const juce::File& resources)
{
    juce::StringArray entries;
    std::vector<float> left(static_cast<std::size_t>(longFrames)), right(left.size());
    for (int r = 0; r < longRecordings; ++r)
    {
        const int root = 30 + r;
        const double hz = 440.0 * std::pow(2.0, (root - 69) / 12.0);
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            const double phase =
                juce::MathConstants<double>::twoPi * hz * static_cast<double>(i) / 48000.0;
            left[i] = static_cast<float>(0.05 * std::sin(phase));
            right[i] = static_cast<float>(0.05 * std::sin(phase + 0.5));
        }
        const auto name = juce::String::formatted("samples/long/%02d.wav", r);
        if (!writeWav(resources.getChildFile(name), 48000.0, {left, right}, 16))
            return false;
        entries.add("{\"file\": \"" + name + "\", \"root\": " + juce::String(root) +
                    ", \"keys\": [" + juce::String(root) + ", " + juce::String(root) + "]}");
    }
    return resources.getChildFile("instrument.json")
        .replaceWithText("{\"playback\": \"keyboard\", \"memoryBudget\": 1, \"samples\": "
                         "[{\"name\": \"long\", \"recordings\": [" +
                         entries.joinIntoString(",") + "]}]}");
}

// Asks the kernel to forget the cached pages of the recordings, so that the voices read them from
// the disk itself: the cold case.
void evictFromCache(const juce::File& folder)
{
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, true, "*.wav"))
    {
        const int fd = open(file.getFullPathName().toRawUTF8(), O_RDONLY);
        if (fd < 0)
            continue;
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

// Listens to the app's left output and keeps the loudest sample of each second it hears.
struct Listener
{
    Listener()
    {
        jack_status_t status{};
        client = jack_client_open("nusk-test-listener", JackNoStartServer, &status);
        if (client == nullptr)
            return;
        in = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, process, this);
        jack_activate(client);
    }
    ~Listener()
    {
        if (client != nullptr)
            jack_client_close(client);
    }

    static int process(jack_nframes_t count, void* self)
    {
        auto& me = *static_cast<Listener*>(self);
        const auto* audio = static_cast<const float*>(jack_port_get_buffer(me.in, count));
        for (jack_nframes_t i = 0; i < count; ++i)
            me.loudest = std::max(me.loudest.load(), std::abs(audio[i]));
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* in = nullptr;
    std::atomic<float> loudest{0.0f};
};

} // namespace

TEST(StreamedRealTime, SixtyFourStreamedVoicesUnderJack)
{
    const char* chosen = std::getenv("NUSK_STREAMED_REALTIME_SECONDS");
    if (chosen == nullptr || std::atoi(chosen) <= 0)
        GTEST_SKIP() << "a measurement: set NUSK_STREAMED_REALTIME_SECONDS to run it";
    const int seconds = std::atoi(chosen);

    JackServer server;
    ASSERT_TRUE(server.isRunning()) << "jackd did not start (scripts/setup.sh installs jackd2)";
    const auto resources = resourcesBesideBinary();
    resources.deleteRecursively();
    ASSERT_TRUE(writeLongInstrument(resources));
    const bool cold = std::getenv("NUSK_STREAMED_REALTIME_COLD") != nullptr;
    if (cold)
        evictFromCache(resources.getChildFile("samples"));
    auto processor = makeProcessor();
    ASSERT_NE(nullptr, processor);
    ASSERT_NE(nullptr, processor->streams) << "past its budget, the instrument streams";

    auto jack = vorrel::JackClient::open("nusk-test-app");
    ASSERT_NE(nullptr, jack);
    Listener listener;
    ASSERT_NE(nullptr, listener.client);
    jack->start(*processor);
    ASSERT_EQ(0, jack_connect(listener.client, (jack->name() + ":out_left").toRawUTF8(),
                              "nusk-test-listener:in"));
    // Every 4 s all 64 keys are struck again on 16 channels: the 64 voices stay busy, each
    // reading its recording from a new place on disk.
    const auto start = std::chrono::steady_clock::now();
    int strikes = 0;
    float quietest = 1.0f; // the quietest second heard, past the first strike
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds))
    {
        for (int v = 0; v < longRecordings; ++v)
            jack->addMidi(juce::MidiMessage::noteOn(1 + v % 16, 30 + v, 0.8f));
        ++strikes;
        for (int second = 0; second < 4; ++second)
        {
            listener.loudest = 0.0f;
            std::this_thread::sleep_for(std::chrono::seconds(1));
            quietest = std::min(quietest, listener.loudest.load());
        }
    }
    jack->stop();

    const auto underruns = processor->streamUnderruns.load();
    const auto faults = processor->streams->faults.load();
    std::cout << "64 streamed voices, " << (cold ? "cold" : "warm") << " cache, for " << seconds
              << " s (" << strikes << " strikes): " << underruns << " underruns, " << faults
              << " faults" << std::endl;
    EXPECT_GT(quietest, 0.05f) << "the voices were heard every second";
    EXPECT_EQ(0, faults);
    if (!cold)
    {
        EXPECT_EQ(0, underruns) << "on a warm disk cache";
    }
}
