#pragma once

#include "Inline.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace nusk
{

// How a channel holds its frames: as the file held them, so that memory is the size of the audio.
enum class FrameEncoding : uint8_t
{
    float32, // float files, and anything given as floats
    int16,   // 8- and 16-bit files: the value times 2^-15
    int32,   // 24- and 32-bit integer files: the value times 2^-31
};

// One channel of a recording, read as floats whatever it holds. Converting a frame as it is read
// gives exactly the float the framework's reader would have produced at load: it scales its
// integers as 32-bit values by 1 / 2^31, which is exact for every 8-, 16- and 24-bit value, so
// scaling the held value by its own power of two is the same float.
//
// Copies share the frames: a mono recording's right channel is its left one, held once. Nothing
// changes the frames once held, so a channel is safe to read from any thread.
class Channel
{
public:
    Channel() = default;
    // Floats as given (tests, tools and float files).
    Channel(
        std::vector<float> frames) // NOLINT(google-explicit-constructor): a channel is its frames
    {
        hold(std::move(frames), FrameEncoding::float32);
    }
    static Channel ofInt16(std::vector<int16_t> frames)
    {
        Channel channel;
        channel.hold(std::move(frames), FrameEncoding::int16);
        return channel;
    }
    static Channel ofInt32(std::vector<int32_t> frames)
    {
        Channel channel;
        channel.hold(std::move(frames), FrameEncoding::int32);
        return channel;
    }

    NUSK_INLINE float operator[](std::size_t i) const noexcept
    {
        switch (encoding_)
        {
        case FrameEncoding::int16:
            return fromInt16(static_cast<const int16_t*>(frames_)[i]);
        case FrameEncoding::int32:
            return fromInt32(static_cast<const int32_t*>(frames_)[i]);
        case FrameEncoding::float32:
            break;
        }
        return static_cast<const float*>(frames_)[i];
    }

    // Frames a and b as held, unscaled, with one look at the encoding: the two a voice
    // interpolates between. Times scale() they are the frames' values; scaling by a power of two
    // is exact in double precision, so it may come after the interpolation, once.
    NUSK_INLINE std::pair<double, double> rawPair(std::size_t a, std::size_t b) const noexcept
    {
        switch (encoding_)
        {
        case FrameEncoding::int16:
        {
            const auto* x = static_cast<const int16_t*>(frames_);
            return {x[a], x[b]};
        }
        case FrameEncoding::int32:
        {
            // Rounded to float first, as the framework's conversion rounds a 32-bit value.
            const auto* x = static_cast<const int32_t*>(frames_);
            return {static_cast<float>(x[a]), static_cast<float>(x[b])};
        }
        case FrameEncoding::float32:
            break;
        }
        const auto* x = static_cast<const float*>(frames_);
        return {x[a], x[b]};
    }
    double scale() const noexcept { return scale_; }
    // The held frames as Value, for a reader that knows the encoding (Reading.h's FramesAs).
    template <typename Value> const Value* framesAs() const noexcept
    {
        return static_cast<const Value*>(frames_);
    }

    // Asks for the cache line that holds frame i, ahead of the read that needs it.
    NUSK_INLINE void prefetch(std::size_t i) const noexcept
    {
#if defined(__GNUC__)
        __builtin_prefetch(static_cast<const char*>(frames_) + i * bytesPerFrame());
#else
        (void)i;
#endif
    }

    std::size_t size() const noexcept
    {
        return count_;
    }
    bool empty() const noexcept
    {
        return count_ == 0;
    }
    FrameEncoding encoding() const noexcept
    {
        return encoding_;
    }
    // The held frames' first byte, for a prefetch of what a voice reads next.
    const void* data() const noexcept
    {
        return frames_;
    }
    std::size_t bytesPerFrame() const noexcept
    {
        return encoding_ == FrameEncoding::int16 ? 2 : 4;
    }
    // Whether both hold the very same frames (a mono recording's two sides).
    bool sharesFramesWith(const Channel& other) const noexcept
    {
        return frames_ != nullptr && frames_ == other.frames_;
    }
    // A channel of its first `frames` frames, held the same way (a streamed recording's head).
    Channel first(std::size_t frames) const
    {
        frames = std::min(frames, count_);
        Channel head;
        switch (encoding_)
        {
        case FrameEncoding::int16:
            head.hold(copied<int16_t>(frames), encoding_);
            break;
        case FrameEncoding::int32:
            head.hold(copied<int32_t>(frames), encoding_);
            break;
        case FrameEncoding::float32:
            head.hold(copied<float>(frames), encoding_);
            break;
        }
        return head;
    }

    // Every frame as a float, for code that needs them all at once (plots, checks).
    std::vector<float> floats() const
    {
        std::vector<float> out(count_);
        for (std::size_t i = 0; i < count_; ++i)
            out[i] = (*this)[i];
        return out;
    }

    // The framework's scaling, 1 / 2^31 on the value widened to 32 bits, in one exact step.
    static NUSK_INLINE float fromInt16(int16_t value) noexcept
    {
        return static_cast<float>(value) * (1.0f / 32768.0f);
    }
    static NUSK_INLINE float fromInt32(int32_t value) noexcept
    {
        return static_cast<float>(value) * (1.0f / 2147483648.0f);
    }

private:
    template <typename Value> std::vector<Value> copied(std::size_t frames) const
    {
        const auto* values = framesAs<Value>();
        return std::vector<Value>(values, values + frames);
    }

    template <typename Value> void hold(std::vector<Value> frames, FrameEncoding encoding)
    {
        auto owned = std::make_shared<const std::vector<Value>>(std::move(frames));
        frames_ = owned->data();
        count_ = owned->size();
        encoding_ = encoding;
        scale_ = encoding == FrameEncoding::int16   ? 1.0 / 32768.0
                 : encoding == FrameEncoding::int32 ? 1.0 / 2147483648.0
                                                    : 1.0;
        storage_ = std::move(owned);
    }

    std::shared_ptr<const void> storage_;
    const void* frames_ = nullptr;
    std::size_t count_ = 0;
    double scale_ = 1.0;
    FrameEncoding encoding_ = FrameEncoding::float32;
};

} // namespace nusk
