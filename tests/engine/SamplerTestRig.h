#pragma once

#include "SampleSignals.h"
#include "Sampler.h"

#include <memory>
#include <vector>

// A sampler on the heap with helpers to load slots and render frames, for the sampler tests.
namespace nusk::test
{

struct SamplerRig
{
    std::unique_ptr<Sampler> owner = std::make_unique<Sampler>();
    Sampler& sampler = *owner;

    // Puts a recording into a slot and counts the slot in; settings stay at their defaults.
    void load(int slot, Sample sample)
    {
        sampler.samples[static_cast<std::size_t>(slot)] =
            std::make_shared<const Sample>(std::move(sample));
        if (sampler.sampleCount <= slot)
            sampler.sampleCount = slot + 1;
        sampler.updateTables();
    }

    // Renders frames and keeps both channels.
    std::vector<std::pair<float, float>> render(int frames, double pitchFactor = 1.0)
    {
        std::vector<std::pair<float, float>> out;
        out.reserve(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i)
            out.push_back(sampler.next(pitchFactor));
        return out;
    }

    // Renders until no voice sounds and returns how many frames sounded.
    int renderUntilSilent(int limit = 10'000'000)
    {
        int frames = 0;
        while (frames < limit)
        {
            sampler.next(1.0);
            if (!sampler.voicesSounding)
                break;
            ++frames;
        }
        return frames;
    }
};

inline Sample constantSample(std::size_t frames, float left, float right, double rate = 48000)
{
    return makeSample(std::vector<float>(frames, left), rate, std::vector<float>(frames, right));
}

} // namespace nusk::test
