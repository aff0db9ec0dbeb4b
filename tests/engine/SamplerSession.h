#pragma once

#include "SampleSignals.h"
#include "Sampler.h"

#include <cmath>
#include <vector>

// One session through every kind of voice, for tests that compare two samplers frame for frame:
// three recordings of two notes each (slot 2 looped), raised, lowered and unshifted key-tracked
// voices with a glide and releases, one-shots with an attack and a held looping one-shot, under a
// vibrato.
namespace nusk::test
{

constexpr int sessionBlocks = 160;
constexpr int sessionBlockFrames = 256;

// The session's recordings as 16-bit values: left and right of each of the three slots.
struct SessionTones
{
    std::vector<int16_t> a = quantisedTone(220.0, 48000.0, 0.5);
    std::vector<int16_t> b = quantisedTone(331.0, 48000.0, 0.4);
    std::vector<int16_t> c = quantisedTone(147.0, 44100.0, 0.6);
};

// The sampler's settings for the session, once its three slots are loaded.
inline void setUpSession(Sampler& s)
{
    s.sampleRate = 48000.0;
    s.attack = 0.002f;
    s.glide = 0.01f;
    s.release = 0.05f;
    s.slotReleases[2] = makeSlotRelease(0.1f, LoopMode::sustain, 2000, 9000, 44100.0);
    s.updateTables();
}

// The notes struck before block `block`.
inline void strikeSession(Sampler& s, int block)
{
    switch (block)
    {
    case 0:
        s.playSample(0, 0.9f, 7, 60, 1);
        s.playSample(1, 0.7f, -5, 62, 2);
        s.playSample(2, 0.8f, 0, 64, 3);
        break;
    case 10:
        s.playSample(0, 0.6f, 12, 65, 1); // glides from the first note
        s.playSample(1, 0.5f, 3, -1, 0);
        if (const int v = s.playSample(2, 0.5f, -2, -1, 0); v >= 0)
        {
            auto& voice = s.voices[static_cast<std::size_t>(v)];
            voice.heldNote = 70;
            voice.channel = 4;
            voice.loops = true;
        }
        break;
    case 40:
        s.releaseNote(60, 1);
        s.releaseNote(62, 2);
        break;
    default:
        break;
    }
}

// Block `block` of the session, over stretches or frame by frame.
inline void renderSessionBlock(Sampler& s, int block, bool stretches, std::vector<double>& left,
                               std::vector<double>& right)
{
    std::vector<double> factors(sessionBlockFrames);
    for (int i = 0; i < sessionBlockFrames; ++i)
        factors[static_cast<std::size_t>(i)] =
            std::exp2(0.02 * std::sin(0.003 * (block * sessionBlockFrames + i)));
    left.assign(sessionBlockFrames, 0.0);
    right.assign(sessionBlockFrames, 0.0);
    if (stretches)
        s.render(factors.data(), left.data(), right.data(), sessionBlockFrames);
    else
        for (int i = 0; i < sessionBlockFrames; ++i)
        {
            const auto frame = s.next(factors[static_cast<std::size_t>(i)]);
            left[static_cast<std::size_t>(i)] = frame.first;
            right[static_cast<std::size_t>(i)] = frame.second;
        }
}

} // namespace nusk::test
