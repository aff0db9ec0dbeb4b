#pragma once

#include "SamplerTestRig.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

// A sampler with a small whole library: recordings written as a table, the tables built as the
// loader builds them, and the names of the recordings each strike starts.
namespace nusk::test
{

struct LibraryEntry
{
    std::string name;
    int slot = 0;
    int root = 60;
    int lowKey = -1; // -1: no keys, the nearest-root rule
    int highKey = -1;
    VelocityRange velocity{};
    int roundRobin = 0;
    Trigger trigger = Trigger::attack;
    float releaseDecay = 0;
    float release = -1; // seconds; below 0 one-shot
};

struct LibraryRig
{
    SamplerRig rig;
    Sampler& sampler = rig.sampler;
    std::deque<Sample> pool; // the recordings' frames, never moved
    std::vector<std::string> names;
    Library library;

    LibraryRig(const std::vector<LibraryEntry>& entries, bool keyboard, int slots,
               float frameValue = 0.1f, int frames = 48000)
    {
        library.keyboard = keyboard;
        for (int slot = 0; slot < slots; ++slot)
        {
            library.holds[static_cast<std::size_t>(slot)] = true;
            library.writtenNote[static_cast<std::size_t>(slot)] = 60;
            sampler.settings[static_cast<std::size_t>(slot)].note = 60;
        }
        for (const auto& entry : entries)
        {
            pool.push_back(
                constantSample(static_cast<std::size_t>(frames), frameValue, frameValue));
            LibraryRecording r;
            r.sample = &pool.back();
            r.slot = entry.slot;
            r.root = entry.root;
            r.hasKeys = entry.lowKey >= 0;
            r.lowKey = entry.lowKey;
            r.highKey = entry.highKey;
            r.velocity = entry.velocity;
            r.roundRobin = entry.roundRobin;
            r.trigger = entry.trigger;
            r.releaseDecay = entry.releaseDecay;
            r.release = makeSlotRelease(entry.release, LoopMode::none, 0, 0, 48000);
            for (int v = 0; v < keyCount; ++v)
                r.velocityGain[static_cast<std::size_t>(v)] = static_cast<float>(v) / 127.0f;
            library.recordings.push_back(r);
            names.push_back(entry.name);
        }
        library.build();
        sampler.sampleCount = slots;
        for (int slot = 0; slot < slots; ++slot)
        {
            const int selected = library.selected[static_cast<std::size_t>(slot)];
            if (selected >= 0)
                sampler.samples[static_cast<std::size_t>(slot)] = std::make_shared<const Sample>(
                    *library.recordings[static_cast<std::size_t>(selected)].sample);
        }
        sampler.keyboardPlayback = keyboard;
        sampler.answersPedal = true;
        sampler.updateTables();
        sampler.setLibrary(std::make_shared<const Library>(library));
    }

    // "name:semitones" of every sounding voice, in name order, and frees them all (turns and keys
    // stay as they are).
    std::string takeVoices()
    {
        std::map<std::string, int> sounding;
        for (auto& voice : sampler.voices)
        {
            if (voice.sample == -1)
                continue;
            const std::string name =
                voice.recording >= 0 ? names[static_cast<std::size_t>(voice.recording)] : "slot";
            sounding[name] = static_cast<int>(std::lround(12.0 * std::log2(voice.ratio)));
            voice.sample = -1;
        }
        std::string text;
        for (const auto& [name, semitones] : sounding)
            text += (text.empty() ? "" : " ") + name + ":" + std::to_string(semitones);
        return text.empty() ? "-" : text;
    }
};

} // namespace nusk::test
