#include "StreamReader.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vorrel
{

namespace
{

// Frames read from a file at once: large enough for the disk, small enough that one window's
// read never keeps the others waiting long.
constexpr int blockFrames = 16384;
// How often the thread looks again when no window wanted anything.
constexpr auto idlePoll = std::chrono::milliseconds(1);

juce::int64 stampOf(const juce::File& file)
{
    if (!file.existsAsFile())
        return -1;
    return file.getLastModificationTime().toMilliseconds() * 1000003 + file.getSize();
}

} // namespace

StreamedRecordings::StreamedRecordings(std::vector<File> streamed, int voices,
                                       std::int32_t windowFrames)
    : files(std::move(streamed)), faulted(files.size())
{
    for (int v = 0; v < voices; ++v)
        windows.push_back(std::make_unique<nusk::StreamWindow>(windowFrames));
}

std::shared_ptr<StreamReader> StreamReader::shared()
{
    static std::mutex sharedLock;
    static std::weak_ptr<StreamReader> current;
    const std::scoped_lock held(sharedLock);
    auto reader = current.lock();
    if (reader == nullptr)
    {
        reader = std::make_shared<StreamReader>();
        current = reader;
    }
    return reader;
}

StreamReader::StreamReader() : left(blockFrames), right(blockFrames)
{
    formats.registerBasicFormats();
    thread = std::thread([this] { run(); });
}

StreamReader::~StreamReader()
{
    {
        const std::scoped_lock held(lock);
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

void StreamReader::attach(const std::shared_ptr<StreamedRecordings>& recordings)
{
    {
        const std::scoped_lock held(lock);
        Served entry;
        entry.recordings = recordings;
        entry.readers.resize(recordings->files.size());
        entry.stamps.assign(recordings->files.size(), -1);
        served.push_back(std::move(entry));
    }
    changed.notify_all();
}

void StreamReader::detach(const std::shared_ptr<StreamedRecordings>& recordings)
{
    const std::scoped_lock held(lock);
    served.erase(std::remove_if(served.begin(), served.end(),
                                [&](const Served& s) { return s.recordings == recordings; }),
                 served.end());
}

void StreamReader::run()
{
    std::unique_lock held(lock);
    while (!stopping)
        if (!servePass())
            changed.wait_for(held, idlePoll);
}

bool StreamReader::servePass()
{
    bool busy = false;
    for (auto& entry : served)
        for (auto& window : entry.recordings->windows)
            busy = serveWindow(entry, *window) || busy;
    return busy;
}

juce::AudioFormatReader* StreamReader::readerFor(Served& entry, int recording)
{
    const auto index = static_cast<std::size_t>(recording);
    const auto& file = entry.recordings->files[index].file;
    auto& reader = entry.readers[index];
    if (reader == nullptr)
    {
        reader.reset(formats.createReaderFor(file));
        entry.stamps[index] = stampOf(file);
    }
    // A file that changed since it was opened is not the recording that was loaded.
    if (reader == nullptr || stampOf(file) != entry.stamps[index] ||
        reader->lengthInSamples < entry.recordings->files[index].frames)
        return nullptr;
    return reader.get();
}

void StreamReader::fault(Served& entry, int recording)
{
    const auto index = static_cast<std::size_t>(recording);
    entry.readers[index].reset();
    auto& recordings = *entry.recordings;
    if (!recordings.faulted[index].exchange(true))
        recordings.faults.fetch_add(1);
}

bool StreamReader::serveWindow(Served& entry, nusk::StreamWindow& window)
{
    const auto asked = window.request();
    const int recording = asked.recording;
    if (recording < 0 || recording >= static_cast<int>(entry.recordings->files.size()))
        return false;
    const auto index = static_cast<std::size_t>(recording);
    if (entry.recordings->faulted[index].load())
    {
        window.fail(asked);
        return true;
    }
    const std::int64_t frames = entry.recordings->files[index].frames;
    const auto count =
        static_cast<int>(std::min<std::int64_t>({asked.space, blockFrames, frames - asked.from}));
    if (count <= 0)
        return false; // the voice is past the recording's end: nothing to read

    if (beforeRead)
        beforeRead();
    auto* reader = readerFor(entry, recording);
    float* destinations[2] = {left.data(), right.data()};
    const int channels = reader == nullptr ? 0 : std::min(2, static_cast<int>(reader->numChannels));
    if (reader == nullptr || !reader->read(destinations, channels, asked.from, count))
    {
        fault(entry, recording);
        window.fail(asked);
        return true;
    }
    if (channels == 1)
        std::copy_n(left.begin(), count, right.begin());
    // As at load: a NaN or an infinity plays as silence.
    for (int i = 0; i < count; ++i)
    {
        const auto at = static_cast<std::size_t>(i);
        left[at] = std::isfinite(left[at]) ? left[at] : 0.0f;
        right[at] = std::isfinite(right[at]) ? right[at] : 0.0f;
    }
    window.deliver(asked, left.data(), right.data(), count);
    return true;
}

} // namespace vorrel
