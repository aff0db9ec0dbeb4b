#include "readers/soundfont/SoundFontFile.h"
#include "readers/soundfont/SoundFontReader.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace nusk::import
{

using soundfont::noteName;

namespace
{

// ---------------------------------------------------------------------------------------------
// Rendering.

// fluidsynth's own level. Its float output never clips, and a font's level means nothing outside
// it, so the notes are scaled together afterwards to peak where recordings of the other formats do.
constexpr double synthGain = 0.2;
constexpr double blockSeconds = 0.01, maxHeldSeconds = 8, maxTotalSeconds = 29.5;
constexpr double steadySeconds = 0.25, silentSeconds = 1, leadSeconds = 0.002;
// A sound that sustains is held this long at least, so a held chord of an organ or strings keeps
// sounding for as long as musicians usually hold one.
constexpr double sustainedSeconds = 4;
// A held note's loop: at most this long, at least half of it, matched over this stretch.
constexpr double loopSeconds = 0.5, loopMatchSeconds = 0.02;
const float settledRatio = std::pow(10.0f, -60.0f / 20.0f);
const float releasedRatio = std::pow(10.0f, -90.0f / 20.0f);
const float onsetRatio = std::pow(10.0f, -80.0f / 20.0f);
const float loudestPeak = std::pow(10.0f, -3.0f / 20.0f);

// fluidsynth reports through a process-wide logger: its errors become the message of ours.
struct FluidLog
{
    FluidLog()
    {
        lock = std::unique_lock<std::mutex>(mutex());
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, &FluidLog::capture, this);
    }
    ~FluidLog()
    {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, fluid_default_log_function, nullptr);
    }
    FluidLog(const FluidLog&) = delete;
    FluidLog& operator=(const FluidLog&) = delete;

    static void capture(int level, const char* message, void* data)
    {
        auto& log = *static_cast<FluidLog*>(data);
        if (level <= FLUID_ERR && message != nullptr && log.errors.size() < 4)
            log.errors.add(juce::String::fromUTF8(message));
    }
    static std::mutex& mutex()
    {
        static std::mutex shared;
        return shared;
    }

    std::unique_lock<std::mutex> lock;
    juce::StringArray errors;
};

struct Synth
{
    Synth(const juce::File& file, FluidLog& log, double rate)
    {
        settings = new_fluid_settings();
        if (settings == nullptr)
            throw SourceError({file, 0}, "cannot be rendered: the synthesiser did not start");
        fluid_settings_setnum(settings, "synth.sample-rate", rate);
        fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid_settings_setint(settings, "synth.chorus.active", 0);
        fluid_settings_setnum(settings, "synth.gain", synthGain);
        fluid_settings_setint(settings, "synth.cpu-cores", 1);
        synth = new_fluid_synth(settings);
        if (synth == nullptr)
            throw SourceError({file, 0}, "cannot be rendered: the synthesiser did not start");
        font = fluid_synth_sfload(synth, file.getFullPathName().toRawUTF8(), 0);
        if (font == FLUID_FAILED)
            throw SourceError({file, 0},
                              "is refused by the synthesiser" +
                                  (log.errors.isEmpty() ? juce::String()
                                                        : ": " + log.errors.joinIntoString("; ")));
    }
    ~Synth()
    {
        if (synth != nullptr)
            delete_fluid_synth(synth);
        if (settings != nullptr)
            delete_fluid_settings(settings);
    }
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    int font = FLUID_FAILED;
};

struct Rendered
{
    juce::AudioBuffer<float> audio;
    float peak = 0;
    // A note the preset holds while its key is down: frames of `audio` that loop while held,
    // ending where the key was let go, so that the font's own release follows the loop.
    bool held = false;
    juce::int64 loopStart = 0, loopEnd = 0;
};

float peakOf(const std::vector<float>& left, const std::vector<float>& right, std::size_t from,
             std::size_t to)
{
    float peak = 0;
    for (auto i = from; i < to; ++i)
        peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    return peak;
}

double rmsOf(const std::vector<float>& left, const std::vector<float>& right, std::size_t from,
             std::size_t to)
{
    double sum = 0;
    for (auto i = from; i < to; ++i)
        sum += static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i];
    return std::sqrt(sum / static_cast<double>(2 * std::max<std::size_t>(1, to - from)));
}

// The length, between `shortest` and `longest` frames, of the loop that ends at `end` whose start
// sounds most like its end: the frames before each are what the loop's crossing blends.
std::size_t loopLength(const std::vector<float>& left, const std::vector<float>& right,
                       std::size_t end, std::size_t shortest, std::size_t longest,
                       std::size_t window)
{
    std::size_t best = longest;
    double bestScore = -2;
    for (auto length = shortest; length <= longest && length + window <= end; ++length)
    {
        double both = 0, here = 0, there = 0;
        for (auto i = end - window; i < end; ++i)
        {
            const auto j = i - length;
            both +=
                static_cast<double>(left[i]) * left[j] + static_cast<double>(right[i]) * right[j];
            here +=
                static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i];
            there +=
                static_cast<double>(left[j]) * left[j] + static_cast<double>(right[j]) * right[j];
        }
        const auto score = both / std::sqrt(std::max(1e-30, here * there));
        if (score > bestScore)
        {
            bestScore = score;
            best = length;
        }
    }
    return best;
}

// Holds the note until its sound has settled, releases it and keeps what sounds, from just before
// its onset to 90 dB below its peak. Empty when the note makes no sound.
Rendered renderNote(Synth& synth, int key, int velocity, double settleSeconds, double rate)
{
    auto framesOf = [rate](double seconds) { return static_cast<std::size_t>(seconds * rate); };
    const auto blockFrames = std::max<std::size_t>(1, framesOf(blockSeconds));
    const auto maxHeldFrames = framesOf(maxHeldSeconds), maxTotalFrames = framesOf(maxTotalSeconds);
    const auto steadyWindow = framesOf(steadySeconds), silentFrames = framesOf(silentSeconds);
    const auto leadFrames = framesOf(leadSeconds);

    std::vector<float> left, right;
    std::size_t frames = 0;
    float peak = 0;
    auto renderBlock = [&]
    {
        left.resize(frames + blockFrames);
        right.resize(frames + blockFrames);
        fluid_synth_write_float(synth.synth, static_cast<int>(blockFrames), left.data(),
                                static_cast<int>(frames), 1, right.data(), static_cast<int>(frames),
                                1);
        const float blockPeak = peakOf(left, right, frames, frames + blockFrames);
        frames += blockFrames;
        peak = std::max(peak, blockPeak);
        return blockPeak;
    };

    const auto settleFrames =
        framesOf(std::min(std::max(settleSeconds, sustainedSeconds), maxHeldSeconds));
    fluid_synth_noteon(synth.synth, 0, key, velocity);
    bool held = false;
    for (;;)
    {
        const float blockPeak = renderBlock();
        if (peak == 0 && frames >= silentFrames)
            break;
        if (peak > 0 && blockPeak < peak * settledRatio)
            break;
        // The envelope holds its sustain and the level shows it: what the loop plays is in.
        if (frames >= settleFrames + 2 * steadyWindow)
        {
            const auto recent = rmsOf(left, right, frames - steadyWindow, frames);
            const auto before =
                rmsOf(left, right, frames - 2 * steadyWindow, frames - steadyWindow);
            held = recent > 0 && before > 0 && std::abs(20 * std::log10(recent / before)) < 1.0;
            if (held)
                break;
        }
        if (frames >= maxHeldFrames)
            break;
    }
    const auto releasedAt = frames;
    fluid_synth_noteoff(synth.synth, 0, key);
    while (peak > 0 && frames < maxTotalFrames)
    {
        const float blockPeak = renderBlock();
        if (blockPeak < peak * releasedRatio ||
            fluid_synth_get_active_voice_count(synth.synth) == 0)
            break;
    }
    fluid_synth_all_sounds_off(synth.synth, 0);

    Rendered rendered;
    if (peak <= 0)
        return rendered;
    std::size_t onset = 0;
    while (onset < frames &&
           std::max(std::abs(left[onset]), std::abs(right[onset])) < peak * onsetRatio)
        ++onset;
    std::size_t end = frames;
    while (end > onset &&
           std::max(std::abs(left[end - 1]), std::abs(right[end - 1])) < peak * releasedRatio)
        --end;
    const auto start = onset > leadFrames ? onset - leadFrames : 0;
    end = std::min(end, start + maxTotalFrames);
    const auto length = static_cast<int>(end - start);
    rendered.audio.setSize(2, length);
    rendered.audio.copyFrom(0, 0, left.data() + start, length);
    rendered.audio.copyFrom(1, 0, right.data() + start, length);
    rendered.peak = peak;
    // The steady stretch before the key was let go loops; its length follows the sound's period.
    const auto longest = framesOf(loopSeconds);
    if (held && releasedAt <= end && releasedAt >= start + 2 * longest)
    {
        const auto period =
            loopLength(left, right, releasedAt, longest / 2, longest, framesOf(loopMatchSeconds));
        rendered.held = true;
        rendered.loopStart = static_cast<juce::int64>(releasedAt - period - start);
        rendered.loopEnd = static_cast<juce::int64>(releasedAt - start);
    }
    return rendered;
}

juce::String decibels(double gain)
{
    return juce::String(20 * std::log10(gain), 1) + " dB";
}
// The velocity a region of a described preset is rendered at.
int renderVelocity(const Region& region, int velocity)
{
    return velocity >= region.loVel && velocity <= region.hiVel ? velocity
                                                                : (region.loVel + region.hiVel) / 2;
}

} // namespace

void renderRegions(const juce::File& soundFont, const SoundFontOptions& options, Library& library,
                   const std::vector<Region*>& regions)
{
    const auto layout = soundfont::readPreset(soundFont, options.bank, options.program);
    const int velocity = std::clamp(options.velocity, 1, 127);

    FluidLog log;
    // The synthesiser's own limits on its rate.
    const double rate = std::clamp(options.sampleRate, 8000.0, 96000.0);
    if (rate != options.sampleRate)
        library.notes.add("Rendered at " + juce::String(rate, 0) +
                          " Hz, the nearest rate the "
                          "synthesiser renders at.");
    Synth synth(soundFont, log, rate);
    if (fluid_synth_program_select(synth.synth, 0, synth.font, options.bank, options.program) !=
        FLUID_OK)
        throw SourceError({soundFont, 0}, "preset " + juce::String(options.bank) + ":" +
                                              juce::String(options.program) +
                                              " is refused by the synthesiser");

    std::vector<Rendered> notes;
    std::vector<Region*> sounding;
    float loudest = 0;
    juce::StringArray silent;
    for (auto* region : regions)
    {
        const int at = renderVelocity(*region, velocity);
        double settle = 0;
        for (const auto& zone : layout.zones)
            if (zone.keys.holds(region->root) && zone.velocities.holds(at))
                settle = std::max(settle, zone.settleSeconds(region->root));

        auto rendered = renderNote(synth, region->root, at, settle, rate);
        const auto label =
            noteName(region->root) + (at != velocity ? " at velocity " + juce::String(at) : "");
        // FluidSynth ends every note at note-off over the preset's release.
        region->noteOff.followsNote = true;
        for (const auto& zone : layout.zones)
            if (zone.keys.holds(region->root) && zone.velocities.holds(at))
                region->noteOff.release.seconds =
                    std::max(region->noteOff.release.seconds, std::pow(2.0, zone.release / 1200.0));
        if (rendered.held)
        {
            region->noteOff.loopMode = nusk::LoopMode::sustain;
            region->noteOff.loopStart = rendered.loopStart;
            region->noteOff.loopEnd = rendered.loopEnd;
            region->noteOff.loopFrom = "the held note as rendered";
            region->dropped.erase("loops");
        }
        if (rendered.audio.getNumSamples() == 0)
        {
            silent.add(label);
            continue;
        }
        if (options.progress)
            options.progress("rendered " + label + " (" +
                             juce::String(rendered.audio.getNumSamples() / rate, 1) + " s)");
        loudest = std::max(loudest, rendered.peak);
        notes.push_back(std::move(rendered));
        sounding.push_back(region);
    }
    const auto held = std::count_if(sounding.begin(), sounding.end(),
                                    [](const Region* region)
                                    { return region->noteOff.loopMode != nusk::LoopMode::none; });
    if (held > 0)
        library.notes.add(juce::String(static_cast<int>(held)) + " of the " +
                          juce::String(static_cast<int>(sounding.size())) +
                          " notes sound on while held: each loops the end of its held part "
                          "until its key is let go, then rings out as the preset releases it.");
    if (!silent.isEmpty())
        library.notes.add("Silent at velocity " + juce::String(velocity) +
                          ", left out: " + silent.joinIntoString(", ") + ".");
    if (sounding.empty())
        throw SourceError({soundFont, 0}, "preset " + layout.label +
                                              " makes no sound at velocity " +
                                              juce::String(velocity));

    // One level for every note keeps the preset's balance between them.
    const float scale = loudestPeak / loudest;
    library.notes.add("The notes were scaled together by " + decibels(scale) +
                      " so that the loudest peaks at -3 dBFS" +
                      (loudest > 1
                           ? juce::String(" (the synthesiser's own level would have clipped).")
                           : juce::String(".")));
    for (std::size_t i = 0; i < sounding.size(); ++i)
    {
        auto audio = std::make_shared<RenderedAudio>();
        audio->audio = std::move(notes[i].audio);
        audio->audio.applyGain(scale);
        audio->sampleRate = rate;
        audio->bitsPerSample = layout.has24 ? 24 : 16;
        sounding[i]->rendered = std::move(audio);
    }
}

Library renderSoundFont(const juce::File& soundFont, const SoundFontOptions& options)
{
    auto library = describeSoundFontPreset(soundFont, options);
    std::vector<Region*> all;
    for (auto& region : library.regions)
        all.push_back(&region);
    renderRegions(soundFont, options, library, all);
    std::vector<Region> kept;
    for (auto& region : library.regions)
        if (region.rendered != nullptr)
            kept.push_back(std::move(region));
    library.regions = std::move(kept);
    return library;
}

} // namespace nusk::import
