#include "InProcess.h"

#include "TestFiles.h"

namespace nusk::test
{

void writeInstrument(const std::vector<RecordedSlot>& slots, const juce::String& manifestKeys)
{
    const auto resources = resourcesBesideBinary();
    resources.deleteRecursively();
    resources.getChildFile("samples").createDirectory();

    juce::StringArray entries;
    for (std::size_t i = 0; i < slots.size(); ++i)
    {
        const int slot = static_cast<int>(i);
        entries.add("{\"name\": \"s" + juce::String(slot) +
                    "\", \"note\": " + juce::String(slots[i].root) +
                    (slots[i].keys.isEmpty() ? juce::String() : ", " + slots[i].keys) + "}");
        writeWav(resources.getChildFile("samples").getChildFile(
                     juce::String(slot).paddedLeft('0', 3) + ".wav"),
                 48000.0, slots[i].channels, slots[i].bits);
    }
    resources.getChildFile("instrument.json")
        .replaceWithText("{\"playback\": \"keyboard\", " +
                         (manifestKeys.isEmpty() ? juce::String() : manifestKeys + ", ") +
                         "\"samples\": [" + entries.joinIntoString(",") + "]}");
}

void writeLevelInstrument(const std::vector<float>& levels)
{
    std::vector<RecordedSlot> slots;
    for (std::size_t i = 0; i < levels.size(); ++i)
        slots.push_back({60 + static_cast<int>(i), {std::vector<float>(4800, levels[i])}});
    writeInstrument(slots);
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
