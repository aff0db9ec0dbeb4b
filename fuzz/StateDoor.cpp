#include "StateDoor.h"

#include "TestFiles.h"

#include <limits>

namespace nusk::fuzz
{

void writeInstrument()
{
    const auto resources = test::resourcesBesideBinary();
    resources.getChildFile("instrument.json")
        .replaceWithText(
            R"({"playback": "keyboard", "samples": [{"name": "a", "note": 60}, {"name": "b", "note": 48}]})");
    for (int slot = 0; slot < 2; ++slot)
    {
        std::vector<float> tone(2400);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] =
                0.4f * std::sin(0.05f * static_cast<float>(i * static_cast<std::size_t>(slot + 1)));
        test::writeWav(
            resources.getChildFile("samples").getChildFile("00" + juce::String(slot) + ".wav"),
            48000.0, {tone}, 16);
    }
}

void passThroughStateDoor(vorrel::Processor& processor, const std::uint8_t* data, std::size_t size)
{
    const auto length =
        static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
    processor.setStateInformation(data, length);

    juce::MemoryBlock saved;
    processor.getStateInformation(saved);

    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 55, 0.9f), 3);
    processor.processBlock(buffer, midi);
    (void)processor.getTailLengthSeconds();
}

} // namespace nusk::fuzz
