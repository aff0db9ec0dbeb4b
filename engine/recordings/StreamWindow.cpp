#include "StreamWindow.h"

#include <algorithm>
#include <new>

#include <sys/mman.h>

namespace nusk
{

namespace
{

int32_t powerOfTwoAtLeast(int32_t frames)
{
    int32_t size = 1;
    while (size < frames && size < (int32_t{1} << 30))
        size *= 2;
    return size;
}

// `frames` zero floats that take no memory until written.
float* mapZeroes(std::size_t frames)
{
    void* memory = mmap(nullptr, frames * sizeof(float), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<float*>(memory);
}

} // namespace

StreamWindow::StreamWindow(int32_t capacity)
    : size_(static_cast<std::size_t>(powerOfTwoAtLeast(capacity))),
      frames_(mapZeroes(2 * size_), Unmap{2 * size_ * sizeof(float)}), left_(frames_.get()),
      right_(frames_.get() + size_)
{
}

void StreamWindow::Unmap::operator()(float* frames) const noexcept
{
    munmap(frames, bytes);
}

uint64_t StreamWindow::pack(uint32_t start, int64_t frame) noexcept
{
    return (uint64_t{start} << frameBits) | (static_cast<uint64_t>(frame) & frameMask);
}

uint32_t StreamWindow::startOf(uint64_t word) noexcept
{
    return static_cast<uint32_t>(word >> frameBits);
}

int64_t StreamWindow::frameOf(uint64_t word) noexcept
{
    return static_cast<int64_t>(word & frameMask);
}

void StreamWindow::begin(int32_t recording, int64_t firstFrame) noexcept
{
    // 24 bits of start number beside the frame; 0 is kept for "never started".
    starts_ = (starts_ + 1) & 0xffffffu;
    if (starts_ == 0)
        starts_ = 1;
    recording_.store(recording, std::memory_order_relaxed);
    first_.store(firstFrame, std::memory_order_relaxed);
    released_.store(firstFrame, std::memory_order_relaxed);
    // Publishes the fields above to the reader thread with the new start number.
    filled_.store(pack(starts_, firstFrame), std::memory_order_release);
}

void StreamWindow::end() noexcept
{
    recording_.store(-1, std::memory_order_relaxed);
    filled_.store(pack(starts_, 0), std::memory_order_release);
}

bool StreamWindow::read(int64_t frame, float& left, float& right) const noexcept
{
    const uint64_t word = filled_.load(std::memory_order_acquire);
    if (startOf(word) != starts_ || recording_.load(std::memory_order_relaxed) < 0)
        return false;
    const int64_t from =
        std::max(first_.load(std::memory_order_relaxed), released_.load(std::memory_order_relaxed));
    if (frame < from || frame >= frameOf(word))
        return false;
    left = left_[slot(frame)];
    right = right_[slot(frame)];
    return true;
}

StreamWindow::View StreamWindow::view() const noexcept
{
    View seen;
    const uint64_t word = filled_.load(std::memory_order_acquire);
    if (startOf(word) != starts_ || recording_.load(std::memory_order_relaxed) < 0)
        return seen;
    seen.left = left_;
    seen.right = right_;
    seen.mask = size_ - 1;
    seen.from =
        std::max(first_.load(std::memory_order_relaxed), released_.load(std::memory_order_relaxed));
    seen.to = frameOf(word);
    return seen;
}

void StreamWindow::release(int64_t frame) noexcept
{
    // Only ever forwards: a read head that moves back stays inside what is kept.
    if (frame > released_.load(std::memory_order_relaxed))
        released_.store(frame, std::memory_order_release);
}

bool StreamWindow::failed() const noexcept
{
    return failedStart_.load(std::memory_order_acquire) == starts_;
}

StreamWindow::Request StreamWindow::request() const noexcept
{
    Request asked;
    asked.filled = filled_.load(std::memory_order_acquire);
    asked.start = startOf(asked.filled);
    const int32_t recording = recording_.load(std::memory_order_relaxed);
    if (recording < 0 || failedStart_.load(std::memory_order_relaxed) == asked.start)
        return asked;
    const int64_t released = released_.load(std::memory_order_acquire);
    // A voice that ran past what arrived wants frames from where it is now.
    asked.from = std::max(frameOf(asked.filled), released);
    asked.space = released + capacity() - asked.from;
    if (asked.space > 0)
        asked.recording = recording;
    return asked;
}

bool StreamWindow::deliver(const Request& asked, const float* left, const float* right,
                           int64_t count) noexcept
{
    count = std::clamp<int64_t>(count, 0, asked.space);
    for (int64_t i = 0; i < count; ++i)
    {
        left_[slot(asked.from + i)] = left[i];
        right_[slot(asked.from + i)] = right[i];
    }
    // Shown to the voice only if it has not started again meanwhile.
    uint64_t expected = asked.filled;
    return filled_.compare_exchange_strong(expected, pack(asked.start, asked.from + count),
                                           std::memory_order_release, std::memory_order_relaxed);
}

void StreamWindow::fail(const Request& asked) noexcept
{
    failedStart_.store(asked.start, std::memory_order_release);
}

} // namespace nusk
