#include "write/Writer.h"

#include "library/Recording.h"
#include "plan/Layers.h"
#include "plan/WholeLibrary.h"
#include "write/ControllerKeys.h"
#include "write/Filter.h"
#include "write/Pictures.h"
#include "write/Texts.h"

#include <BoundedJson.h>
#include <Check.h>
#include <InstrumentRules.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

namespace nusk::import
{

namespace
{

// A recording as its source holds it: either a decoder on a file or audio a reader rendered.
struct Source
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    const RenderedAudio* rendered = nullptr;
    double sampleRate = 0;
    int channels = 0;
    int bits = 16;
    juce::int64 first = 0;  // first frame that plays
    juce::int64 frames = 0; // frames that play, offset and end applied
    bool reversed = false;  // plays from its last frame to its first
};

Source openSource(juce::AudioFormatManager& formats, const Region& region)
{
    Source source;
    juce::int64 length = 0;
    if (region.rendered != nullptr)
    {
        source.rendered = region.rendered.get();
        source.sampleRate = region.rendered->sampleRate;
        source.channels = region.rendered->audio.getNumChannels();
        source.bits = region.rendered->bitsPerSample;
        length = region.rendered->audio.getNumSamples();
    }
    else
    {
        if (!region.file.existsAsFile())
            throw SourceError(region.place,
                              "sample \"" + region.file.getFullPathName() + "\" not found");
        source.reader = openRecording(formats, region.file);
        if (source.reader == nullptr)
            throw SourceError(region.place, "sample \"" + region.file.getFullPathName() +
                                                "\" is not a WAV, FLAC, Ogg Vorbis or AIFF "
                                                "recording that can be decoded");
        source.sampleRate = source.reader->sampleRate;
        source.channels = static_cast<int>(source.reader->numChannels);
        source.bits = source.reader->usesFloatingPointData
                          ? 32
                          : static_cast<int>(source.reader->bitsPerSample);
        length = source.reader->lengthInSamples;
    }
    const auto where =
        region.file != juce::File() ? "\"" + region.file.getFileName() + "\"" : "the rendered note";
    if (!(source.sampleRate >= 8000.0 && source.sampleRate <= 192000.0))
        throw SourceError(region.place, "sample " + where + " runs at " +
                                            juce::String(source.sampleRate, 0) +
                                            " Hz; the plug-in plays 8 to 192 kHz");
    if (source.channels < 1)
        throw SourceError(region.place, "sample " + where + " has no channel");

    source.reversed = region.reversed;
    source.first = juce::jlimit<juce::int64>(0, length, region.offset);
    const auto end = region.end >= 0 ? std::min(length, region.end + 1) : length;
    source.frames = end - source.first;
    if (source.frames <= 0)
        throw SourceError(region.place, "sample " + where + " has nothing to play (" +
                                            juce::String(length) + " frames, offset " +
                                            juce::String(region.offset) + ")");
    return source;
}

// The longest stretch, in seconds, that every recording (frames at a rate) may keep so that all of
// them fit the plug-in's memory budget together; 30 s when they fit as they are.
double budgetSeconds(const std::vector<std::pair<juce::int64, double>>& lengths)
{
    const auto bytesAt = [&lengths](double seconds)
    {
        double bytes = 0;
        for (const auto& [frames, rate] : lengths)
            bytes += static_cast<double>(vorrel::bytesPerFrame) *
                     std::min(static_cast<double>(frames), std::floor(seconds * rate));
        return bytes;
    };
    const auto budget = static_cast<double>(vorrel::sampleBudgetBytes);
    if (bytesAt(longestSeconds) <= budget)
        return longestSeconds;
    double low = 0, high = longestSeconds;
    for (int step = 0; step < 60; ++step)
    {
        const auto middle = 0.5 * (low + high);
        (bytesAt(middle) <= budget ? low : high) = middle;
    }
    return low;
}

juce::AudioBuffer<float> readAudio(const Source& source, int channels, int frames)
{
    juce::AudioBuffer<float> audio(channels, frames);
    audio.clear();
    // A reversed recording starts from its end, so a shortened one keeps its last frames.
    const auto first = source.reversed ? source.first + source.frames - frames : source.first;
    if (source.rendered != nullptr)
    {
        for (int c = 0; c < channels; ++c)
            audio.copyFrom(c, 0, source.rendered->audio, c, static_cast<int>(first), frames);
    }
    else
        source.reader->read(&audio, 0, frames, first, true, channels > 1);
    if (source.reversed)
        audio.reverse(0, frames);
    // Decoders hand on whatever the file holds; the plug-in would silence these values anyway.
    for (int c = 0; c < channels; ++c)
    {
        auto* data = audio.getWritePointer(c);
        for (int i = 0; i < frames; ++i)
            if (!std::isfinite(data[i]))
                data[i] = 0.0f;
    }
    return audio;
}

void fadeOut(juce::AudioBuffer<float>& audio, double sampleRate)
{
    const int frames = audio.getNumSamples();
    const int fade = std::min(frames, static_cast<int>(cutFadeSeconds * sampleRate));
    for (int i = 0; i < fade; ++i)
    {
        // A raised cosine from 1 to 0, reaching 0 on the last frame.
        const auto gain = static_cast<float>(
            0.5 + 0.5 * std::cos(juce::MathConstants<double>::pi * (i + 1) / fade));
        for (int c = 0; c < audio.getNumChannels(); ++c)
            audio.getWritePointer(c)[frames - fade + i] *= gain;
    }
}

void writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
              int bits)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        throw std::runtime_error(("cannot write " + file.getFullPathName()).toStdString());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(audio.getNumChannels()), bits, {}, 0));
    if (writer == nullptr)
        throw std::runtime_error(("cannot write " + file.getFullPathName()).toStdString());
    stream.release(); // the writer owns it now
    if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
        throw std::runtime_error(("cannot write " + file.getFullPathName()).toStdString());
}

void writeText(const juce::File& file, const juce::String& text)
{
    if (!file.replaceWithText(text, false, false, "\n"))
        throw std::runtime_error(("cannot write " + file.getFullPathName()).toStdString());
}

double rounded(double value, double step)
{
    return std::round(value / step) * step;
}

// Dynamics: a slot's velocity range where its root has layers, and its turn where it is one of a
// set. A slot without them is written as the engine played every slot before it had either.
void writeDynamics(juce::DynamicObject& entry, const PlannedSlot& slot)
{
    if (slot.velocityLow != 1 || slot.velocityHigh != 127)
        entry.setProperty("velocity", juce::Array<juce::var>{slot.velocityLow, slot.velocityHigh});
    if (slot.roundRobin > 0)
        entry.setProperty("roundRobin", slot.roundRobin);
}

// The note-off keys of a slot's entry: none for a one-shot, so it plays exactly as before.
void writeNoteOffKeys(juce::DynamicObject& entry, const WrittenNoteOff& noteOff)
{
    if (!noteOff.followsNote)
        return;
    entry.setProperty("release", rounded(noteOff.release, 0.001));
    if (noteOff.loopMode == nusk::LoopMode::none)
        return;
    entry.setProperty("loop", juce::Array<juce::var>{static_cast<juce::int64>(noteOff.loopStart),
                                                     static_cast<juce::int64>(noteOff.loopEnd)});
    entry.setProperty("loopMode",
                      noteOff.loopMode == nusk::LoopMode::sustain ? "sustain" : "continuous");
}

juce::var velocityCurveValue(const VelocityCurve& curve)
{
    switch (curve.kind)
    {
    case VelocityCurve::Kind::linear:
        return "linear";
    case VelocityCurve::Kind::squared:
        return "squared";
    case VelocityCurve::Kind::soundFont:
        return "soundfont";
    case VelocityCurve::Kind::tracked:
        break;
    }
    auto* object = new juce::DynamicObject();
    object->setProperty("track", rounded(curve.track, 0.01));
    // Only the source's own points: without them the manifest's curve is the squared one, as the
    // format's default is. Writing that curve out in full would cost 128 points a recording, and
    // thousands of recordings would take the manifest past what the plug-in reads.
    if (curve.points.empty())
        return juce::var(object);
    juce::Array<juce::var> points;
    for (const auto& [velocity, gain] : curve.points)
        points.add(juce::Array<juce::var>{velocity, rounded(gain, 1e-6)});
    object->setProperty("points", points);
    return juce::var(object);
}

const char* triggerName(Trigger trigger)
{
    switch (trigger)
    {
    case Trigger::release:
        return "release";
    case Trigger::first:
        return "first";
    case Trigger::legato:
        return "legato";
    case Trigger::attack:
        break;
    }
    return "attack";
}

// A slot's recordings, each with only the keys that differ from the defaults.
juce::var recordingEntries(const PlannedSlot& slot, const WrittenSlot& written)
{
    juce::Array<juce::var> entries;
    for (std::size_t r = 0; r < slot.recordings.size() && r < written.recordings.size(); ++r)
    {
        const auto& recording = slot.recordings[r];
        auto* entry = new juce::DynamicObject();
        entry->setProperty("file", recording.file);
        entry->setProperty("root", recording.root);
        entry->setProperty("keys", juce::Array<juce::var>{recording.loKey, recording.hiKey});
        if (recording.velocityLow != 1 || recording.velocityHigh != 127)
            entry->setProperty(
                "velocity", juce::Array<juce::var>{recording.velocityLow, recording.velocityHigh});
        if (recording.roundRobin > 0)
            entry->setProperty("roundRobin", recording.roundRobin);
        if (std::abs(recording.gainDb) > 1e-9)
            entry->setProperty("gain", rounded(recording.gainDb, 0.01));
        if (std::abs(recording.tuneCents) > 1e-9)
            entry->setProperty("tune", rounded(recording.tuneCents, 0.01));
        writeNoteOffKeys(*entry, written.recordings[r].noteOff);
        if (written.recordings[r].noteOff.followsNote && recording.region.releaseInDecibels)
            entry->setProperty("releaseShape", "decibels");
        entry->setProperty("velocityCurve", velocityCurveValue(recording.region.velocityCurve));
        if (recording.region.trigger != Trigger::attack)
            entry->setProperty("trigger", triggerName(recording.region.trigger));
        if (recording.region.trigger == Trigger::release && recording.region.releaseDecayDb > 0)
            entry->setProperty("releaseDecay", rounded(recording.region.releaseDecayDb, 0.001));
        entries.add(juce::var(entry));
    }
    return entries;
}

juce::var manifest(const Plan& plan, const std::vector<WrittenSlot>& written,
                   const WriteOptions& options)
{
    juce::Array<juce::var> samples;
    for (std::size_t index = 0; index < plan.slots.size(); ++index)
    {
        const auto& slot = plan.slots[index];
        auto* entry = new juce::DynamicObject();
        entry->setProperty("name", slot.name);
        entry->setProperty("note", slot.root);
        // The slot controls' own steps, so the written value is the one a control shows.
        entry->setProperty("gain", rounded(slot.gainDb, 0.1));
        entry->setProperty("pitch", rounded(slot.pitch, 0.01));
        if (slot.recordings.empty())
        {
            writeDynamics(*entry, slot);
            writeNoteOffKeys(*entry, written[index].noteOff);
        }
        else
            entry->setProperty("recordings", recordingEntries(slot, written[index]));
        samples.add(juce::var(entry));
    }
    auto* object = new juce::DynamicObject();
    object->setProperty("playback", plan.keyboard ? "keyboard" : "pads");
    object->setProperty("language", options.language);
    object->setProperty("version", "1.0");
    object->setProperty("mappedSampleCount", static_cast<int>(plan.slots.size()));
    object->setProperty("samples", samples);
    return juce::var(object);
}

juce::String notice(const Library& library, const Plan& plan, const WriteOptions& options)
{
    juce::String text;
    text << options.name << ": where its contents come from\n\n";
    text << "samples/000.wav to "
         << juce::String(static_cast<int>(plan.slots.size()) - 1).paddedLeft('0', 3)
         << ".wav: recordings of the " << library.format << " \"" << library.source.getFileName()
         << "\"";
    if (library.name.isNotEmpty())
        text << " (" << library.name << ")";
    text << ", imported";
    if (library.format == "SoundFont")
        text << " note by note as the preset plays them";
    text << ", shortened where needed.\n";
    if (library.author.isNotEmpty())
        text << "  Author: " << library.author << "\n";
    if (library.licence.isNotEmpty())
        text << "  Licence or copyright, as the source states it: " << library.licence << "\n";
    if (library.author.isEmpty() && library.licence.isEmpty())
        text << "  The source names no author or licence: check its terms before you share this "
                "instrument.\n";
    text << "\ninstrument.json, identity.json, copy.json, language-options.json, "
            "translation-notices.json, icon.png, studio.png and cover.png: written by the "
            "importer.\n";
    return text;
}

// Removes a folder on the way out unless told to keep it.
struct FolderGuard
{
    juce::File folder;
    bool keep = false;
    ~FolderGuard()
    {
        if (!keep)
            folder.deleteRecursively();
    }
};

// The target may be written: it is new or may be replaced, and its folder exists.
void checkTarget(const juce::File& target, const WriteOptions& options)
{
    if (target.exists() && !options.replace)
        throw std::runtime_error(
            (target.getFullPathName() + " already exists (--force replaces it)").toStdString());
    if (!target.getParentDirectory().createDirectory())
        throw std::runtime_error(
            ("cannot create " + target.getParentDirectory().getFullPathName()).toStdString());
}

PlayedPart partOf(const Source& source)
{
    return PlayedPart{source.first, source.frames, source.reversed, source.sampleRate};
}

// How long each recording may be: as long as its envelope and loop shape it, at most 30 s, and
// together within the plug-in's memory.
double keptSecondsFor(const Plan& plan, const std::vector<Source>& sources,
                      const std::vector<std::vector<Source>>& recordingSources)
{
    std::vector<std::pair<juce::int64, double>> lengths;
    const auto add = [&lengths](const SlotNoteOff& noteOff, const Source& source)
    {
        const auto wanted = shapedFrames(noteOff, partOf(source));
        lengths.emplace_back(std::min(wanted, static_cast<juce::int64>(
                                                  std::floor(longestSeconds * source.sampleRate))),
                             source.sampleRate);
    };
    for (std::size_t index = 0; index < sources.size(); ++index)
    {
        // A slot of many recordings: the loader holds those, not its selected file.
        if (plan.slots[index].recordings.empty())
            add(plan.slots[index].noteOff, sources[index]);
        for (std::size_t r = 0; r < recordingSources[index].size(); ++r)
            add(plan.slots[index].recordings[r].noteOff, recordingSources[index][r]);
    }
    return budgetSeconds(lengths);
}

// Frames the loader holds of every recording at full length (at most 30 s each).
double heldBytes(const Plan& plan, const std::vector<std::vector<Source>>& recordingSources)
{
    double bytes = 0;
    for (std::size_t index = 0; index < plan.slots.size(); ++index)
        for (std::size_t r = 0; r < recordingSources[index].size(); ++r)
        {
            const auto& source = recordingSources[index][r];
            const auto wanted =
                shapedFrames(plan.slots[index].recordings[r].noteOff, partOf(source));
            bytes += static_cast<double>(vorrel::bytesPerFrame) *
                     static_cast<double>(std::min(
                         wanted,
                         static_cast<juce::int64>(std::floor(longestSeconds * source.sampleRate))));
        }
    return bytes;
}

// A library beyond the memory budget first gives up its later round robins, on every key and
// layer alike, so every key and velocity keeps its own recording; what is still too long is
// then shortened evenly (keptSecondsFor).
void cutRoundRobinsToBudget(Plan& plan, std::vector<std::vector<Source>>& recordingSources,
                            Written& written)
{
    const auto budget = static_cast<double>(vorrel::sampleBudgetBytes);
    int highest = 0;
    for (const auto& slot : plan.slots)
        for (const auto& r : slot.recordings)
            highest = std::max(highest, r.roundRobin);
    while (highest > 1 && heldBytes(plan, recordingSources) > budget)
    {
        int cut = 0;
        for (std::size_t index = 0; index < plan.slots.size(); ++index)
        {
            auto& recordings = plan.slots[index].recordings;
            auto& sources = recordingSources[index];
            for (std::size_t r = recordings.size(); r-- > 0;)
                if (recordings[r].roundRobin == highest)
                {
                    recordings.erase(recordings.begin() + static_cast<std::ptrdiff_t>(r));
                    sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(r));
                    ++cut;
                }
        }
        written.leftBehind["round robins cut by the memory budget"] += cut;
        written.notes.add("the memory budget (256 MiB) cut round robin " + juce::String(highest) +
                          " on every key and layer (" + juce::String(cut) + " recordings)");
        --highest;
    }
}

// One slot's recording as it is written: its channels, shaped by its note-off, cut to
// `keptSeconds` with a fade. What it loses is counted in `written`.
juce::AudioBuffer<float> shapeOne(const Source& source, const Region& region,
                                  const SlotNoteOff& noteOff, const juce::String& where,
                                  double keptSeconds, Written& written, WrittenSlot& out)
{
    out.sampleRate = source.sampleRate;
    out.sourceChannels = source.channels;
    out.channels = std::min(source.channels, 2);
    // Deeper sources keep 24 bits; 16-bit ones are not padded.
    out.bitsPerSample = source.bits > 16 ? 24 : 16;
    const auto limit = static_cast<juce::int64>(std::floor(keptSeconds * source.sampleRate));
    auto played = readAudio(source, out.channels, static_cast<int>(std::min(source.frames, limit)));
    applyStaticFilter(played, region.filter, source.sampleRate);
    out.filtered = region.filter.active();
    auto shape =
        shapeRecording(std::move(played), noteOff, partOf(source), limit,
                       keptSeconds < longestSeconds ? "loops cut off by the memory budget"
                                                    : "loops cut off by the 30-second limit");
    out.frames = shape.audio.getNumSamples();
    out.cut = out.frames < shape.wantedFrames;
    out.seconds = static_cast<double>(out.frames) / source.sampleRate;
    out.noteOff = shape.noteOff;
    if (out.noteOff.loopLeftOut.isNotEmpty())
        ++written.leftBehind[out.noteOff.loopLeftOut];

    if (out.channels < out.sourceChannels)
    {
        ++written.leftBehind["channels past the second"];
        written.notes.add(where + ": " + juce::String(out.sourceChannels) +
                          " channels, the first two kept");
    }
    if (out.cut)
    {
        ++written.leftBehind["recordings cut short (with a fade)"];
        written.notes.add(
            where + ": " +
            juce::String(static_cast<double>(shape.wantedFrames) / source.sampleRate, 1) +
            " s cut to " + juce::String(out.seconds, 1) + " s");
    }
    const auto accepted = vorrel::acceptRecording(out.sampleRate, out.frames, out.channels, 0);
    if (accepted != vorrel::Acceptance::accepted)
        throw SourceError(region.place, "the recording breaks a rule of the plug-in that "
                                        "cannot be mended");

    auto audio = std::move(shape.audio);
    if (out.cut)
        fadeOut(audio, out.sampleRate);
    return audio;
}

juce::AudioBuffer<float> shapeSlotRecording(const Source& source, const PlannedSlot& slot,
                                            int index, double keptSeconds, Written& written)
{
    WrittenSlot out;
    auto audio =
        shapeOne(source, slot.region, slot.noteOff,
                 "slot " + juce::String(index) + " (" + slot.name + ")", keptSeconds, written, out);
    written.slots.push_back(out);
    return audio;
}

// Kits pad their lists with silent placeholders: a slot that would play nothing is left out.
// Returns the plan of the slots kept, whose recordings and written slots stay.
Plan leaveOutSilentSlots(const Library& library, const Plan& plan,
                         std::vector<juce::AudioBuffer<float>>& recordings, Written& written)
{
    Plan kept = plan;
    kept.slots.clear();
    std::vector<juce::AudioBuffer<float>> audible;
    std::vector<WrittenSlot> audibleSlots;
    for (std::size_t index = 0; index < recordings.size(); ++index)
    {
        if (recordings[index].getMagnitude(0, recordings[index].getNumSamples()) > 0.0f)
        {
            kept.slots.push_back(plan.slots[index]);
            audible.push_back(std::move(recordings[index]));
            audibleSlots.push_back(written.slots[index]);
        }
        else
        {
            ++written.leftBehind["silent recordings (placeholders)"];
            written.notes.add(plan.slots[index].name + " is silent throughout: left out");
        }
    }
    if (kept.slots.empty())
        throw SourceError({library.source, 0}, "every recording it plays is silent");
    closeGaps(kept.slots);
    recordings = std::move(audible);
    written.slots = std::move(audibleSlots);
    return kept;
}

// Each slot's recordings as written, silent ones left out, in the plan's order.
using ManyRecordings = std::vector<std::vector<juce::AudioBuffer<float>>>;

// What makes two recordings the same audio once written: the same source part, filter and
// note-off shaping.
using SameAudio = std::tuple<juce::String, const RenderedAudio*, juce::int64, juce::int64, bool,
                             int, double, double, bool, double, int, juce::int64, juce::int64,
                             double, double, double, double, double>;

SameAudio sameAudioKey(const PlannedRecording& r)
{
    const auto& region = r.region;
    const auto& n = r.noteOff;
    return {region.file.getFullPathName(),
            region.rendered.get(),
            region.offset,
            region.end,
            region.reversed,
            static_cast<int>(region.filter.type),
            region.filter.cutoffHz,
            region.filter.resonanceDb,
            n.followsNote,
            n.release,
            static_cast<int>(n.loopMode),
            n.loopStart,
            n.loopEnd,
            n.envelope.delay,
            n.envelope.attack,
            n.envelope.hold,
            n.envelope.decay,
            n.envelope.sustain};
}

// A library that plays one file from many regions (a noise on every key, one sample stretched
// over keys that do not follow it) gets that file written once, named by all of them; an empty
// buffer stands for each copy.
ManyRecordings shapeManyRecordings(Plan& plan, const std::vector<std::vector<Source>>& sources,
                                   double keptSeconds, Written& written)
{
    ManyRecordings many(plan.slots.size());
    std::map<SameAudio, std::pair<juce::String, WrittenSlot>> writtenOnce;
    for (std::size_t index = 0; index < plan.slots.size(); ++index)
    {
        auto& slot = plan.slots[index];
        std::vector<PlannedRecording> audible;
        for (std::size_t r = 0; r < slot.recordings.size(); ++r)
        {
            auto recording = slot.recordings[r];
            const auto key = sameAudioKey(recording);
            if (const auto same = writtenOnce.find(key); same != writtenOnce.end())
            {
                recording.file = same->second.first;
                audible.push_back(recording);
                written.slots[index].recordings.push_back(same->second.second);
                many[index].emplace_back();
                continue;
            }
            WrittenSlot out;
            auto audio = shapeOne(sources[index][r], recording.region, recording.noteOff,
                                  recording.file, keptSeconds, written, out);
            if (audio.getMagnitude(0, audio.getNumSamples()) <= 0.0f)
            {
                ++written.leftBehind["silent recordings (placeholders)"];
                written.notes.add(recording.file + " is silent throughout: left out");
                continue;
            }
            writtenOnce.emplace(key, std::make_pair(recording.file, out));
            audible.push_back(recording);
            written.slots[index].recordings.push_back(out);
            many[index].push_back(std::move(audio));
        }
        slot.recordings = std::move(audible);
    }
    return many;
}

// With a peak asked for, one gain for every recording so the loudest peaks there.
float levelGain(const std::vector<juce::AudioBuffer<float>>& recordings, const ManyRecordings& many,
                std::optional<double> peakDb)
{
    if (!peakDb.has_value())
        return 1.0f;
    float loudest = 0.0f;
    for (const auto& audio : recordings)
        loudest = std::max(loudest, audio.getMagnitude(0, audio.getNumSamples()));
    for (const auto& slot : many)
        for (const auto& audio : slot)
            loudest = std::max(loudest, audio.getMagnitude(0, audio.getNumSamples()));
    return loudest > 0.0f ? juce::Decibels::decibelsToGain(static_cast<float>(*peakDb)) / loudest
                          : 1.0f;
}

// A slot of many recordings peaks where its loudest recording does, its own offset counted.
std::vector<float> slotPeaks(const Plan& plan, std::vector<float> peaks, ManyRecordings& many,
                             float gain)
{
    for (std::size_t index = 0; index < plan.slots.size() && index < peaks.size(); ++index)
    {
        if (plan.slots[index].recordings.empty())
            continue;
        float loudest = 0.0f;
        for (std::size_t r = 0; r < many[index].size(); ++r)
        {
            auto& audio = many[index][r];
            audio.applyGain(gain);
            loudest = std::max(loudest, audio.getMagnitude(0, audio.getNumSamples()) *
                                            juce::Decibels::decibelsToGain(static_cast<float>(
                                                plan.slots[index].recordings[r].gainDb)));
        }
        peaks[index] = loudest;
    }
    return peaks;
}

// Each recording's peak as written; a copy (an empty buffer) peaks as the file it names.
std::vector<std::vector<float>> recordingPeaks(const ManyRecordings& many, const Plan& plan)
{
    std::map<juce::String, float> peakOfFile;
    for (std::size_t s = 0; s < many.size(); ++s)
        for (std::size_t r = 0; r < many[s].size(); ++r)
            if (many[s][r].getNumSamples() > 0)
                peakOfFile[plan.slots[s].recordings[r].file] =
                    many[s][r].getMagnitude(0, many[s][r].getNumSamples());
    std::vector<std::vector<float>> peaks;
    for (std::size_t s = 0; s < many.size(); ++s)
    {
        peaks.emplace_back();
        for (std::size_t r = 0; r < many[s].size(); ++r)
            peaks.back().push_back(peakOfFile[plan.slots[s].recordings[r].file]);
    }
    return peaks;
}

void writeManyRecordings(const juce::File& folder, const ManyRecordings& many, const Plan& plan,
                         const Written& written)
{
    for (std::size_t index = 0; index < plan.slots.size(); ++index)
        for (std::size_t r = 0; r < many[index].size(); ++r)
        {
            if (many[index][r].getNumSamples() == 0)
                continue; // a copy: its file is written once
            const auto& recording = plan.slots[index].recordings[r];
            const auto file = folder.getChildFile(recording.file);
            if (!file.getParentDirectory().createDirectory())
                throw std::runtime_error(
                    ("cannot create " + file.getParentDirectory().getFullPathName()).toStdString());
            const auto& out = written.slots[index].recordings[r];
            writeWav(file, many[index][r], out.sampleRate, out.bitsPerSample);
        }
}

// Every recording times one gain; returns each one's peak afterwards.
std::vector<float> levelRecordings(std::vector<juce::AudioBuffer<float>>& recordings, float gain)
{
    std::vector<float> peaks;
    for (auto& audio : recordings)
    {
        audio.applyGain(gain);
        peaks.push_back(audio.getMagnitude(0, audio.getNumSamples()));
    }
    return peaks;
}

void writeRecordings(const juce::File& folder,
                     const std::vector<juce::AudioBuffer<float>>& recordings, const Plan& kept,
                     const Written& written, const WriteOptions& options)
{
    for (std::size_t index = 0; index < recordings.size(); ++index)
    {
        const auto& out = written.slots[index];
        const auto& slot = kept.slots[index];
        writeWav(vorrel::sampleFile(folder, static_cast<int>(index)), recordings[index],
                 out.sampleRate, out.bitsPerSample);
        if (options.progress)
            options.progress("wrote " + juce::String(static_cast<int>(index) + 1) + "/" +
                             juce::String(static_cast<int>(recordings.size())) + " " + slot.name +
                             " (" + check::noteName(slot.root) + ", " +
                             juce::String(out.seconds, 1) + " s)");
    }
}

// The identity, the manifest, the window's texts, the notice and the pictures.
void writeInstrumentFiles(const juce::File& folder, const Library& library, const Plan& kept,
                          const Written& written, const WriteOptions& options, bool keyboard)
{
    auto* identity = new juce::DynamicObject();
    identity->setProperty("name", options.name);
    identity->setProperty("pluginCode", options.pluginCode);
    writeText(folder.getChildFile("identity.json"),
              juce::JSON::toString(juce::var(identity), false) + "\n");
    auto instrument = manifest(kept, written.slots, options);
    if (const auto controllers = controllersKey(library.controllers); !controllers.isVoid())
        instrument.getDynamicObject()->setProperty("controllers", controllers);
    writeText(folder.getChildFile("instrument.json"),
              juce::JSON::toString(instrument, false) + "\n");
    const auto texts = instrumentTexts(options.name, library.description);
    writeText(folder.getChildFile("copy.json"), texts.copy);
    writeText(folder.getChildFile("language-options.json"), texts.languageOptions);
    writeText(folder.getChildFile("translation-notices.json"), texts.translationNotices);
    writeText(folder.getChildFile("NOTICE"), notice(library, kept, options));
    if (!writePictures(folder, options.name, kept.slots.empty() || keyboard))
        throw std::runtime_error(
            ("cannot write the pictures into " + folder.getFullPathName()).toStdString());
}

// The old folder goes only once the new one is complete.
void moveIntoPlace(FolderGuard& staging, const juce::File& target)
{
    FolderGuard old{target.getSiblingFile("." + target.getFileName() + ".replaced-" +
                                          juce::String::toHexString(juce::Random().nextInt64()))};
    if (target.exists() && !target.moveFileTo(old.folder))
        throw std::runtime_error(("cannot replace " + target.getFullPathName()).toStdString());
    if (!staging.folder.moveFileTo(target))
    {
        old.folder.moveFileTo(target);
        throw std::runtime_error(("cannot write " + target.getFullPathName()).toStdString());
    }
    staging.keep = true;
}

} // namespace

Written writeInstrument(const Library& library, const Plan& plan, const juce::File& target,
                        const WriteOptions& options)
{
    checkTarget(target, options);
    // Beside the target, so the final rename stays on one file system.
    FolderGuard staging{
        target.getSiblingFile("." + target.getFileName() + ".importing-" +
                              juce::String::toHexString(juce::Random().nextInt64()))};
    if (!staging.folder.getChildFile("samples").createDirectory())
        throw std::runtime_error(
            ("cannot create " + staging.folder.getFullPathName()).toStdString());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::vector<Source> sources;
    for (const auto& slot : plan.slots)
        sources.push_back(openSource(formats, slot.region));
    std::vector<std::vector<Source>> recordingSources(plan.slots.size());
    for (std::size_t index = 0; index < plan.slots.size(); ++index)
        for (const auto& recording : plan.slots[index].recordings)
            recordingSources[index].push_back(openSource(formats, recording.region));
    Written written;
    written.folder = target;
    auto planned = plan;
    cutRoundRobinsToBudget(planned, recordingSources, written);
    const auto keptSeconds = keptSecondsFor(planned, sources, recordingSources);

    if (keptSeconds < longestSeconds)
        written.notes.add("the recordings are longer than the plug-in's 256 MiB allow together: "
                          "each keeps at most " +
                          juce::String(keptSeconds, 2) + " s");
    std::vector<juce::AudioBuffer<float>> recordings;
    for (std::size_t index = 0; index < sources.size(); ++index)
        recordings.push_back(shapeSlotRecording(sources[index], planned.slots[index],
                                                static_cast<int>(index), keptSeconds, written));
    auto many = shapeManyRecordings(planned, recordingSources, keptSeconds, written);

    // Slots of many recordings leave out their silent recordings one by one instead.
    auto kept = holdsRecordings(planned)
                    ? planned
                    : leaveOutSilentSlots(library, planned, recordings, written);
    const auto gain = levelGain(recordings, many, options.peakDb);
    const auto peaks = slotPeaks(kept, levelRecordings(recordings, gain), many, gain);
    written.levelling = holdsRecordings(kept)
                            ? levelStacksForHeadroom(kept, recordingPeaks(many, kept))
                            : levelForHeadroom(kept, peaks);
    writeRecordings(staging.folder, recordings, kept, written, options);
    writeManyRecordings(staging.folder, many, kept, written);
    writeInstrumentFiles(staging.folder, library, kept, written, options, plan.keyboard);
    moveIntoPlace(staging, target);
    written.plan = std::move(kept);
    return written;
}

juce::String derivePluginCode(const juce::String& name, const juce::StringArray& taken)
{
    juce::String letters;
    for (auto c : name)
        if (juce::CharacterFunctions::isLetterOrDigit(c) && c < 128)
            letters += juce::String::charToString(c);
    // The first letters of the words first, then the rest of the first word.
    juce::StringArray words;
    words.addTokens(name, " -_.", "");
    words.removeEmptyStrings();
    juce::String code;
    for (const auto& word : words)
        for (auto c : word)
            if (juce::CharacterFunctions::isLetterOrDigit(c) && c < 128)
            {
                if (code.length() < 4)
                    code += juce::String::charToString(c);
                break;
            }
    for (int i = 0; code.length() < 4 && i < letters.length(); ++i)
        if (i > 0 || code.isEmpty())
            code += juce::String::charToString(letters[i]);
    while (code.length() < 4)
        code += "x";
    code = code.substring(0, 1).toUpperCase() + code.substring(1, 4).toLowerCase();
    if (!taken.contains(code))
        return code;
    // Digits in the last place, then the last two, until the code is free.
    for (int n = 0; n < 100; ++n)
    {
        const auto candidate = n < 10 ? code.substring(0, 3) + juce::String(n)
                                      : code.substring(0, 2) + juce::String(n);
        if (!taken.contains(candidate))
            return candidate;
    }
    return code.substring(0, 1) +
           juce::String::toHexString(juce::Random().nextInt(0xfff)).paddedLeft('0', 3);
}

juce::StringArray takenPluginCodes(const juce::File& target)
{
    // The family's own instruments: the default build and the demo kit.
    juce::StringArray taken{"Vnsk", "Vkit"};
    for (const auto& sibling :
         target.getParentDirectory().findChildFiles(juce::File::findDirectories, false))
    {
        if (sibling == target)
            continue;
        const auto identity = nusk::parseBoundedJson(sibling.getChildFile("identity.json"));
        const auto code = identity["pluginCode"].toString();
        if (code.isNotEmpty())
            taken.addIfNotAlreadyThere(code);
    }
    return taken;
}

} // namespace nusk::import
