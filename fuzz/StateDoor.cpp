#include "StateDoor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>

namespace nusk::fuzz
{

void writeInstrument()
{
    const auto resources = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                               .getParentDirectory()
                               .getParentDirectory()
                               .getChildFile("Resources");
    resources.getChildFile("samples").createDirectory();
    resources.getChildFile("instrument.json")
        .replaceWithText(
            R"({"playback": "keyboard", "samples": [{"name": "a", "note": 60}, {"name": "b", "note": 48}]})");

    juce::WavAudioFormat wav;
    for (int slot = 0; slot < 2; ++slot)
    {
        juce::AudioBuffer<float> audio(1, 2400);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample(0, i, 0.4f * std::sin(0.05f * static_cast<float>(i * (slot + 1))));
        const auto file =
            resources.getChildFile("samples").getChildFile("00" + juce::String(slot) + ".wav");
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), 48000.0, 1, 16, {}, 0));
        if (writer == nullptr)
            continue;
        stream.release();
        writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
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
