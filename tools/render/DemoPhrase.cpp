#include "DemoPhrase.h"

#include <algorithm>
#include <cmath>

namespace nusk::render
{

namespace
{
constexpr double secondsPerBeat = 60.0 / demoBeatsPerMinute;

int frameAt(double seconds, double sampleRate)
{
    return static_cast<int>(std::lround(seconds * sampleRate));
}
} // namespace

const std::vector<DemoNote>& demoNotes()
{
    // C, F and G under a melody, then the closing C alone.
    static const std::vector<DemoNote> notes{
        {0, 4, 48, 0.55f},
        {0, 4, 55, 0.5f},
        {0, 1, 64, 0.75f},
        {1, 1, 67, 0.7f},
        {2, 1, 72, 0.8f},
        {3, 1, 71, 0.7f},
        {4, 4, 53, 0.55f},
        {4, 4, 60, 0.5f},
        {4, 1.5, 69, 0.8f},
        {5.5, 0.5, 67, 0.6f},
        {6, 1, 65, 0.7f},
        {7, 1, 64, 0.65f},
        {8, 4, 55, 0.55f},
        {8, 4, 62, 0.5f},
        {8, 1, 62, 0.7f},
        {9, 1, 65, 0.7f},
        {10, 1, 71, 0.75f},
        {11, 1, 74, 0.8f},
        {12, 4, demoClosingNote, 0.8f},
    };
    return notes;
}

double demoPhraseSeconds()
{
    double end = 0.0;
    for (const auto& note : demoNotes())
        end = std::max(end, (note.startBeat + note.lengthBeats) * secondsPerBeat);
    return end;
}

double demoClosingNoteStart()
{
    return demoNotes().back().startBeat * secondsPerBeat;
}

double demoClosingNoteEnd()
{
    const auto& closing = demoNotes().back();
    return (closing.startBeat + closing.lengthBeats) * secondsPerBeat;
}

std::vector<hosting::TimedMidi> demoPhrase(double sampleRate)
{
    std::vector<hosting::TimedMidi> events;
    for (const auto& note : demoNotes())
    {
        const auto start = note.startBeat * secondsPerBeat;
        const auto end = (note.startBeat + note.lengthBeats) * secondsPerBeat;
        events.push_back(
            {frameAt(start, sampleRate), juce::MidiMessage::noteOn(1, note.note, note.velocity)});
        events.push_back({frameAt(end, sampleRate), juce::MidiMessage::noteOff(1, note.note)});
    }
    // Offs before ons at the same frame, so that a repeated note is released before it starts
    // again.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b)
                     {
                         if (a.frame != b.frame)
                             return a.frame < b.frame;
                         return a.message.isNoteOff() && !b.message.isNoteOff();
                     });
    return events;
}

} // namespace nusk::render
