// A voice's window onto a streamed recording: frames arrive from a reader thread, a late frame is
// missing (never garbage, never an earlier start's), and a slow reader costs frames, not a stall.
#include "StreamWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

using nusk::StreamWindow;

// The recording's frame f, a value no other frame or recording has.
float valueOf(int32_t recording, int64_t frame, bool right)
{
    return static_cast<float>(recording * 1000000 + frame) + (right ? 0.5f : 0.0f);
}

// Delivers up to `most` frames of what the window asks for; the count delivered, -1 if stale.
int64_t serve(StreamWindow& window, int64_t most)
{
    const auto asked = window.request();
    if (asked.recording < 0)
        return 0;
    const int64_t count = std::min(most, asked.space);
    std::vector<float> left(static_cast<std::size_t>(count)), right(left.size());
    for (int64_t i = 0; i < count; ++i)
    {
        left[static_cast<std::size_t>(i)] = valueOf(asked.recording, asked.from + i, false);
        right[static_cast<std::size_t>(i)] = valueOf(asked.recording, asked.from + i, true);
    }
    return window.deliver(asked, left.data(), right.data(), count) ? count : -1;
}

TEST(StreamWindow, FramesArriveAheadAndRoomIsRefilledOnlyOnceReleased)
{
    StreamWindow window(1000); // rounded up to 1024
    ASSERT_EQ(1024, window.capacity());
    EXPECT_LT(window.request().recording, 0) << "nothing wanted before a start";

    window.begin(3, 5000);
    float l = 0, r = 0;
    EXPECT_FALSE(window.read(5000, l, r)) << "not arrived yet";
    const auto asked = window.request();
    EXPECT_EQ(3, asked.recording);
    EXPECT_EQ(5000, asked.from);
    EXPECT_EQ(1024, asked.space);

    ASSERT_EQ(600, serve(window, 600));
    for (int64_t f = 5000; f < 5600; ++f)
    {
        ASSERT_TRUE(window.read(f, l, r)) << f;
        ASSERT_EQ(valueOf(3, f, false), l);
        ASSERT_EQ(valueOf(3, f, true), r);
    }
    EXPECT_FALSE(window.read(5600, l, r));
    EXPECT_FALSE(window.read(4999, l, r)) << "before the start";

    // Full: only the released frames' room can be refilled.
    EXPECT_EQ(424, serve(window, 10000));
    EXPECT_LT(window.request().recording, 0) << "full";
    window.release(5300);
    EXPECT_FALSE(window.read(5299, l, r)) << "a released frame may be overwritten";
    const auto more = window.request();
    EXPECT_EQ(6024, more.from);
    EXPECT_EQ(300, more.space);
    EXPECT_EQ(300, serve(window, 10000));
    for (int64_t f = 5300; f < 6324; ++f)
        ASSERT_TRUE(window.read(f, l, r) && l == valueOf(3, f, false)) << f;
}

TEST(StreamWindow, AVoicePastWhatArrivedIsServedFromWhereItIs)
{
    StreamWindow window(1024);
    window.begin(1, 0);
    ASSERT_EQ(100, serve(window, 100));
    window.release(700); // the voice read on through 600 missing frames
    const auto asked = window.request();
    EXPECT_EQ(700, asked.from);
    ASSERT_EQ(50, serve(window, 50));
    float l = 0, r = 0;
    EXPECT_FALSE(window.read(699, l, r));
    EXPECT_TRUE(window.read(700, l, r) && l == valueOf(1, 700, false));
}

TEST(StreamWindow, ANewStartNeverSeesTheFramesOfAnEarlierOne)
{
    StreamWindow window(1024);
    window.begin(1, 0);
    const auto stale = window.request();
    window.begin(2, 0); // the voice was stolen meanwhile
    std::vector<float> left(100, 9.0f), right(100, 9.0f);
    EXPECT_FALSE(window.deliver(stale, left.data(), right.data(), 100));
    float l = 0, r = 0;
    EXPECT_FALSE(window.read(0, l, r));
    ASSERT_EQ(100, serve(window, 100));
    EXPECT_TRUE(window.read(0, l, r) && l == valueOf(2, 0, false));

    window.end();
    EXPECT_FALSE(window.read(0, l, r));
    EXPECT_LT(window.request().recording, 0);
}

TEST(StreamWindow, AFailureEndsOnlyTheStartItWasFor)
{
    StreamWindow window(1024);
    window.begin(1, 0);
    window.fail(window.request());
    EXPECT_TRUE(window.failed());
    EXPECT_LT(window.request().recording, 0) << "nothing more is read for a failed start";
    window.begin(1, 0);
    EXPECT_FALSE(window.failed());
    EXPECT_EQ(1, window.request().recording);
}

// A reader that sleeps between small deliveries, against a voice that reads one frame per step
// without ever waiting: it misses frames, and every frame it does read is the right one.
TEST(StreamWindow, ASlowReaderCostsFramesNeverWrongOnes)
{
    StreamWindow window(256);
    std::atomic<bool> done{false};
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                serve(window, 64);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });

    int64_t missing = 0;
    int64_t read = 0;
    int32_t recording = 0;
    for (int round = 0; round < 20; ++round)
    {
        // Restarts, as voices are stolen and struck again, on another recording each time.
        recording = 10 + round;
        window.begin(recording, round * 1000);
        // Waits for the first frame here, as no voice would, so that each round reads some.
        for (float l = 0, r = 0; !window.read(round * 1000, l, r);)
            std::this_thread::yield();
        for (int64_t f = round * 1000; f < round * 1000 + 20000; ++f)
        {
            float l = 0, r = 0;
            if (window.read(f, l, r))
            {
                ASSERT_EQ(valueOf(recording, f, false), l) << "frame " << f;
                ASSERT_EQ(valueOf(recording, f, true), r) << "frame " << f;
                ++read;
            }
            else
                ++missing;
            window.release(f);
        }
    }
    done = true;
    reader.join();
    EXPECT_GT(missing, 0) << "a reader this slow must fall behind";
    EXPECT_GE(read, 20);
    EXPECT_EQ(20 * 20000, missing + read);
}

} // namespace
