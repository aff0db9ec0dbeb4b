#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace nusk
{

enum class LoopMode : int8_t
{
    none,
    sustain,    // loops while the note is held, then plays on to the recording's end
    continuous, // loops until the release fade ends
};

// What a slot does at note-off. Without a release its key-map and pad voices are one-shot; with
// one they follow their note, fade over at least `seconds` after note-off and may loop frames
// loopStart..loopEnd - 1 of the recording.
struct SlotRelease
{
    float seconds = -1; // below 0: one-shot
    LoopMode loopMode = LoopMode::none;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    // Recording frames before loopEnd over which the loop's end blends into the frames before
    // loopStart, so that the crossing is continuous whatever the recording holds there.
    int32_t crossfade = 0;
    // The same in double precision, as the read head compares and moves by them every frame.
    double blendStart = 0; // loopEnd - crossfade
    double end = 0;        // loopEnd
    double length = 0;     // loopEnd - loopStart

    bool follows() const noexcept { return seconds >= 0; }
    bool loops() const noexcept { return follows() && loopMode != LoopMode::none; }
};

// The shortest release fade, in seconds: keeps a note-off from clicking.
constexpr float shortestReleaseSeconds = 0.005f;

// The longest crossfade at a loop's end, in seconds of the recording.
constexpr double loopCrossfadeSeconds = 0.01;

// A slot's release, with its loop when it has one; the crossfade is 10 ms of the recording, cut to
// the frames before the loop's start and to the loop's length.
inline SlotRelease makeSlotRelease(float seconds, LoopMode mode, int32_t loopStart, int32_t loopEnd,
                                   double recordingRate)
{
    SlotRelease release;
    if (!(seconds >= 0))
        return release;
    release.seconds = seconds;
    if (mode == LoopMode::none || loopStart < 0 || loopEnd <= loopStart)
        return release;
    release.loopMode = mode;
    release.loopStart = loopStart;
    release.loopEnd = loopEnd;
    const auto wanted = static_cast<int32_t>(std::lround(loopCrossfadeSeconds * recordingRate));
    release.crossfade = std::max(0, std::min({wanted, loopStart, loopEnd - loopStart}));
    release.blendStart = static_cast<double>(loopEnd - release.crossfade);
    release.end = static_cast<double>(loopEnd);
    release.length = static_cast<double>(loopEnd - loopStart);
    return release;
}

} // namespace nusk
