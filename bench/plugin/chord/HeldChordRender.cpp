// Plays a standard MIDI file through an instrument folder, as `nusk render FOLDER` does (a copy of
// the built VST3 binary with the folder as its Resources, JUCE's VST3 host, 48 kHz, 512-frame
// blocks), and prints the CPU time of the render alone: the opening of the plug-in and the loading
// of its recordings, which are the same for every chord, stay out of the figure and out of its
// noise. The render ends at the file's last event; no tail.
//   nusk_chord_render FOLDER MIDI [OUT.wav]
// Prints `key value` lines: cpu_seconds (user + system of the whole process, every thread),
// wall_seconds, audio_seconds, and the peak of the first and of the last second of the output, so
// that a chord that fell silent before the end cannot pass for a cheap one. NUSK_BENCH_BUNDLE names
// another build's bundle to play through.
#include <BundleCopy.h>
#include <Hosting.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

juce::File playedBundle()
{
    const char* chosen = std::getenv("NUSK_BENCH_BUNDLE");
    return juce::File(chosen != nullptr && *chosen != 0 ? chosen : NUSK_BUNDLE_PATH);
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The file's channel events at their frames, and the frame of its last event (meta included, so
// that an end of track after the last note sets the length).
std::vector<nusk::hosting::TimedMidi> readMidi(const juce::File& file, int& lastFrame)
{
    juce::MidiFile midi;
    juce::FileInputStream stream(file);
    if (!stream.openedOk() || !midi.readFrom(stream))
        return {};
    midi.convertTimestampTicksToSeconds();
    lastFrame = static_cast<int>(std::lround(midi.getLastTimestamp() * rate));
    std::vector<nusk::hosting::TimedMidi> events;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* held : *midi.getTrack(t))
            if (!held->message.isMetaEvent() && !held->message.isSysEx())
                events.push_back(
                    {static_cast<int>(std::lround(held->message.getTimeStamp() * rate)),
                     held->message});
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
    return events;
}

// The folder's entries linked, not copied, into the copy's Resources: an imported library runs to
// hundreds of megabytes, which a copy per run would read and write again.
bool linkFolder(const juce::File& folder, const juce::File& resources)
{
    for (const auto& entry : folder.findChildFiles(
             juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        if (!entry.createSymbolicLink(resources.getChildFile(entry.getFileName()), false))
            return false;
    return true;
}

float peakOf(const juce::AudioBuffer<float>& audio, int start, int length)
{
    start = juce::jlimit(0, audio.getNumSamples(), start);
    length = juce::jlimit(0, audio.getNumSamples() - start, length);
    return juce::jmax(audio.getMagnitude(0, start, length), audio.getMagnitude(1, start, length));
}

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

int play(const juce::File& folder, const juce::File& midiFile, const juce::File& output)
{
    int frames = 0;
    const auto midi = readMidi(midiFile, frames);
    if (frames <= 0)
    {
        std::fprintf(stderr, "cannot read %s as a MIDI file with length\n",
                     midiFile.getFullPathName().toRawUTF8());
        return 1;
    }
    nusk::hosting::BundleCopy copy(playedBundle(), "nusk-chord");
    if (!copy.isValid() || !folder.getChildFile("instrument.json").existsAsFile() ||
        !linkFolder(folder, copy.resources()))
    {
        std::fprintf(stderr, "cannot put %s beside a copy of %s\n",
                     folder.getFullPathName().toRawUTF8(),
                     playedBundle().getFullPathName().toRawUTF8());
        return 1;
    }
    auto plugin = nusk::hosting::load(copy.bundle(), rate, blockSize).instance;
    if (plugin == nullptr)
    {
        std::fprintf(stderr, "cannot load %s\n", copy.bundle().getFullPathName().toRawUTF8());
        return 1;
    }
    plugin->enableAllBuses();
    plugin->prepareToPlay(rate, blockSize);

    const int channels = juce::jmax(2, plugin->getTotalNumOutputChannels());
    juce::AudioBuffer<float> out(2, frames);
    juce::AudioBuffer<float> block(channels, blockSize);
    juce::MidiBuffer events;
    auto next = midi.begin();

    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    for (int start = 0; start < frames; start += blockSize)
    {
        const int length = juce::jmin(blockSize, frames - start);
        block.setSize(channels, length, false, false, true);
        block.clear();
        events.clear();
        for (; next != midi.end() && next->frame < start + length; ++next)
            events.addEvent(next->message, juce::jmax(0, next->frame - start));
        plugin->processBlock(block, events);
        for (int c = 0; c < 2; ++c)
            out.copyFrom(c, start, block, c, 0, length);
    }
    const double cpu = processCpuSeconds() - cpuBefore;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    plugin->releaseResources();

    const int second = static_cast<int>(rate);
    std::printf("cpu_seconds %.6f\nwall_seconds %.6f\naudio_seconds %.6f\n", cpu, wall,
                frames / rate);
    std::printf("first_second_peak %.6f\nlast_second_peak %.6f\n", peakOf(out, 0, second),
                peakOf(out, frames - second, second));
    if (output != juce::File() && !writeWav(output, out))
    {
        std::fprintf(stderr, "cannot write %s\n", output.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4)
    {
        std::fprintf(stderr, "usage: %s FOLDER MIDI [OUT.wav]\n", argv[0]);
        return 2;
    }
    // This thread is the host's message thread, as in a DAW.
    juce::ScopedJuceInitialiser_GUI framework;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    return play(cwd.getChildFile(argv[1]), cwd.getChildFile(argv[2]),
                argc == 4 ? cwd.getChildFile(argv[3]) : juce::File());
}
