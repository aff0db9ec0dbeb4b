#include "InProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace nusk::test
{

namespace
{
juce::File resourcesFolder()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile("Resources");
}
} // namespace

void writeLevelInstrument(const std::vector<float>& levels)
{
    const auto resources = resourcesFolder();
    resources.deleteRecursively();
    resources.getChildFile("samples").createDirectory();

    juce::StringArray entries;
    juce::WavAudioFormat wav;
    for (std::size_t i = 0; i < levels.size(); ++i)
    {
        const int slot = static_cast<int>(i);
        entries.add("{\"name\": \"s" + juce::String(slot) +
                    "\", \"note\": " + juce::String(60 + slot) + "}");
        juce::AudioBuffer<float> audio(1, 4800);
        juce::FloatVectorOperations::fill(audio.getWritePointer(0), levels[i], 4800);
        auto file = resources.getChildFile("samples").getChildFile(
            juce::String(slot).paddedLeft('0', 3) + ".wav");
        std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), 48000.0, 1, 32, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer(audio, 0, 4800);
    }
    resources.getChildFile("instrument.json")
        .replaceWithText("{\"playback\": \"keyboard\", \"samples\": [" +
                         entries.joinIntoString(",") + "]}");
}

std::unique_ptr<vorrel::Processor> makeProcessor()
{
    std::unique_ptr<juce::AudioProcessor> created(createPluginFilter());
    auto* processor = dynamic_cast<vorrel::Processor*>(created.get());
    if (processor == nullptr)
        return nullptr;
    created.release();
    std::unique_ptr<vorrel::Processor> owned(processor);
    owned->prepareToPlay(48000.0, 512);
    return owned;
}

} // namespace nusk::test
