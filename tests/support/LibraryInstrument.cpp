#include "LibraryInstrument.h"

#include "TestFiles.h"

#include <cmath>

namespace nusk::test::library
{

namespace
{

std::vector<float> tone(double hz, int frames)
{
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(toneLevel) *
                     static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * hz *
                                                 static_cast<double>(i) / 48000.0));
    return samples;
}

juce::var recording(const juce::String& file, int root, int key, juce::var velocity)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty("file", file);
    entry->setProperty("root", root);
    entry->setProperty("keys", juce::Array<juce::var>{key, key + 1});
    entry->setProperty("velocity", velocity);
    return juce::var(entry);
}

} // namespace

int recordingCount(const Shape& shape)
{
    return shape.roots * (shape.layers * shape.turns + 1);
}

bool writeInstrument(const juce::File& resources, const Shape& shape)
{
    const auto folder = resources.getChildFile("samples").getChildFile("grand");
    if (!folder.createDirectory())
        return false;
    juce::Array<juce::var> recordings;
    int id = 0;
    const auto write = [&](const juce::String& name)
    {
        const auto hz = recordingHz(id++);
        return writeWav(folder.getChildFile(name), 48000.0, {tone(hz, shape.frames)});
    };
    for (int r = 0; r < shape.roots; ++r)
    {
        const int root = 2 * r;
        for (int layer = 0; layer < shape.layers; ++layer)
        {
            const int low = 1 + layer * 127 / shape.layers;
            const int high = (layer + 1) * 127 / shape.layers;
            for (int turn = 1; turn <= shape.turns; ++turn)
            {
                const auto name = juce::String::formatted("r%03d-v%d-t%d.wav", root, layer, turn);
                if (!write(name))
                    return false;
                auto entry = recording("samples/grand/" + name, root, root,
                                       juce::Array<juce::var>{low, high});
                auto* object = entry.getDynamicObject();
                object->setProperty("roundRobin", turn);
                object->setProperty("gain", -1.5 * layer);
                object->setProperty("tune", turn - 1);
                object->setProperty("release", 0.05);
                if (layer % 2 == 1)
                    object->setProperty("velocityCurve", "squared");
                if (turn % 2 == 0)
                    object->setProperty("releaseShape", "decibels");
                recordings.add(entry);
            }
        }
        const auto name = juce::String::formatted("r%03d-release.wav", root);
        if (!write(name))
            return false;
        auto entry = recording("samples/grand/" + name, root, root, juce::Array<juce::var>{1, 127});
        entry.getDynamicObject()->setProperty("trigger", "release");
        entry.getDynamicObject()->setProperty("releaseDecay", releaseDecay);
        recordings.add(entry);
    }

    auto* grand = new juce::DynamicObject();
    grand->setProperty("name", "Grand");
    grand->setProperty("note", 60);
    grand->setProperty("recordings", recordings);
    auto* manifest = new juce::DynamicObject();
    manifest->setProperty("playback", "keyboard");
    manifest->setProperty("language", "en");
    juce::Array<juce::var> slots{juce::var(grand)};
    if (shape.ordinarySlot)
    {
        auto* bell = new juce::DynamicObject();
        bell->setProperty("name", "Bell");
        bell->setProperty("note", 100);
        slots.add(juce::var(bell));
    }
    manifest->setProperty("samples", slots);
    if (shape.controllers)
    {
        auto* controllers = new juce::DynamicObject();
        controllers->setProperty("volume", true);
        manifest->setProperty("controllers", juce::var(controllers));
    }
    return resources.getChildFile("instrument.json")
               .replaceWithText(juce::JSON::toString(juce::var(manifest), true)) &&
           writeWav(resources.getChildFile("samples").getChildFile("001.wav"), 48000.0,
                    {tone(1000.0, 4800)});
}

std::vector<std::pair<int, juce::MidiMessage>> phrase()
{
    std::vector<std::pair<int, juce::MidiMessage>> events;
    int frame = 512;
    // Every root of the small shape, soft and loud, twice, with note-offs of different lengths.
    for (int strike = 0; strike < 16; ++strike)
    {
        const int key = 2 * (strike % 4) + strike / 8;
        const auto velocity = static_cast<juce::uint8>(strike % 8 < 4 ? 40 : 110);
        events.emplace_back(frame, juce::MidiMessage::noteOn(1, key, velocity));
        events.emplace_back(frame + 1200 + 300 * strike, juce::MidiMessage::noteOff(1, key));
        frame += 6000;
    }
    // Under the pedal (moved on block boundaries, where a VST3 host hands it over): the release
    // trigger waits for the lift; the ordinary slot beside it.
    frame = 512 * 190;
    events.emplace_back(frame, juce::MidiMessage::controllerEvent(1, 64, 127));
    events.emplace_back(frame + 100, juce::MidiMessage::noteOn(1, 2, juce::uint8{90}));
    events.emplace_back(frame + 100, juce::MidiMessage::noteOn(1, 100, juce::uint8{90}));
    events.emplace_back(frame + 2000, juce::MidiMessage::noteOff(1, 2));
    events.emplace_back(frame + 2000, juce::MidiMessage::noteOff(1, 100));
    events.emplace_back(512 * 210, juce::MidiMessage::controllerEvent(1, 64, 0));
    return events;
}

int phraseFrames()
{
    return 512 * 250;
}

} // namespace nusk::test::library
