#pragma once

#include "ChannelControllers.h"
#include "voices/Sampler.h"

#include <cstdint>
#include <vector>

namespace nusk
{

// Per-frame scratch for rendering channel by channel, sized outside the audio thread.
struct ControlledScratch
{
    // Channels rendered apart before they are added into the mix together.
    static constexpr int groupChannels = 4;

    std::vector<double> vibratoSine;
    std::vector<double> pitch; // a row of frames for each channel, so all can be ready at once
    // A row of frames for each channel of a group.
    std::vector<double> gainLeft;
    std::vector<double> gainRight;
    std::vector<double> channelLeft;
    std::vector<double> channelRight;

    void size(int frames);
    int frames() const noexcept { return static_cast<int>(vibratoSine.size()); }
};

// Gives the voices that started after voice number `startedAfter` (a voiceCounter value) the MIDI
// channel of the note-on that started them, so that the channel's controllers reach them.
void assignChannel(Sampler& sampler, uint64_t startedAfter, int channel) noexcept;

// Renders `frames` frames (at most the scratch's size) as Sampler::render does, with each MIDI
// channel's voices bent, deepened in vibrato, levelled and panned by that channel's controllers;
// voices of no channel (the preview) play as render plays them. vibratoSine holds the window's
// vibrato sine for each frame, or is null when the instrument does not answer the wheel. Returns
// how many leading frames had a voice sounding.
int renderControlled(Sampler& sampler, ChannelControllers& controllers, const double* vibrato,
                     const double* vibratoSine, ControlledScratch& scratch, double* left,
                     double* right, int frames) noexcept;

// Moves every channel's smoothing on by `frames` frames in which nothing sounds.
void skipControlled(ChannelControllers& controllers, int frames) noexcept;

} // namespace nusk
