#include "InstrumentRules.h"

#include "HeldFrames.h"

#include <cmath>
#include <limits>

namespace vorrel
{

Acceptance acceptRecording(double sampleRate, std::int64_t frames, int channels,
                           std::int64_t budgetUsed, std::int64_t cost)
{
    // Written so that a NaN rate fails the first test.
    if (!(sampleRate <= 192000.0))
        return Acceptance::rateTooHigh;
    if (frames <= 0)
        return Acceptance::empty;
    if (!(sampleRate >= 8000.0))
        return Acceptance::rateTooLow;
    if (channels != 1 && channels != 2)
        return Acceptance::unsupportedChannels;
    if (static_cast<double>(frames) > nusk::longestRecordingSeconds * sampleRate)
        return Acceptance::tooLong;
    if ((cost < 0 ? bytesPerFrame * frames : cost) > sampleBudgetBytes - budgetUsed)
        return Acceptance::overBudget;
    return Acceptance::accepted;
}

std::int64_t ownResolutionBytes(const juce::AudioFormatReader& reader)
{
    const std::int64_t perChannel =
        reader.usesFloatingPointData || reader.bitsPerSample > 16 ? 4 : 2;
    return perChannel * (reader.numChannels == 1 ? 1 : 2) * reader.lengthInSamples;
}

int slotCount(const juce::var& instrument)
{
    const auto* entries = instrument["samples"].getArray();
    return entries == nullptr ? 0 : juce::jmin(entries->size(), nusk::maxSlots);
}

bool isPlainInteger(const juce::var& value)
{
    return value.isInt();
}

juce::File sampleFile(const juce::File& resources, int slot)
{
    return resources.getChildFile("samples").getChildFile(juce::String(slot).paddedLeft('0', 3) +
                                                          ".wav");
}

bool isKeyboardInstrument(const juce::var& instrument)
{
    return instrument["playback"].toString() == "keyboard";
}

int mappedSlotCount(const juce::var& instrument, int slots)
{
    const auto mapped = instrument.getProperty("mappedSampleCount", slots);
    if (isPlainInteger(mapped) && static_cast<int>(mapped) >= 1 &&
        static_cast<int>(mapped) <= slots)
        return static_cast<int>(mapped);
    return slots;
}

namespace
{

bool isVelocity(const juce::var& value)
{
    return isPlainInteger(value) && static_cast<int>(value) >= 1 && static_cast<int>(value) <= 127;
}

bool isNumber(const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

void readRelease(const juce::DynamicObject& properties, EntryKeys& keys)
{
    if (properties.hasProperty("release"))
    {
        const auto seconds = properties.getProperty("release");
        const double value = isNumber(seconds) ? static_cast<double>(seconds) : -1.0;
        if (std::isfinite(value) && value >= 0.0 && value <= 1.0e6)
            keys.release = static_cast<float>(value);
        else
            keys.ignored.add("release");
    }

    if (properties.hasProperty("loop"))
    {
        const auto loop = properties.getProperty("loop");
        const auto* pair = loop.getArray();
        const bool wholeFrames =
            pair != nullptr && pair->size() == 2 &&
            (pair->getReference(0).isInt() || pair->getReference(0).isInt64()) &&
            (pair->getReference(1).isInt() || pair->getReference(1).isInt64());
        const auto start = wholeFrames ? static_cast<juce::int64>(pair->getReference(0)) : -1;
        const auto end = wholeFrames ? static_cast<juce::int64>(pair->getReference(1)) : -1;
        if (wholeFrames && start >= 0 && start < end && end <= std::numeric_limits<int>::max())
        {
            keys.hasLoop = true;
            keys.loopStart = start;
            keys.loopEnd = end;
        }
        else
            keys.ignored.add("loop");
    }

    if (properties.hasProperty("loopMode"))
    {
        const auto mode = properties.getProperty("loopMode");
        if (mode.isString() && (mode.toString() == "sustain" || mode.toString() == "continuous"))
        {
            keys.hasLoopMode = true;
            keys.loopMode =
                mode.toString() == "sustain" ? nusk::LoopMode::sustain : nusk::LoopMode::continuous;
        }
        else
            keys.ignored.add("loopMode");
    }
}

} // namespace

EntryKeys readEntryKeys(const juce::var& entry)
{
    EntryKeys keys;
    const auto* properties = entry.getDynamicObject();
    if (properties == nullptr)
        return keys;

    if (properties->hasProperty("velocity"))
    {
        const auto range = properties->getProperty("velocity");
        const auto* pair = range.getArray();
        if (pair != nullptr && pair->size() == 2 && isVelocity(pair->getReference(0)) &&
            isVelocity(pair->getReference(1)) &&
            static_cast<int>(pair->getReference(0)) <= static_cast<int>(pair->getReference(1)))
        {
            keys.velocity = {static_cast<int>(pair->getReference(0)),
                             static_cast<int>(pair->getReference(1))};
            keys.hasVelocity = true;
        }
        else
            keys.ignored.add("velocity");
    }

    if (properties->hasProperty("roundRobin"))
    {
        const auto place = properties->getProperty("roundRobin");
        if (isPlainInteger(place) && static_cast<int>(place) >= 1)
            keys.roundRobin = static_cast<int>(place);
        else
            keys.ignored.add("roundRobin");
    }
    readRelease(*properties, keys);
    return keys;
}

bool loopFits(const EntryKeys& keys, std::int64_t frames)
{
    return keys.hasLoop && keys.loopEnd <= frames;
}

nusk::SlotRelease slotRelease(const EntryKeys& keys, const nusk::Sample& recording)
{
    const std::int64_t frames = recording.frameCount();
    const bool loops = keys.release >= 0 && loopFits(keys, frames);
    return nusk::makeSlotRelease(keys.release, loops ? keys.loopMode : nusk::LoopMode::none,
                                 static_cast<std::int32_t>(keys.loopStart),
                                 static_cast<std::int32_t>(keys.loopEnd), recording.sampleRate);
}

SlotLoad decodeRecording(juce::AudioFormatManager& formats, const juce::File& file,
                         std::int64_t budgetUsed, nusk::Sample& sample,
                         const HeldCounting& counting, const EntryKeys* keys, bool analysed)
{
    SlotLoad load;
    load.budgetUsed = budgetUsed;
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
    {
        load.outcome =
            file.existsAsFile() ? SlotLoad::Outcome::undecodable : SlotLoad::Outcome::missing;
        return load;
    }

    load.sampleRate = reader->sampleRate;
    load.frames = reader->lengthInSamples;
    load.channels = static_cast<int>(reader->numChannels);
    const EntryKeys noKeys;
    const auto& entry = keys != nullptr ? *keys : noKeys;
    const bool loops = entry.release >= 0 && loopFits(entry, load.frames);
    const bool streamed = counting.streams && load.frames > headFrames && !loops;
    const auto held = ownResolutionBytes(*reader);
    load.cost = !counting.countsHeld ? bytesPerFrame * load.frames
                : streamed           ? held / load.frames * headFrames
                                     : held;
    load.acceptance =
        acceptRecording(load.sampleRate, load.frames, load.channels, budgetUsed, load.cost);
    if (load.acceptance != Acceptance::accepted)
    {
        load.outcome = SlotLoad::Outcome::rejected;
        return load;
    }

    sample.sampleRate = load.sampleRate;
    if (streamed && counting.headOnly)
    {
        // The head alone; the stream number is given once the plan has counted every stream. A
        // recording that the selected sample's grains read through its analysis is analysed from
        // the file a block at a time, so that it is never held whole.
        const auto headValues = readHeldFrames(*reader, headFrames, sample);
        load.nonFiniteValues =
            analysed ? analyseFileFrames(*reader, static_cast<int>(load.frames), sample)
                     : headValues;
        sample.streamedFrames = static_cast<std::int32_t>(load.frames);
        sample.stream = 0;
        load.outcome = SlotLoad::Outcome::loaded;
        return load;
    }
    // Held at the file's own resolution.
    load.nonFiniteValues = readHeldFrames(*reader, static_cast<int>(load.frames), sample);
    sample.analyse();
    load.outcome = SlotLoad::Outcome::loaded;
    return load;
}

LoadReport loadRecordings(const juce::File& resources, int slots, Recordings& samples,
                          const std::array<bool, nusk::maxSlots>& skipped,
                          const HeldCounting& counting,
                          const std::array<EntryKeys, nusk::maxSlots>* keys)
{
    LoadReport report;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::int64_t budgetUsed = 0;
    for (int slot = 0; slot < juce::jmin(slots, nusk::maxSlots); ++slot)
    {
        const auto index = static_cast<std::size_t>(slot);
        if (skipped[index])
            continue;
        auto& load = report[index];
        load = decodeRecording(formats, sampleFile(resources, slot), budgetUsed, samples[index],
                               counting, keys != nullptr ? &(*keys)[index] : nullptr);
        if (load.outcome == SlotLoad::Outcome::loaded)
            budgetUsed += load.cost;
    }
    return report;
}

} // namespace vorrel
