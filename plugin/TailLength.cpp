#include "TailLength.h"

#include "NormaliseEffects.h"
#include "Plugin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vorrel
{

namespace
{

// Truncated towards zero as the notes are stored; a value that is not a number counts as 0.
int truncatedNote(float value)
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::clamp(value, -1.0e9f, 1.0e9f));
}

int roundedChoice(float value)
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::clamp(std::nearbyint(static_cast<double>(value)), -1.0, 1.0e6));
}

double duration(const std::shared_ptr<const nusk::Sample>& sample)
{
    return sample != nullptr ? static_cast<double>(sample->frameCount()) / sample->sampleRate : 0.0;
}

double selectedSampleShare(const Processor& processor, int slot)
{
    const double d = slot < nusk::maxSlots
                         ? duration(processor.sampler.samples[static_cast<std::size_t>(slot)])
                         : 0.0;
    const float release = processor.effectValues[nusk::effect::release]->load();
    // A NaN release counts as the shortest release.
    const double shortest =
        std::isnan(release) ? 0.005 : std::max(static_cast<double>(release), 0.005);
    return std::min(d, shortest);
}

// How long a looped slot's voice sounds after its note-off: its fade, the longer of the slot's
// release and the window's (not below the shortest release).
double loopedReleaseSeconds(const Processor& processor, const nusk::SlotRelease& slotRelease)
{
    const float release = processor.effectValues[nusk::effect::release]->load();
    const float window = std::isnan(release) ? nusk::shortestReleaseSeconds
                                             : std::max(release, nusk::shortestReleaseSeconds);
    return static_cast<double>(std::max(window, slotRelease.seconds));
}

// The longest a slot of the library plays: the longest of its recordings struck on its lowest
// key (the note parameter moves keys and roots together, which leaves that unchanged), or a looped
// one's release.
double libraryShare(const Processor& processor, int slot)
{
    const auto& library = *processor.sampler.library;
    const auto index = static_cast<std::size_t>(slot);
    const float pitch = processor.sampleValues[index].pitch->load();
    double longest = library.longestSeconds[index] * std::exp2(static_cast<double>(pitch) / -12.0);
    if (library.loops[index])
    {
        nusk::SlotRelease longestRelease;
        longestRelease.seconds = library.longestLoopRelease[index];
        longest = std::max(longest, loopedReleaseSeconds(processor, longestRelease));
    }
    return longest;
}

// The longest a mapped slot plays: struck on its lowest key, it is transposed furthest down.
double keyMapShare(const Processor& processor)
{
    const auto& sampler = processor.sampler;
    const auto loaded = [&](int slot) { return sampler.hasRecording(slot); };
    const auto noteOf = [&](int slot)
    { return truncatedNote(processor.sampleValues[static_cast<std::size_t>(slot)].note->load()); };

    double longest = 0.0;
    for (int i = 0; i < sampler.mappedSampleCount; ++i)
    {
        if (!loaded(i))
            continue;
        if (sampler.holdsLibrary(i))
        {
            longest = std::max(longest, libraryShare(processor, i));
            continue;
        }
        const int ni = noteOf(i);
        int lowestKey = ni;
        if (sampler.keyboardPlayback)
        {
            // A keyboard slot answers from halfway above the next lower root.
            lowestKey = 0;
            for (int j = 0; j < sampler.mappedSampleCount; ++j)
            {
                // The library's slots take no part in the slots' nearest-root rule.
                if (j == i || !loaded(j) || sampler.holdsLibrary(j))
                    continue;
                const int nj = noteOf(j);
                if (nj < ni)
                    lowestKey = std::max(lowestKey, (nj + ni + 1) / 2);
            }
        }
        // A looped slot has no end of its own: it sounds on until its note's release fade ends,
        // which the note-off or the pedal's lift starts.
        const auto& slotRelease = sampler.slotReleases[static_cast<std::size_t>(i)];
        if (slotRelease.loops())
        {
            longest = std::max(longest, loopedReleaseSeconds(processor, slotRelease));
            continue;
        }
        const float pitch = processor.sampleValues[static_cast<std::size_t>(i)].pitch->load();
        float x = static_cast<float>(lowestKey) + pitch;
        x -= static_cast<float>(ni);
        longest = std::max(longest, std::exp2(static_cast<double>(x) / -12.0) *
                                        duration(sampler.samples[static_cast<std::size_t>(i)]));
    }
    return longest;
}

double effectsShare(const Processor& processor)
{
    nusk::EffectValues raw;
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = processor.effectValues[i]->load();
    const auto v = nusk::normaliseEffects(raw);

    double ringing = v[nusk::effect::space] > 0.0f ? 3.5 : 0.0; // the reverb's fixed tail
    if (v[nusk::effect::echo] > 0.0f)
    {
        // Repeats until the echo is 80 dB down, plus the first one.
        const double feedback = v[nusk::effect::feedback];
        const double repeats =
            feedback == 0.0 ? 1.0 : std::ceil(std::log(0.0001) / std::log(feedback)) + 1.0;
        ringing += (1.13 * static_cast<double>(v[nusk::effect::time]) +
                    nusk::Effects::rightEchoOffsetSeconds) *
                   repeats;
    }
    return ringing;
}

} // namespace

double tailLengthSeconds(const Processor& processor)
{
    const int choice = roundedChoice(processor.sampleChoice->load());
    double samplerShare =
        choice >= 1 ? selectedSampleShare(processor, choice - 1) : keyMapShare(processor);
    // A wheel all the way down slows the key map's voices by the instrument's range, and they
    // play longer by as much; a key-tracked voice keeps its length at any pitch.
    const auto& keys = processor.controllers.keys;
    if (choice < 1 && keys.pitchBend)
        samplerShare *= std::exp2(static_cast<double>(keys.bendDown) / 12.0);
    return samplerShare + effectsShare(processor);
}

double longestReportableTail(double sampleRate)
{
    // The VST3 client rounds seconds × rate into a signed 32-bit frame count.
    return static_cast<double>(std::numeric_limits<std::int32_t>::max() - 1) / sampleRate;
}

} // namespace vorrel
