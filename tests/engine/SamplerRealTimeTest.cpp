#include "AllocationCounter.h"
#include "SamplerTestRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using nusk::test::addHarmonicTone;
using nusk::test::AllocationCounter;
using nusk::test::makeSample;
using nusk::test::SamplerRig;

// Without this the proof below could pass because the counter sees nothing.
TEST(SamplerRealTime, CounterSeesAnAllocation)
{
    const AllocationCounter counter;
    void* volatile p = ::operator new(64);
    ::operator delete(p);
    EXPECT_EQ(1u, counter.allocations());
    EXPECT_EQ(1u, counter.deallocations());
}

// Everything the audio thread calls, over a busy stretch: one-shot and key-tracked voices
// starting, gliding, jumping between grains, crossing onsets, releasing, being stolen and all
// stopped, under a moving pitch factor.
TEST(SamplerRealTime, PlayingNeverAllocates)
{
    SamplerRig rig;
    for (int slot = 0; slot < 3; ++slot)
    {
        const double rate = slot == 1 ? 44100 : 48000;
        std::vector<float> x(static_cast<std::size_t>(rate), 0.0f);
        addHarmonicTone(x, 110.0 * (slot + 2), rate, 0, x.size() / 2);
        addHarmonicTone(x, 150.0 * (slot + 1), rate, x.size() / 2 + 2000, x.size() / 2);
        nusk::Sample sample = makeSample(x, rate);
        sample.analyse();
        rig.load(slot, sample);
    }
    rig.sampler.attack = 0.002f;
    rig.sampler.release = 0.01f;
    rig.sampler.glide = 0.02f;
    rig.sampler.settings[2].pitch = 5;
    ASSERT_GT(rig.sampler.samples[0]->onsets.size(), 1u);

    double peak = 0;
    bool stole = false;
    const AllocationCounter counter;
    for (int frame = 0; frame < 96000; ++frame)
    {
        if (frame % 300 == 0)
        {
            const int step = frame / 300;
            const int note = 48 + step % 24;
            const int channel = 1 + step % 3;
            stole = stole || std::none_of(rig.sampler.voices.begin(), rig.sampler.voices.end(),
                                          [](const auto& voice) { return voice.sample == -1; });
            rig.sampler.playSample(step % 3, 0.8f, note - 60, note, channel);
            rig.sampler.playSample((step + 1) % 3, 0.5f, step % 13 - 6, -1, 0);
            if (step % 2 == 1)
                rig.sampler.releaseNote(note - 1, channel);
        }
        if (frame == 60000)
            rig.sampler.stopAll();
        const double vibrato = 1.0 + 0.01 * std::sin(frame * 0.001);
        const auto out = rig.sampler.next(vibrato);
        peak = std::max(peak, static_cast<double>(std::abs(out.first)));
    }
    EXPECT_EQ(0u, counter.allocations());
    EXPECT_EQ(0u, counter.deallocations());
    EXPECT_TRUE(stole) << "the pool must have been full at some start";
    EXPECT_GT(peak, 0.1) << "the stretch must actually sound";
}
