#include "BenchPlugin.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace nusk::bench
{

namespace
{

std::vector<float> tone(int frames, double hz, double phase)
{
    std::vector<float> v(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<float>(
            0.3 * std::sin(phase + 2.0 * juce::MathConstants<double>::pi * hz * i / rate) *
            std::exp(-i / (rate * 8.0)));
    return v;
}

} // namespace

juce::File timedBundle()
{
    const char* chosen = std::getenv("NUSK_BENCH_BUNDLE");
    return chosen != nullptr && *chosen != 0 ? juce::File(chosen) : test::builtBundle();
}

std::unique_ptr<test::TestBundle> instrument(const juce::File& source, int slots, double seconds,
                                             int channels, const juce::String& manifestKeys,
                                             const juce::String& slotKeys)
{
    auto bundle = std::make_unique<test::TestBundle>(source);
    juce::StringArray entries;
    const int frames = static_cast<int>(seconds * rate);
    for (int i = 0; i < slots; ++i)
    {
        const int root = 36 + 4 * (i % 16);
        entries.add("{\"name\": \"s" + juce::String(i) + "\", \"note\": " + juce::String(root) +
                    (slotKeys.isEmpty() ? "" : ", " + slotKeys) + "}");
        const double hz = 440.0 * std::pow(2.0, (root - 69) / 12.0);
        if (channels == 1)
            bundle->writeSample(i, rate, {tone(frames, hz, 0.0)}, 16);
        else
            bundle->writeSample(i, rate, {tone(frames, hz, 0.0), tone(frames, hz, 0.5)}, 16);
    }
    bundle->writeManifest("{\"playback\": \"keyboard\", " + manifestKeys +
                          (manifestKeys.isEmpty() ? "" : ", ") + "\"samples\": [" +
                          entries.joinIntoString(",") + "]}");
    return bundle;
}

void setNormalised(juce::AudioPluginInstance& plugin,
                   std::initializer_list<std::pair<const char*, float>> values)
{
    for (const auto& [id, value] : values)
        if (auto* p = hosting::findParameterById(plugin, id))
            p->setValueNotifyingHost(value);
}

void everyEffectOn(juce::AudioPluginInstance& plugin)
{
    setNormalised(plugin, {{"tone", 0.6f},
                           {"vowel", 0.3f},
                           {"voice", 0.7f},
                           {"vibrato", 0.4f},
                           {"drive", 0.5f},
                           {"echo", 0.5f},
                           {"space", 0.5f},
                           {"gain", 0.8f}});
}

} // namespace nusk::bench
