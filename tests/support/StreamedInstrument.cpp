#include "StreamedInstrument.h"

#include "TestFiles.h"

#include <algorithm>
#include <cmath>

namespace nusk::test::streamed
{

bool writeInstrument(const juce::File& resources, const juce::String& keys)
{
    juce::StringArray entries;
    for (int s = 0; s < 4; ++s)
    {
        const auto frames = static_cast<std::size_t>(3.0 * 48000.0);
        std::vector<float> left(frames), right(frames);
        const double hz = 110.0 * std::pow(2.0, s / 3.0);
        for (std::size_t i = 0; i < frames; ++i)
        {
            const double t = static_cast<double>(i) / 48000.0;
            left[i] = static_cast<float>(0.3 * std::exp(-t) * std::sin(6.283185307 * hz * t));
            right[i] = static_cast<float>(0.25 * std::exp(-t) * std::sin(6.283185307 * hz * t + 1));
        }
        const auto file = resources.getChildFile("samples").getChildFile(
            juce::String(s).paddedLeft('0', 3) + ".wav");
        if (!writeWav(file, 48000.0, {left, right}, 16))
            return false;
        entries.add("{\"name\": \"t" + juce::String(s) +
                    "\", \"note\": " + juce::String(48 + 6 * s) + "}");
    }
    return resources.getChildFile("instrument.json")
        .replaceWithText("{\"playback\": \"keyboard\", " + keys + (keys.isEmpty() ? "" : ", ") +
                         "\"samples\": [" + entries.joinIntoString(",") + "]}");
}

std::vector<std::pair<int, juce::MidiMessage>> phrase()
{
    std::vector<std::pair<int, juce::MidiMessage>> messages;
    for (int block = 0; block < blocks; block += 12)
        for (int k = 0; k < 3; ++k)
        {
            const int note = 40 + (block * 7 + k * 11) % 50;
            const int at = block * blockSize + (block * 37 + k * 101) % blockSize;
            messages.emplace_back(at, juce::MidiMessage::noteOn(1, note, 0.8f));
            messages.emplace_back(at + 9 * blockSize, juce::MidiMessage::noteOff(1, note));
        }
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return messages;
}

juce::MidiBuffer phraseBlock(int block)
{
    juce::MidiBuffer midi;
    for (const auto& [frame, message] : phrase())
        if (frame / blockSize == block)
            midi.addEvent(message, frame % blockSize);
    return midi;
}

} // namespace nusk::test::streamed
