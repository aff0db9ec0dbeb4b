#include "voices/Sampler.h"

#include <algorithm>
#include <cmath>

namespace nusk
{

namespace
{

std::size_t at(int64_t index)
{
    return static_cast<std::size_t>(index);
}

bool startsNow(Trigger trigger, bool atRelease, bool othersDown)
{
    switch (trigger)
    {
    case Trigger::attack:
        return !atRelease;
    case Trigger::release:
        return atRelease;
    case Trigger::first:
        return !atRelease && !othersDown;
    case Trigger::legato:
        return !atRelease && othersDown;
    }
    return false;
}

bool validChannel(int channel)
{
    return channel >= 0 && channel < 17;
}

} // namespace

void Sampler::setLibrary(std::shared_ptr<const Library> loaded)
{
    library = std::move(loaded);
    libraryTurns.assign(library != nullptr ? library->setSizes.size() : 0, 0);
}

void Sampler::playMappedNote(int note, int midiVelocity, float velocity, int channel)
{
    uint64_t strike = 0;
    playMappedSlots(note, midiVelocity, velocity, channel, strike);
    if (library == nullptr)
        return;
    playLibraryRecordings(note, midiVelocity, channel, false, 0.0, strike);
    if (validChannel(channel) && note >= 0 && note < keyCount)
        heldKeys[at(channel)][at(note)] = {clock, std::clamp(midiVelocity, 1, 127), true, false};
}

void Sampler::playLibraryRecordings(int note, int midiVelocity, int channel, bool atRelease,
                                    double heldSeconds, uint64_t& strike)
{
    const int velocity = std::clamp(midiVelocity, 1, 127);
    bool othersDown = false;
    if (!atRelease && library->hasNoteState && validChannel(channel))
        for (int key = 0; key < keyCount; ++key)
            othersDown = othersDown || (key != note && heldKeys[at(channel)][at(key)].down);

    const int32_t mapped = std::min({sampleCount, mappedSampleCount, maxSlots});
    for (int32_t slot = 0; slot < mapped; ++slot)
    {
        if (!library->holds[at(slot)] || !hasRecording(slot))
            continue;
        // Moving the slot's note by d moves its whole mapping: key k + d sounds what k did.
        const int32_t key = note - (settings[at(slot)].note - library->writtenNote[at(slot)]);
        if (key < 0 || key >= keyCount)
            continue;
        const auto [first, last] = library->onKey(slot, key);
        const auto answers = [&](const LibraryRecording& r)
        { return startsNow(r.trigger, atRelease, othersDown) && r.velocity.holds(velocity); };

        for (const int32_t* id = first; id != last; ++id)
        {
            const LibraryRecording& r = library->recordings[at(*id)];
            if (!answers(r))
                continue;
            if (r.set >= 0 && r.rank != libraryTurns[at(r.set)] % library->setSizes[at(r.set)])
                continue;
            const int index = startRecording(*id, key, velocity, atRelease, heldSeconds);
            if (index < 0 || r.trigger == Trigger::release || !r.release.follows())
                continue;
            Voice& voice = voices[at(index)];
            strike = strike == 0 ? voice.serial : strike;
            voice.strike = strike;
            voice.heldNote = note;
            voice.channel = channel;
            voice.loops = r.release.loops();
        }
        // Each set that answered moves on once; its first-ranked member stands for it, as every
        // member shares its keys, velocities and trigger.
        for (const int32_t* id = first; id != last; ++id)
        {
            const LibraryRecording& r = library->recordings[at(*id)];
            if (r.set >= 0 && r.rank == 0 && answers(r))
                libraryTurns[at(r.set)] =
                    (libraryTurns[at(r.set)] + 1) % library->setSizes[at(r.set)];
        }
    }
}

int Sampler::startRecording(int32_t id, int32_t key, int midiVelocity, bool atRelease,
                            double heldSeconds)
{
    const LibraryRecording& r = library->recordings[at(id)];
    const int index = playSample(r.slot, 1.0f, 0, -1, 0);
    if (index < 0)
        return index;
    Voice& voice = voices[at(index)];
    voice.recording = id;
    // The slot's rate table is its selected recording's: this one's own rate is folded in here.
    const double semitones = static_cast<double>(key - r.root) + r.tune;
    voice.ratio =
        std::pow(2.0, semitones / 12.0) * r.sample->sampleRate / samples[at(r.slot)]->sampleRate;
    float level = r.velocityGain[at(midiVelocity)] * r.gain;
    if (atRelease && r.releaseDecay > 0)
        level *= static_cast<float>(std::pow(10.0, -r.releaseDecay * heldSeconds / 20.0));
    voice.velocity = level;
    voice.decibelRelease = r.releaseShape == ReleaseShape::decibels;
    return index;
}

int Sampler::playSelected(int slot, int midiVelocity, float velocity, int note, int channel)
{
    const int index = playSample(slot, velocity, note - selectedRoot(slot), note, channel);
    if (index < 0 || !holdsLibrary(slot) || library->selected[at(slot)] < 0)
        return index;
    const LibraryRecording& r = library->recordings[at(library->selected[at(slot)])];
    Voice& voice = voices[at(index)];
    voice.velocity = r.velocityGain[at(std::clamp(midiVelocity, 1, 127))] * r.gain;
    // Both ratios move together, so a glide from or to this voice keeps its course.
    const double tuning = std::pow(2.0, r.tune / 12.0);
    voice.ratio *= tuning;
    voice.currentRatio *= tuning;
    return index;
}

void Sampler::releaseKey(int note, int channel)
{
    if (!validChannel(channel) || note < 0 || note >= keyCount)
        return;
    HeldKey& key = heldKeys[at(channel)][at(note)];
    const bool pedalHolds = answersPedal && pedalDown[at(channel)];
    if (key.down)
    {
        key.down = false;
        if (pedalHolds)
        {
            key.releasePending = true;
            return;
        }
    }
    else if (!key.releasePending || pedalHolds)
        return;
    key.releasePending = false;
    const double held = static_cast<double>(clock - key.since) / sampleRate;
    uint64_t strike = 0;
    playLibraryRecordings(note, key.velocity, channel, true, held, strike);
}

} // namespace nusk
