#include "write/Loops.h"

#include <algorithm>
#include <cmath>

namespace nusk::import
{

namespace
{

// The slot's loop in frames of the played part, or why it cannot be kept.
struct PartLoop
{
    bool any = false;
    juce::int64 start = 0;
    juce::int64 end = 0;
    juce::String leftOut;
};

PartLoop loopInPart(const SlotNoteOff& noteOff, const PlayedPart& part, juce::int64 read,
                    const juce::String& cutReason)
{
    PartLoop loop;
    if (noteOff.loopMode == nusk::LoopMode::none)
        return loop;
    loop.any = true;
    loop.start = noteOff.loopStart - part.first;
    loop.end = noteOff.loopEnd - part.first;
    if (noteOff.loopEnd <= noteOff.loopStart)
        loop.leftOut = "loops that end before they start";
    else if (part.reversed)
        loop.leftOut = "loops of recordings played in reverse";
    else if (loop.start < 0)
        loop.leftOut = "loops starting before the region's offset";
    else if (loop.end > part.playable)
        loop.leftOut = "loops past the written recording's end";
    else if (loop.end > read)
        loop.leftOut = cutReason;
    return loop;
}

void applyEnvelope(juce::AudioBuffer<float>& audio, const Envelope& envelope, double rate)
{
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto gain = static_cast<float>(envelope.gainAt(static_cast<double>(i) / rate));
        for (int c = 0; c < audio.getNumChannels(); ++c)
            audio.getWritePointer(c)[i] *= gain;
    }
}

void keepLoop(WrittenNoteOff& out, nusk::LoopMode mode, juce::int64 start, juce::int64 end)
{
    out.loopMode = mode;
    out.loopStart = start;
    out.loopEnd = end;
}

// The loop played out `passes` times and more: each crossing blends the loop's last frames into
// those before its start, as the engine does. With `keepLast`, the last pass runs on into what
// follows the loop, unblended, so the recording ends as the source does after its loop.
juce::AudioBuffer<float> unroll(const juce::AudioBuffer<float>& played, const PartLoop& loop,
                                juce::int64 passes, bool keepLast, int frames, double rate)
{
    const auto period = loop.end - loop.start;
    const auto crossfade =
        nusk::makeSlotRelease(0.0f, nusk::LoopMode::continuous, static_cast<int32_t>(loop.start),
                              static_cast<int32_t>(loop.end), rate)
            .crossfade;
    const auto blendStart = loop.end - crossfade;
    juce::AudioBuffer<float> out(played.getNumChannels(), frames);
    juce::int64 p = 0, pass = 0;
    for (int n = 0; n < frames; ++n)
    {
        const bool last = keepLast && pass >= passes;
        const auto at = static_cast<int>(p);
        for (int c = 0; c < played.getNumChannels(); ++c)
        {
            const auto* x = played.getReadPointer(c);
            auto frame = x[at];
            if (!last && crossfade > 0 && p >= blendStart && p < loop.end)
            {
                const auto w = static_cast<float>(static_cast<double>(p - blendStart) / crossfade);
                frame += w * (x[at - period] - frame);
            }
            out.getWritePointer(c)[n] = frame;
        }
        if (++p == loop.end && !last)
        {
            p = loop.start;
            ++pass;
        }
    }
    return out;
}

// Where the written recording's frames come from: the played part as it is, or its loop played
// out until the envelope has settled.
struct Layout
{
    PartLoop loop;
    bool usable = false; // the loop can be kept as far as the source goes
    bool dies = false;   // the envelope falls to silence
    bool unrolled = false;
    juce::int64 passes = 0; // of the loop before the pass that is kept
    juce::int64 wanted = 0; // frames, before any limit
};

Layout layOut(const SlotNoteOff& noteOff, const PlayedPart& part, juce::int64 read,
              const juce::String& cutReason)
{
    Layout layout;
    layout.loop = loopInPart(noteOff, part, read, cutReason);
    layout.usable = layout.loop.any && layout.loop.leftOut.isEmpty();
    layout.wanted = part.playable;
    const auto& envelope = noteOff.envelope;
    if (envelope.flat())
        return layout;
    layout.dies = envelope.sustain <= 0;
    const auto settled = std::max<juce::int64>(
        1, static_cast<juce::int64>(std::ceil(envelope.settledSeconds() * part.sampleRate)));
    const auto& loop = layout.loop;
    if (!layout.usable || settled <= loop.start)
    {
        // The loop, if any, starts where the level already holds still.
        if (layout.dies)
            layout.wanted = std::min(part.playable, settled);
        return layout;
    }
    layout.unrolled = true;
    const auto period = loop.end - loop.start;
    layout.passes = (settled - loop.start + period - 1) / period;
    const auto keptStart = loop.start + layout.passes * period;
    layout.wanted = layout.dies ? settled : keptStart + period + (part.playable - loop.end);
    return layout;
}

} // namespace

juce::int64 shapedFrames(const SlotNoteOff& noteOff, const PlayedPart& part)
{
    return layOut(noteOff, part, part.playable, {}).wanted;
}

ShapedRecording shapeRecording(juce::AudioBuffer<float> played, const SlotNoteOff& noteOff,
                               const PlayedPart& part, juce::int64 limit,
                               const juce::String& cutReason)
{
    const auto read = static_cast<juce::int64>(played.getNumSamples());
    const auto layout = layOut(noteOff, part, read, cutReason);
    const auto& loop = layout.loop;
    const auto& envelope = noteOff.envelope;
    ShapedRecording shaped;
    shaped.wantedFrames = layout.wanted;
    auto& out = shaped.noteOff;
    out.followsNote = noteOff.followsNote;
    out.release = noteOff.release;
    out.loopLeftOut = loop.leftOut;
    out.envelopeWritten = !envelope.flat();
    out.unrolled = layout.unrolled;
    const auto rate = part.sampleRate;
    if (!layout.unrolled)
    {
        if (read > layout.wanted)
            played.setSize(played.getNumChannels(), static_cast<int>(layout.wanted), true);
        if (out.envelopeWritten)
            applyEnvelope(played, envelope, rate);
        shaped.audio = std::move(played);
        if (layout.usable && !layout.dies)
            keepLoop(out, noteOff.loopMode, loop.start, loop.end);
        else if (layout.usable)
            out.loopLeftOut = "loops after the envelope has died away";
        return shaped;
    }

    // The level still moves inside the loop: the loop is played out until the envelope settles.
    const auto frames = static_cast<int>(std::min(layout.wanted, limit));
    shaped.audio = unroll(played, loop, layout.passes, !layout.dies, frames, rate);
    applyEnvelope(shaped.audio, envelope, rate);
    const auto period = loop.end - loop.start;
    const auto keptStart = loop.start + layout.passes * period;
    if (layout.wanted > limit)
        out.loopLeftOut = cutReason;
    else if (!layout.dies)
        keepLoop(out, noteOff.loopMode, keptStart, keptStart + period);
    return shaped;
}

} // namespace nusk::import
