#include "ControlledRender.h"

#include <algorithm>
#include <array>

namespace nusk
{

void ControlledScratch::size(int frames)
{
    const auto count = static_cast<std::size_t>(std::max(1, frames));
    for (auto* scratch : {&vibratoSine, &pitch, &gainLeft, &gainRight, &channelLeft, &channelRight})
        scratch->assign(count, 0.0);
}

void assignChannel(Sampler& sampler, uint64_t startedAfter, int channel) noexcept
{
    for (Sampler::Voice& voice : sampler.voices)
        if (voice.sample >= 0 && voice.serial > startedAfter)
            voice.midiChannel = channel;
}

int renderControlled(Sampler& sampler, ChannelControllers& controllers, const double* vibrato,
                     const double* vibratoSine, ControlledScratch& scratch, double* left,
                     double* right, int frames) noexcept
{
    frames = std::min(frames, scratch.frames());
    if (frames <= 0)
        return 0;
    // The sampler's clock, which times how long keys are held, moves as in its own render.
    sampler.passTime(frames);
    std::fill_n(left, frames, 0.0);
    std::fill_n(right, frames, 0.0);

    std::array<bool, ChannelControllers::channels + 1> used{};
    for (const Sampler::Voice& voice : sampler.voices)
        if (voice.sample != -1)
            used[static_cast<std::size_t>(
                std::clamp(voice.midiChannel, 0, ChannelControllers::channels))] = true;

    double* const channelLeft = scratch.channelLeft.data();
    double* const channelRight = scratch.channelRight.data();
    int sounding = 0;
    for (int channel = 0; channel <= ChannelControllers::channels; ++channel)
    {
        const bool controlled = channel > 0;
        if (!used[static_cast<std::size_t>(channel)])
        {
            if (controlled)
                controllers.skip(channel, frames);
            continue;
        }
        ChannelControllers::Stretch stretch{vibrato, false, 1.0, 1.0};
        if (controlled)
            stretch = controllers.render(channel, vibrato, vibratoSine, scratch.pitch.data(),
                                         scratch.gainLeft.data(), scratch.gainRight.data(), frames);
        const double* const pitch = stretch.pitch;
        std::fill_n(channelLeft, frames, 0.0);
        std::fill_n(channelRight, frames, 0.0);
        for (Sampler::Voice& voice : sampler.voices)
            if (voice.sample != -1 &&
                std::clamp(voice.midiChannel, 0, ChannelControllers::channels) == channel)
                sounding = std::max(
                    sounding, sampler.renderVoice(voice, pitch, channelLeft, channelRight, frames));
        if (stretch.gainsMove)
        {
            const double* gainLeft = scratch.gainLeft.data();
            const double* gainRight = scratch.gainRight.data();
            for (int i = 0; i < frames; ++i)
            {
                left[i] += gainLeft[i] * channelLeft[i];
                right[i] += gainRight[i] * channelRight[i];
            }
        }
        else
        {
            // A gain that holds still is the same factor on every frame; unity changes no bit.
            const double gainLeft = stretch.left;
            const double gainRight = stretch.right;
            for (int i = 0; i < frames; ++i)
            {
                left[i] += gainLeft * channelLeft[i];
                right[i] += gainRight * channelRight[i];
            }
        }
    }
    for (int i = 0; i < frames; ++i)
    {
        left[i] = std::clamp(left[i], -1.0, 1.0);
        right[i] = std::clamp(right[i], -1.0, 1.0);
    }
    sampler.voicesSounding = sounding == frames;
    return sounding;
}

void skipControlled(ChannelControllers& controllers, int frames) noexcept
{
    for (int channel = 1; channel <= ChannelControllers::channels; ++channel)
        controllers.skip(channel, frames);
}

} // namespace nusk
