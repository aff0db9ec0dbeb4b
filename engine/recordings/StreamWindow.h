#pragma once

// One voice's window onto a recording streamed from disk: the frames past the recording's head,
// which stays in memory, arrive here from a reader thread just ahead of the voice. A ring of
// frames with one writer (the reader thread) and one reader (the audio thread), coordinated by
// atomic counters alone: neither side waits, locks or allocates once the window exists.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace nusk
{

class StreamWindow
{
public:
    // What the reader thread is asked for: frames of `recording` from `from` on, at most `space`
    // of them, for the voice's start numbered `start`.
    struct Request
    {
        uint32_t start = 0;
        int32_t recording = -1; // -1: nothing wanted
        int64_t from = 0;
        int64_t space = 0;
        uint64_t filled = 0; // the delivered frames as the request saw them
    };

    // The frames that have arrived for the current start, as plain memory: valid on the audio
    // thread until its next release or begin, since the reader never refills frames not released.
    struct View
    {
        const float* left = nullptr;
        const float* right = nullptr;
        std::size_t mask = 0;
        int64_t from = 0; // nothing before this may be read
        int64_t to = 0;   // nor anything from here on
        bool read(int64_t frame, float& l, float& r) const noexcept
        {
            if (frame < from || frame >= to)
                return false;
            const auto at = static_cast<std::size_t>(frame) & mask;
            l = left[at];
            r = right[at];
            return true;
        }
    };

    // The ring holds `capacity` frames, rounded up to a power of two. Allocates: at load time only.
    explicit StreamWindow(int32_t capacity);

    // Audio thread. Starts a new stream of `recording` from `firstFrame`: whatever the window held
    // or was being given for an earlier start is dropped.
    void begin(int32_t recording, int64_t firstFrame) noexcept;
    // Audio thread. No longer wants frames (the voice ended).
    void end() noexcept;
    // Audio thread. Frame `frame` if it has arrived; false if it is late, not asked for, or
    // already given up. Never a frame of an earlier start.
    bool read(int64_t frame, float& left, float& right) const noexcept;
    // Audio thread. What has arrived, to read a whole stretch from without asking again.
    View view() const noexcept;
    // Audio thread. Frames before `frame` will not be read again: their room may be refilled.
    void release(int64_t frame) noexcept;
    // Audio thread. True once the reader gave up on this start (the file went missing, shrank or
    // could not be read): the voice should end.
    bool failed() const noexcept;

    // Reader thread. What to read next; recording -1 when the window wants nothing or is full.
    Request request() const noexcept;
    // Reader thread. Hands over `count` frames that continue the request `asked` (at most its
    // space). False, and nothing is shown to the voice, when the voice has started again since.
    bool deliver(const Request& asked, const float* left, const float* right,
                 int64_t count) noexcept;
    // Reader thread. Gives up on the request's start; the voice sees failed().
    void fail(const Request& asked) noexcept;

    int64_t capacity() const noexcept { return static_cast<int64_t>(size_); }

private:
    // The start number and the end of the frames delivered, in one word, so that a delivery for an
    // earlier start can never be published for a later one.
    static constexpr int frameBits = 40;
    static constexpr uint64_t frameMask = (uint64_t{1} << frameBits) - 1;
    static uint64_t pack(uint32_t start, int64_t frame) noexcept;
    static uint32_t startOf(uint64_t word) noexcept;
    static int64_t frameOf(uint64_t word) noexcept;

    std::size_t slot(int64_t frame) const noexcept
    {
        return static_cast<std::size_t>(frame) & (size_ - 1);
    }

    // Both sides in one anonymous mapping, which the system gives as zero pages that become
    // resident only when written: an instance pays for the windows its voices have streamed into,
    // not for all 64 of them.
    struct Unmap
    {
        std::size_t bytes;
        void operator()(float* frames) const noexcept;
    };
    std::size_t size_;
    std::unique_ptr<float[], Unmap> frames_;
    float* left_;
    float* right_;
    std::atomic<int32_t> recording_{-1};
    std::atomic<int64_t> first_{0};    // the start's first frame
    std::atomic<int64_t> released_{0}; // frames before this may be overwritten
    std::atomic<uint64_t> filled_{0};  // start number and end of the frames delivered
    std::atomic<uint32_t> failedStart_{0};
    uint32_t starts_ = 0; // audio thread's own count of starts; 0 is never a start
};

} // namespace nusk
