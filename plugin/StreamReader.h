#pragma once

#include "StreamWindow.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vorrel
{

// One instance's streamed recordings and its voices' windows, as the reader thread serves them.
// Made and filled on the message thread before it is attached; the audio thread touches only the
// windows and the counters.
struct StreamedRecordings
{
    struct File
    {
        juce::File file;
        std::int64_t frames = 0; // as loaded: never read past, whatever the file holds now
    };

    std::vector<File> files; // by recording index
    std::vector<std::unique_ptr<nusk::StreamWindow>> windows;

    // Recordings that went missing, shrank, changed or could not be read while streamed: each
    // counted once, however many voices played it. The window shows the count.
    std::atomic<int> faults{0};
    // Frames a real-time voice played as silence because they had not arrived; the audio thread
    // adds to it.
    std::atomic<std::int64_t> underruns{0};

    // Set by the reader thread, one per file.
    std::vector<std::atomic<bool>> faulted;

    StreamedRecordings(std::vector<File> streamed, int voices, std::int32_t windowFrames);
};

// The one thread of a process that reads streamed recordings from disk into voices' windows, for
// every instance that streams. It never blocks the audio thread: windows are served by polling
// their requests. Files are opened and read here only.
class StreamReader
{
public:
    // The process's reader, started with its first holder and stopped with its last.
    static std::shared_ptr<StreamReader> shared();

    StreamReader();
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Message thread.
    void attach(const std::shared_ptr<StreamedRecordings>& recordings);
    void detach(const std::shared_ptr<StreamedRecordings>& recordings);

    // Called before every read from a file (tests slow the disk with it). Set before attaching.
    std::function<void()> beforeRead;

private:
    struct Served
    {
        std::shared_ptr<StreamedRecordings> recordings;
        std::vector<std::unique_ptr<juce::AudioFormatReader>> readers; // opened when first needed
        std::vector<juce::int64> stamps; // modification time and size as first opened
    };

    void run();
    bool servePass();
    bool serveWindow(Served& served, nusk::StreamWindow& window);
    juce::AudioFormatReader* readerFor(Served& served, int recording);
    void fault(Served& served, int recording);

    juce::AudioFormatManager formats;
    std::mutex lock; // the served list: message thread and reader thread, never the audio thread
    std::condition_variable changed;
    std::vector<Served> served;
    bool stopping = false;
    std::thread thread;
    std::vector<float> left, right; // one block of frames on its way into a window
};

} // namespace vorrel
