#include "ControlledRender.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// One side of a group's channels: each one's frames and its gains, a row of them or one held.
struct Rows
{
    std::array<const double*, ControlledScratch::groupChannels> channel;
    std::array<const double*, ControlledScratch::groupChannels> gain;
    std::array<double, ControlledScratch::groupChannels> held;
};

// Two frames side by side: each lane takes the same operations in the same order as one frame
// alone, so the sums keep their bits.
using FramePair = double __attribute__((vector_size(16)));

FramePair loadPair(const double* at) noexcept
{
    FramePair pair;
    std::memcpy(&pair, at, sizeof pair);
    return pair;
}

// std::clamp(x, -1.0, 1.0) in both lanes: each of its two comparisons keeps a lane's value unless
// it lies beyond the bound, and so do maxpd and minpd with the bound first (they return their
// second operand unless the first is greater, or less): NaN and -0 come out as from the scalar.
FramePair clampPair(FramePair pair) noexcept
{
    const FramePair low{-1.0, -1.0};
    const FramePair high{1.0, 1.0};
#if defined(__SSE2__)
    return _mm_min_pd(high, _mm_max_pd(low, pair));
#else
    pair = pair < low ? low : pair;
    return high < pair ? high : pair;
#endif
}

// Adds N channels at their gains into the mix, in order; `first` starts from silence instead of
// the mix, `last` clamps what it stores.
template <std::size_t N, bool gainRows>
void addInto(double* mix, const Rows& rows, bool first, bool last, int frames) noexcept
{
    // Locals: the stores to the mix cannot then make the rows be read again every frame.
    const auto channel = rows.channel;
    const auto gains = rows.gain;
    const auto held = rows.held;
    int i = 0;
    for (; i + 2 <= frames; i += 2)
    {
        FramePair sum = first ? FramePair{0.0, 0.0} : loadPair(mix + i);
        for (std::size_t k = 0; k < N; ++k)
        {
            const FramePair gain = gainRows ? loadPair(gains[k] + i) : FramePair{held[k], held[k]};
            sum += gain * loadPair(channel[k] + i);
        }
        if (last)
            sum = clampPair(sum);
        std::memcpy(mix + i, &sum, sizeof sum);
    }
    for (; i < frames; ++i)
    {
        double sum = first ? 0.0 : mix[i];
        for (std::size_t k = 0; k < N; ++k)
            sum += (gainRows ? rows.gain[k][i] : rows.held[k]) * rows.channel[k][i];
        mix[i] = last ? std::clamp(sum, -1.0, 1.0) : sum;
    }
}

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
        Rows rows{};
        for (int k = 0; k < count; ++k)
        {
            const auto i = static_cast<std::size_t>(k);
            rows.channel[i] = row(channels, k);
            rows.gain[i] = row(gainRows, k);
            rows.held[i] = stretches[i].*held;
        }
        switch (count * 2 + (gainsMove ? 1 : 0))
        {
        case 2:
            addInto<1, false>(mix, rows, first, last, frames);
            break;
        case 3:
            addInto<1, true>(mix, rows, first, last, frames);
            break;
        case 4:
            addInto<2, false>(mix, rows, first, last, frames);
            break;
        case 5:
            addInto<2, true>(mix, rows, first, last, frames);
            break;
        case 6:
            addInto<3, false>(mix, rows, first, last, frames);
            break;
        case 7:
            addInto<3, true>(mix, rows, first, last, frames);
            break;
        case 8:
            addInto<4, false>(mix, rows, first, last, frames);
            break;
        default:
            addInto<4, true>(mix, rows, first, last, frames);
            break;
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
    // The sampler's clock, which times how long keys are held, moves as in its own render.
    sampler.passTime(frames);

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
    controllers.skipAll(frames);
}

} // namespace nusk
