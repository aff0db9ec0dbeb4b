#include "Render.h"

#include "DemoPhrase.h"
#include "DiskRecord.h"

#include <Hosting.h>
#include <X11Screen.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>

namespace nusk::render
{

namespace
{

// Every failure ends the run with one line; the exit status tells usage errors from the rest.
struct Failure
{
    juce::String message;
    int status = 1;
};

constexpr int usageStatus = 2;

} // namespace

juce::File defaultBundle()
{
    return juce::File{NUSK_DEFAULT_BUNDLE};
}

bool isNumber(const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return false;
    auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    const auto value = std::strtod(start, &end);
    return *end == '\0' && std::isfinite(value);
}

namespace
{

// The MIDI to play, and where it ends: the last event of the file, or the demo phrase's last
// note-off.
struct Performance
{
    std::vector<hosting::TimedMidi> events;
    double seconds = 0.0;
};

Performance readMidi(const juce::File& file, double sampleRate)
{
    juce::MidiFile midi;
    juce::FileInputStream stream(file);
    if (!file.existsAsFile() || !stream.openedOk() || !midi.readFrom(stream) ||
        midi.getNumTracks() == 0)
        throw Failure{"cannot read '" + file.getFullPathName() + "' as a standard MIDI file"};
    midi.convertTimestampTicksToSeconds();

    Performance performance;
    performance.seconds = midi.getLastTimestamp();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack(t))
        {
            const auto& message = holder->message;
            if (message.isMetaEvent() || message.isSysEx())
                continue;
            const auto frame = static_cast<int>(std::lround(message.getTimeStamp() * sampleRate));
            performance.events.push_back({frame, message});
        }
    std::stable_sort(performance.events.begin(), performance.events.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
    return performance;
}

Performance demoPerformance(double sampleRate)
{
    return {demoPhrase(sampleRate), demoPhraseSeconds()};
}

// Opened before anything is loaded, so that a bad path fails at once rather than after a render.
std::unique_ptr<juce::FileOutputStream> openOutput(const juce::File& file)
{
    if (file.isDirectory())
        throw Failure{"cannot write '" + file.getFullPathName() + "': it is a folder"};
    if (!file.getParentDirectory().isDirectory())
        throw Failure{"cannot write '" + file.getFullPathName() + "': no folder '" +
                      file.getParentDirectory().getFullPathName() + "'"};
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (stream->failedToOpen() || !stream->setPosition(0) || stream->truncate().failed())
        throw Failure{"cannot write '" + file.getFullPathName() +
                      "': " + stream->getStatus().getErrorMessage()};
    return stream;
}

std::unique_ptr<juce::AudioPluginInstance> loadInstrument(const juce::File& bundle,
                                                          double sampleRate, int blockSize)
{
    if (!bundle.exists())
        throw Failure{"no VST3 bundle at '" + bundle.getFullPathName() + "'"};
    const auto found = hosting::scan(bundle);
    if (found.isEmpty())
        throw Failure{"'" + bundle.getFullPathName() +
                      "' is not a VST3 plug-in this host can load"};

    const juce::PluginDescription* instrument = nullptr;
    for (const auto* description : found)
        if (description->isInstrument && instrument == nullptr)
            instrument = description;
    if (instrument == nullptr)
        throw Failure{"'" + bundle.getFullPathName() + "' holds no instrument, only " +
                      found.getFirst()->name + " (" + found.getFirst()->category + ")"};

    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription(*instrument, sampleRate, blockSize, error);
    if (instance == nullptr)
        throw Failure{"cannot open " + instrument->name + " from '" + bundle.getFullPathName() +
                      "': " + error};
    return instance;
}

void applyState(juce::AudioPluginInstance& plugin, const juce::File& file)
{
    juce::MemoryBlock state;
    if (!file.existsAsFile() || !file.loadFileAsData(state))
        throw Failure{"cannot read state file '" + file.getFullPathName() + "'"};
    plugin.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
}

// A choice takes its text or its index; every other parameter takes a number in the units its
// own text shows, converted by the plug-in itself.
float normalisedValue(juce::AudioProcessorParameter& parameter, const juce::String& id,
                      const juce::String& text)
{
    if (parameter.isDiscrete())
    {
        const auto choices = hosting::choiceTexts(parameter);
        const auto named = choices.indexOf(text);
        const auto numbered =
            std::all_of(choices.begin(), choices.end(), [](const auto& c) { return isNumber(c); });
        const auto last = static_cast<float>(juce::jmax(1, choices.size() - 1));
        if (named >= 0)
            return static_cast<float>(named) / last;
        if (!numbered && isNumber(text))
        {
            const auto index = text.getIntValue();
            if (index < 0 || index >= choices.size() || !text.containsOnly("0123456789"))
                throw Failure{"'" + id + "' has choices 0 to " + juce::String(choices.size() - 1) +
                                  ", not " + text,
                              usageStatus};
            return static_cast<float>(index) / last;
        }
    }
    if (!isNumber(text))
        throw Failure{"'" + id + "' wants a number, not '" + text + "'", usageStatus};
    return juce::jlimit(0.0f, 1.0f, parameter.getValueForText(text));
}

void applySettings(juce::AudioPluginInstance& plugin, const Options& options)
{
    for (const auto& id : options.settingOrder)
    {
        auto* parameter = hosting::findParameterById(plugin, id);
        if (parameter == nullptr)
            throw Failure{"no parameter with the ID '" + id + "' in " + plugin.getName(),
                          usageStatus};
        parameter->setValueNotifyingHost(normalisedValue(*parameter, id, options.settings[id]));
    }
}

// The host hands parameter changes to the plug-in with the next block, and the tail depends on
// them: one silent block first, then the question.
double reportedTail(juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    plugin.enableAllBuses();
    plugin.prepareToPlay(sampleRate, blockSize);
    juce::AudioBuffer<float> block(juce::jmax(2, plugin.getTotalNumOutputChannels()), blockSize);
    block.clear();
    juce::MidiBuffer none;
    plugin.processBlock(block, none);
    const auto tail = plugin.getTailLengthSeconds();
    plugin.releaseResources();
    return tail;
}

void writeWav(std::unique_ptr<juce::FileOutputStream> stream, const juce::File& file,
              const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, 2, bits, {}, 0));
    if (writer == nullptr)
        throw Failure{"cannot write '" + file.getFullPathName() + "' as a " + juce::String(bits) +
                      "-bit WAV file"};
    stream.release(); // the writer owns it now
    if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()) || !writer->flush())
        throw Failure{"cannot write '" + file.getFullPathName() + "' (disk full?)"};
}

juce::String decibels(double level)
{
    if (level <= 0.0)
        return "-inf dBFS";
    return juce::String(20.0 * std::log10(level), 1) + " dBFS";
}

juce::String summary(const juce::File& file, const juce::AudioBuffer<float>& audio,
                     double sampleRate, double midiSeconds, double tail, double reported)
{
    double peak = 0.0, sumOfSquares = 0.0;
    int nonFinite = 0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double value = audio.getSample(c, i);
            if (!std::isfinite(value))
            {
                ++nonFinite;
                continue;
            }
            peak = std::max(peak, std::abs(value));
            sumOfSquares += value * value;
        }
    const auto count = juce::jmax(1, audio.getNumChannels() * audio.getNumSamples());
    auto line = file.getFullPathName() + ": " +
                juce::String(audio.getNumSamples() / sampleRate, 3) + " s at " +
                juce::String(sampleRate, 0) + " Hz (" + juce::String(midiSeconds, 3) +
                " s of MIDI + " + juce::String(tail, 3) + " s tail";
    if (tail != reported)
        line << ", cut from the " << juce::String(reported, 3) << " s reported";
    line << "), peak " << decibels(peak) << ", RMS " << decibels(std::sqrt(sumOfSquares / count));
    if (nonFinite > 0)
        line << ", " << nonFinite << " values not finite";
    return line;
}

juce::String snapshot(juce::AudioPluginInstance& plugin, const juce::File& file)
{
    if (!plugin.hasEditor())
        throw Failure{plugin.getName() + " has no window to snapshot"};
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        throw Failure{"cannot snapshot: no X display"};

    juce::Image image;
    {
        juce::DocumentWindow window(plugin.getName(), juce::Colours::black, 0);
        window.setUsingNativeTitleBar(false);
        window.setTitleBarHeight(0);
        auto* editor = plugin.createEditorIfNeeded();
        if (editor == nullptr)
            throw Failure{plugin.getName() + " did not open its window"};
        window.setContentOwned(editor, true);
        window.setTopLeftPosition(0, 0);
        window.setVisible(true);
        window.toFront(false);
        // The plug-in draws its view in its own child window; give it time to map and paint.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1500);

        const auto area = editor->getScreenBounds();
        if (area.isEmpty())
            throw Failure{plugin.getName() + " opened an empty window"};
        std::vector<unsigned int> pixels(static_cast<size_t>(area.getWidth() * area.getHeight()));
        if (nuskGrabScreen(area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                           pixels.data()) != 0)
            throw Failure{"cannot read the window back from the X display"};
        image = juce::Image(juce::Image::ARGB, area.getWidth(), area.getHeight(), false);
        juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                bitmap.setPixelColour(
                    x, y,
                    juce::Colour(0xff000000u |
                                 pixels[static_cast<size_t>(y * area.getWidth() + x)]));
    }

    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    if (stream.failedToOpen() || !png.writeImageToStream(image, stream))
        throw Failure{"cannot write '" + file.getFullPathName() + "'"};
    return file.getFullPathName() + ": window snapshot, " + juce::String(image.getWidth()) + " x " +
           juce::String(image.getHeight());
}

int renderAll(const Options& options, std::ostream& out)
{
    const auto performance = options.midi ? readMidi(*options.midi, options.sampleRate)
                                          : demoPerformance(options.sampleRate);

    const auto existed = options.output.existsAsFile();
    auto stream = openOutput(options.output);
    // A failed run leaves no half-written file behind.
    struct Cleanup
    {
        const juce::File& file;
        bool keep = false;
        bool existed;
        ~Cleanup()
        {
            if (!keep && !existed)
                file.deleteFile();
        }
    } cleanup{options.output, false, existed};

    auto plugin = loadInstrument(options.bundle, options.sampleRate, options.blockSize);
    if (options.state)
        applyState(*plugin, *options.state);
    applySettings(*plugin, options);
    // A bounce: an instrument that streams waits for the disk rather than miss a frame.
    plugin->setNonRealtime(true);
    if (options.saveState)
    {
        juce::MemoryBlock state;
        plugin->getStateInformation(state);
        if (!options.saveState->replaceWithData(state.getData(), state.getSize()))
            throw Failure{"cannot write '" + options.saveState->getFullPathName() + "'"};
    }

    const auto reported = reportedTail(*plugin, options.sampleRate, options.blockSize);
    const auto tail =
        std::isfinite(reported) ? juce::jlimit(0.0, options.maxTail, reported) : options.maxTail;
    const auto frames =
        static_cast<int>(std::ceil((performance.seconds + tail) * options.sampleRate));
    const auto audio =
        hosting::render(*plugin, frames, performance.events, options.sampleRate, options.blockSize);
    writeWav(std::move(stream), options.output, audio, options.sampleRate, options.bits);
    cleanup.keep = true;
    auto line =
        summary(options.output, audio, options.sampleRate, performance.seconds, tail, reported);
    if (const auto disk = askDiskRecord(*plugin))
        line << describe(*disk);
    out << line << std::endl;

    if (options.snapshot)
        out << snapshot(*plugin, *options.snapshot) << std::endl;
    return 0;
}

} // namespace

int run(const Options& options, const juce::String& program, std::ostream& out, std::ostream& err)
{
    try
    {
        return renderAll(options, out);
    }
    catch (const Failure& failure)
    {
        err << program << ": " << failure.message << std::endl;
        return failure.status;
    }
}

} // namespace nusk::render
