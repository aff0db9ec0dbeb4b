#include "ControlledRender.h"

#include <algorithm>
#include <array>

namespace nusk
{

void ControlledScratch::size(int frames)
{
    const auto count = static_cast<std::size_t>(std::max(1, frames));
    vibratoSine.assign(count, 0.0);
    pitch.assign(count * ChannelControllers::channels, 0.0);
    for (auto* rows : {&gainLeft, &gainRight, &channelLeft, &channelRight})
        rows->assign(count * groupChannels, 0.0);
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

// A few channels rendered apart, then added into the mix in one pass: each frame of the mix is
// loaded and stored once per group instead of once per channel, and the channels are added in the
// same order as one at a time.
class ChannelGroup
{
public:
    static constexpr int size = ControlledScratch::groupChannels;

    ChannelGroup(ControlledScratch& rows, int length) noexcept
        : scratch(rows), stride(static_cast<std::size_t>(rows.frames())), frames(length)
    {
    }

    bool full() const noexcept { return count == size; }
    bool empty() const noexcept { return count == 0; }

    // The next channel's rows, cleared, with the gains it is played at (a row of them while they
    // move).
    double* gainLeft() noexcept { return row(scratch.gainLeft, count); }
    double* gainRight() noexcept { return row(scratch.gainRight, count); }
    double* left() noexcept { return row(scratch.channelLeft, count); }
    double* right() noexcept { return row(scratch.channelRight, count); }
    void add(const ChannelControllers::Stretch& gains) noexcept
    {
        stretches[static_cast<std::size_t>(count++)] = gains;
    }

    // Adds the group's channels into the mix. The first group starts the mix from silence, the
    // last one leaves it clamped.
    void mixInto(double* left, double* right, bool first, bool last) noexcept
    {
        if (count == 0)
            return;
        const bool gainsMove = std::any_of(stretches.begin(), stretches.begin() + count,
                                           [](const auto& s) { return s.gainsMove; });
        if (gainsMove)
            for (int k = 0; k < count; ++k)
                if (const auto& s = stretches[static_cast<std::size_t>(k)]; !s.gainsMove)
                {
                    // The same factor on every frame as a row of it: the same products.
                    std::fill_n(row(scratch.gainLeft, k), frames, s.left);
                    std::fill_n(row(scratch.gainRight, k), frames, s.right);
                }
        side(left, scratch.channelLeft, scratch.gainLeft, &ChannelControllers::Stretch::left,
             gainsMove, first, last);
        side(right, scratch.channelRight, scratch.gainRight, &ChannelControllers::Stretch::right,
             gainsMove, first, last);
        count = 0;
    }

private:
    double* row(std::vector<double>& rows, int k) noexcept
    {
        return rows.data() + static_cast<std::size_t>(k) * stride;
    }

    void side(double* mix, std::vector<double>& channels, std::vector<double>& gainRows,
              double ChannelControllers::Stretch::*held, bool gainsMove, bool first,
              bool last) noexcept
    {
        std::array<const double*, size> channel{};
        std::array<const double*, size> gainRow{};
        std::array<double, size> gain{};
        for (int k = 0; k < count; ++k)
        {
            const auto i = static_cast<std::size_t>(k);
            channel[i] = row(channels, k);
            gainRow[i] = row(gainRows, k);
            gain[i] = stretches[i].*held;
        }
        for (int i = 0; i < frames; ++i)
        {
            double sum = first ? 0.0 : mix[i];
            if (gainsMove)
                for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k)
                    sum += gainRow[k][i] * channel[k][i];
            else
                for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k)
                    sum += gain[k] * channel[k][i];
            mix[i] = last ? std::clamp(sum, -1.0, 1.0) : sum;
        }
    }

    ControlledScratch& scratch;
    std::size_t stride;
    int frames;
    std::array<ChannelControllers::Stretch, size> stretches{};
    int count = 0;
};

} // namespace

int renderControlled(Sampler& sampler, ChannelControllers& controllers, const double* vibrato,
                     const double* vibratoSine, ControlledScratch& scratch, double* left,
                     double* right, int frames) noexcept
{
    frames = std::min(frames, scratch.frames());
    if (frames <= 0)
        return 0;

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

    ChannelGroup group(scratch, frames);
    bool mixed = false;
    int rendered = 0;
    // First the voices of no channel (the preview), as they are.
    const int from = grouped.any(0) ? -1 : 0;
    for (int k = from; k < soundingCount; ++k)
    {
        const int channel = k < 0 ? 0 : sounding[static_cast<std::size_t>(k)];
        ChannelControllers::Stretch stretch{vibrato, false, 1.0, 1.0};
        if (channel > 0)
        {
            stretch = controllers.renderGains(channel, group.gainLeft(), group.gainRight(), frames);
            stretch.pitch = factors[static_cast<std::size_t>(k)];
        }
        double* const channelLeft = group.left();
        double* const channelRight = group.right();
        std::fill_n(channelLeft, frames, 0.0);
        std::fill_n(channelRight, frames, 0.0);
        for (int v = grouped.first(channel); v < grouped.last(channel); ++v)
            rendered = std::max(
                rendered, sampler.renderVoice(sampler.voices[static_cast<std::size_t>(
                                                  grouped.voices[static_cast<std::size_t>(v)])],
                                              stretch.pitch, channelLeft, channelRight, frames));
        group.add(stretch);
        if (group.full() || k + 1 == soundingCount)
        {
            group.mixInto(left, right, !mixed, k + 1 == soundingCount);
            mixed = true;
        }
    }
    if (!mixed)
    {
        std::fill_n(left, frames, 0.0);
        std::fill_n(right, frames, 0.0);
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
