#include "ControlledRender.h"

#include <algorithm>
#include <array>

namespace nusk
{

void ControlledScratch::size(int frames)
{
    const auto count = static_cast<std::size_t>(std::max(1, frames));
    for (auto* scratch : {&vibratoSine, &gainLeft, &gainRight, &channelLeft, &channelRight})
        scratch->assign(count, 0.0);
    pitch.assign(count * ChannelControllers::channels, 0.0);
}

void assignChannel(Sampler& sampler, uint64_t startedAfter, int channel) noexcept
{
    for (Sampler::Voice& voice : sampler.voices)
        if (voice.sample >= 0 && voice.serial > startedAfter)
            voice.midiChannel = channel;
}

namespace
{

// The sounding voices grouped by channel, 0 (no channel) to 16, each group in pool order: the
// order in which their frames are added, which the output's bits depend on.
struct ChannelVoices
{
    std::array<int16_t, Sampler::maxVoices> voices;
    std::array<int16_t, ChannelControllers::channels + 2> begin;

    explicit ChannelVoices(const Sampler& sampler) noexcept
    {
        std::array<int8_t, Sampler::maxVoices> channelOf;
        std::array<int16_t, ChannelControllers::channels + 2> count{};
        for (std::size_t v = 0; v < sampler.voices.size(); ++v)
        {
            const Sampler::Voice& voice = sampler.voices[v];
            channelOf[v] =
                static_cast<int8_t>(voice.sample == -1 ? -1
                                                       : std::clamp(voice.midiChannel, 0,
                                                                    ChannelControllers::channels));
            if (channelOf[v] >= 0)
                ++count[static_cast<std::size_t>(channelOf[v]) + 1];
        }
        begin[0] = 0;
        for (std::size_t c = 1; c < begin.size(); ++c)
            begin[c] = static_cast<int16_t>(begin[c - 1] + count[c]);
        std::array<int16_t, ChannelControllers::channels + 1> next;
        std::copy_n(begin.begin(), next.size(), next.begin());
        for (std::size_t v = 0; v < sampler.voices.size(); ++v)
            if (channelOf[v] >= 0)
                voices[static_cast<std::size_t>(next[static_cast<std::size_t>(channelOf[v])]++)] =
                    static_cast<int16_t>(v);
    }

    bool any(int channel) const noexcept { return first(channel) < last(channel); }
    int first(int channel) const noexcept { return begin[static_cast<std::size_t>(channel)]; }
    int last(int channel) const noexcept { return begin[static_cast<std::size_t>(channel) + 1]; }
};

// Adds one channel's frames into the mix at its gains.
void mix(const ChannelControllers::Stretch& gains, const ControlledScratch& scratch, double* left,
         double* right, int frames) noexcept
{
    const double* const channelLeft = scratch.channelLeft.data();
    const double* const channelRight = scratch.channelRight.data();
    if (gains.gainsMove)
    {
        const double* gainLeft = scratch.gainLeft.data();
        const double* gainRight = scratch.gainRight.data();
        for (int i = 0; i < frames; ++i)
        {
            left[i] += gainLeft[i] * channelLeft[i];
            right[i] += gainRight[i] * channelRight[i];
        }
        return;
    }
    // A gain that holds still is the same factor on every frame; unity changes no bit.
    const double gainLeft = gains.left;
    const double gainRight = gains.right;
    for (int i = 0; i < frames; ++i)
    {
        left[i] += gainLeft * channelLeft[i];
        right[i] += gainRight * channelRight[i];
    }
}

} // namespace

int renderControlled(Sampler& sampler, ChannelControllers& controllers, const double* vibrato,
                     const double* vibratoSine, ControlledScratch& scratch, double* left,
                     double* right, int frames) noexcept
{
    frames = std::min(frames, scratch.frames());
    if (frames <= 0)
        return 0;
    std::fill_n(left, frames, 0.0);
    std::fill_n(right, frames, 0.0);

    const ChannelVoices grouped(sampler);
    // Every sounding channel's pitch first, all together; a channel with nothing sounding only
    // moves on.
    std::array<int, ChannelControllers::channels> sounding{};
    int soundingCount = 0;
    for (int channel = 1; channel <= ChannelControllers::channels; ++channel)
        if (grouped.any(channel))
            sounding[static_cast<std::size_t>(soundingCount++)] = channel;
        else
            controllers.skip(channel, frames);
    std::array<const double*, ChannelControllers::channels> factors{};
    controllers.renderPitches(sounding.data(), soundingCount, vibrato, vibratoSine,
                              scratch.pitch.data(), static_cast<std::size_t>(scratch.frames()),
                              factors.data(), frames);

    double* const channelLeft = scratch.channelLeft.data();
    double* const channelRight = scratch.channelRight.data();
    int rendered = 0;
    for (int k = -1; k < soundingCount; ++k)
    {
        // First the voices of no channel (the preview), as they are.
        const int channel = k < 0 ? 0 : sounding[static_cast<std::size_t>(k)];
        if (!grouped.any(channel))
            continue;
        ChannelControllers::Stretch stretch{vibrato, false, 1.0, 1.0};
        if (channel > 0)
        {
            stretch = controllers.renderGains(channel, scratch.gainLeft.data(),
                                              scratch.gainRight.data(), frames);
            stretch.pitch = factors[static_cast<std::size_t>(k)];
        }
        std::fill_n(channelLeft, frames, 0.0);
        std::fill_n(channelRight, frames, 0.0);
        for (int v = grouped.first(channel); v < grouped.last(channel); ++v)
            rendered = std::max(
                rendered, sampler.renderVoice(sampler.voices[static_cast<std::size_t>(
                                                  grouped.voices[static_cast<std::size_t>(v)])],
                                              stretch.pitch, channelLeft, channelRight, frames));
        mix(stretch, scratch, left, right, frames);
    }
    for (int i = 0; i < frames; ++i)
    {
        left[i] = std::clamp(left[i], -1.0, 1.0);
        right[i] = std::clamp(right[i], -1.0, 1.0);
    }
    sampler.voicesSounding = rendered == frames;
    return rendered;
}

void skipControlled(ChannelControllers& controllers, int frames) noexcept
{
    for (int channel = 1; channel <= ChannelControllers::channels; ++channel)
        controllers.skip(channel, frames);
}

} // namespace nusk
