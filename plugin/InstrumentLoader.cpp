#include "InstrumentLoader.h"

#include "ParameterLayout.h"

#include <cmath>

namespace vorrel
{

Acceptance acceptRecording(double sampleRate, std::int64_t frames, int channels,
                           std::int64_t budgetUsed)
{
    // Written so that a NaN rate fails the first test.
    if (!(sampleRate <= 192000.0))
        return Acceptance::rateTooHigh;
    if (frames <= 0)
        return Acceptance::empty;
    if (!(sampleRate >= 8000.0))
        return Acceptance::rateTooLow;
    if (channels != 1 && channels != 2)
        return Acceptance::unsupportedChannels;
    if (static_cast<double>(frames) > 30.0 * sampleRate)
        return Acceptance::tooLong;
    if (bytesPerFrame * frames > sampleBudgetBytes - budgetUsed)
        return Acceptance::overBudget;
    return Acceptance::accepted;
}

juce::File sampleFile(const juce::File& resources, int slot)
{
    return resources.getChildFile("samples").getChildFile(juce::String(slot).paddedLeft('0', 3) +
                                                          ".wav");
}

bool isKeyboardInstrument(const juce::var& instrument)
{
    return instrument["playback"].toString() == "keyboard";
}

int mappedSlotCount(const juce::var& instrument, int slots)
{
    const auto mapped = instrument.getProperty("mappedSampleCount", slots);
    if (isPlainInteger(mapped) && static_cast<int>(mapped) >= 1 &&
        static_cast<int>(mapped) <= slots)
        return static_cast<int>(mapped);
    return slots;
}

namespace
{

std::vector<float> finiteCopy(const float* data, int frames)
{
    std::vector<float> copy(data, data + frames);
    for (auto& value : copy)
        if (!std::isfinite(value))
            value = 0.0f;
    return copy;
}

} // namespace

void loadInstrument(Processor& processor)
{
    auto& sampler = processor.sampler;
    sampler.keyboardPlayback = isKeyboardInstrument(processor.instrument);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    sampler.sampleCount = slotCount(processor.instrument);
    sampler.mappedSampleCount = mappedSlotCount(processor.instrument, sampler.sampleCount);

    std::int64_t budgetUsed = 0;
    for (int slot = 0; slot < sampler.sampleCount; ++slot)
    {
        auto& values = processor.sampleValues[static_cast<std::size_t>(slot)];
        values.gain = processor.parameters.getRawParameterValue(slotParameterId(slot, "gain"));
        values.pitch = processor.parameters.getRawParameterValue(slotParameterId(slot, "pitch"));
        values.note = processor.parameters.getRawParameterValue(slotParameterId(slot, "note"));

        const std::unique_ptr<juce::AudioFormatReader> reader(
            formats.createReaderFor(sampleFile(processor.resources, slot)));
        if (reader == nullptr)
            continue;

        const auto frames = reader->lengthInSamples;
        const auto channels = static_cast<int>(reader->numChannels);
        if (acceptRecording(reader->sampleRate, frames, channels, budgetUsed) !=
            Acceptance::accepted)
            continue;

        const auto length = static_cast<int>(frames);
        juce::AudioBuffer<float> buffer(2, length);
        buffer.clear();
        reader->read(&buffer, 0, length, 0, true, true);

        auto& sample = sampler.samples[static_cast<std::size_t>(slot)];
        sample.sampleRate = reader->sampleRate;
        sample.left = finiteCopy(buffer.getReadPointer(0), length);
        sample.right = finiteCopy(buffer.getReadPointer(channels == 2 ? 1 : 0), length);
        sample.analyse();
        budgetUsed += bytesPerFrame * frames;
    }
}

} // namespace vorrel
