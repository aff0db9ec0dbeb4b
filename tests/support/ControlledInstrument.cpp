#include "ControlledInstrument.h"

#include "TestFiles.h"
#include "Tones.h"

#include <cmath>

namespace nusk::test::controlled
{

namespace
{

constexpr int block = 512;
constexpr int momentFrames = 8 * block;

using Midi = juce::MidiMessage;

double semitones(double s)
{
    return std::pow(2.0, s / 12.0);
}

// What each moment sends, block by block from its start.
struct Sent
{
    Moment expected;
    std::vector<std::vector<Midi>> blocks;
};

std::vector<Sent> script()
{
    const double root2 = std::sqrt(2.0);
    const double volume64 = 0.4096;
    const double expression64 = std::pow(64.0 / 127.0, 2);
    return {
        {{"nothing moved", 0, 0, 1, 1, 1}, {}},
        {{"bend up by the default 2", 0, 0, semitones(2), 1, 1}, {{Midi::pitchWheel(1, 16383)}}},
        {{"volume 64", 0, 0, 1, volume64, volume64},
         {{Midi::pitchWheel(1, 8192), Midi::controllerEvent(1, 7, 64)}}},
        {{"expression 64 as well", 0, 0, 1, volume64 * expression64, volume64 * expression64},
         {{Midi::controllerEvent(1, 11, 64)}}},
        {{"panned hard left", 0, 0, 1, root2, 0},
         {{Midi::controllerEvent(1, 7, 100), Midi::controllerEvent(1, 11, 127),
           Midi::controllerEvent(1, 10, 0)}}},
        {{"RPN 0 sets 12 semitones, bend up", 0, 0, 2, 1, 1},
         {{Midi::controllerEvent(1, 10, 64), Midi::controllerEvent(1, 101, 0)},
          {Midi::controllerEvent(1, 100, 0)},
          {Midi::controllerEvent(1, 6, 12)},
          {Midi::pitchWheel(1, 16383)}}},
        {{"reset all controllers: the bend goes back", 0, 0, 1, 1, 1},
         {{Midi::controllerEvent(1, 121, 0)}}},
        {{"bend down by the range RPN 0 set", 0, 0, 0.5, 1, 1}, {{Midi::pitchWheel(1, 0)}}},
    };
}

} // namespace

bool writeInstrument(const juce::File& resources)
{
    std::vector<float> tone(96000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.1f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * toneHz *
                                                     static_cast<double>(i) / 48000.0));
    const auto samples = resources.getChildFile("samples");
    return samples.createDirectory() &&
           resources.getChildFile("instrument.json")
               .replaceWithText(R"({"playback": "keyboard", "language": "en",
                   "controllers": {"pitchBend": true, "modWheel": true, "volume": true,
                                   "expression": true, "pan": true},
                   "samples": [{"name": "Tone", "note": 60}]})") &&
           writeWav(samples.getChildFile("000.wav"), 48000.0, {tone});
}

std::vector<Moment> moments()
{
    std::vector<Moment> result;
    int start = 0;
    for (const auto& sent : script())
    {
        auto moment = sent.expected;
        // Measured once the last block sent has settled.
        moment.from = start + static_cast<int>(sent.blocks.size()) * block + block;
        moment.to = start + momentFrames;
        result.push_back(moment);
        start += momentFrames;
    }
    return result;
}

std::vector<std::pair<int, juce::MidiMessage>> phrase()
{
    std::vector<std::pair<int, juce::MidiMessage>> events{{0, Midi::noteOn(1, 60, 1.0f)}};
    int start = 0;
    for (const auto& sent : script())
    {
        for (std::size_t b = 0; b < sent.blocks.size(); ++b)
            for (const auto& message : sent.blocks[b])
                events.emplace_back(start + static_cast<int>(b) * block, message);
        start += momentFrames;
    }
    return events;
}

int phraseFrames()
{
    return static_cast<int>(script().size()) * momentFrames;
}

std::vector<Measured> measure(const juce::AudioBuffer<float>& played)
{
    std::vector<Measured> result;
    const auto all = moments();
    if (played.getNumSamples() < phraseFrames())
        return result;
    // The level over whole periods of the tone on the louder side, from its first rising zero
    // crossing in the moment to its last, so that a change of pitch leaves no part period in it.
    const auto level = [&](const Moment& moment, int channel)
    {
        const auto* x = played.getReadPointer(moment.left >= moment.right ? 0 : 1);
        int first = -1;
        int last = -1;
        for (int i = moment.from + 1; i < moment.to; ++i)
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            {
                first = first < 0 ? i : first;
                last = i;
            }
        return last > first ? played.getRMSLevel(channel, first, last - first) : 0.0;
    };
    const double reference = level(all.front(), 0);
    for (const auto& moment : all)
    {
        juce::AudioBuffer<float> louder(1, played.getNumSamples());
        louder.copyFrom(0, 0, played, moment.left >= moment.right ? 0 : 1, 0,
                        played.getNumSamples());
        result.push_back({zeroCrossingHz(louder, moment.from, moment.to, 48000.0) / toneHz,
                          level(moment, 0) / reference, level(moment, 1) / reference});
    }
    return result;
}

} // namespace nusk::test::controlled
