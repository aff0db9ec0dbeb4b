#include "LoaderDoor.h"

#include "TestFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace nusk::fuzz
{

namespace
{

// Takes a little-endian 16-bit length and then that many bytes (fewer at the end of the input).
juce::MemoryBlock take(const std::uint8_t*& data, std::size_t& size)
{
    if (size < 2)
    {
        size = 0;
        return {};
    }
    const std::size_t length =
        std::min<std::size_t>(static_cast<std::size_t>(data[0] | (data[1] << 8)), size - 2);
    juce::MemoryBlock part(data + 2, length);
    data += 2 + length;
    size -= 2 + length;
    return part;
}

} // namespace

void buildAndPlay(const std::uint8_t* data, std::size_t size)
{
    const auto resources = test::resourcesBesideBinary();
    resources.deleteRecursively();
    const auto samples = resources.getChildFile("samples");
    samples.createDirectory();

    const auto manifest = take(data, size);
    resources.getChildFile("instrument.json")
        .replaceWithData(manifest.getData(), manifest.getSize());
    for (int slot = 0; slot < 3 && size > 0; ++slot)
    {
        const auto file = take(data, size);
        samples.getChildFile("00" + juce::String(slot) + ".wav")
            .replaceWithData(file.getData(), file.getSize());
    }

    std::unique_ptr<juce::AudioProcessor> plugin(createPluginFilter());
    plugin->prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    // Notes across the keyboard, in the key map and with each of the first slots selected.
    for (const float choice : {0.0f, 0.4f, 0.7f, 1.0f})
    {
        for (auto* parameter : plugin->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                if (ranged->getParameterID() == "sample")
                    ranged->setValueNotifyingHost(choice);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 36 + static_cast<int>(choice * 48.0f), 1.0f), 0);
        midi.addEvent(juce::MidiMessage::noteOn(1, 61, 1.0f), 10);
        // Note-offs under and after the pedal: where the library's release triggers start.
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 20);
        midi.addEvent(juce::MidiMessage::noteOff(1, 61), 100);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 0), 150);
        midi.addEvent(juce::MidiMessage::noteOff(1, 36 + static_cast<int>(choice * 48.0f)), 200);
        plugin->processBlock(buffer, midi);
    }
    (void)plugin->getTailLengthSeconds();
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
}

} // namespace nusk::fuzz
