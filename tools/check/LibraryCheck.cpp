#include "LibraryCheck.h"

#include "PlotColours.h"

namespace nusk::check
{

namespace
{

juce::String recordingName(const vorrel::RecordingDescription& recording, int index)
{
    return "recording " + juce::String(index) +
           (recording.file.isNotEmpty() ? " (" + recording.file + ")" : juce::String());
}

juce::String loadProblem(const vorrel::RecordingLoad& entry)
{
    using Outcome = vorrel::SlotLoad::Outcome;
    switch (entry.load.outcome)
    {
    case Outcome::missing:
        return "is missing";
    case Outcome::undecodable:
        return "cannot be read as audio";
    case Outcome::rejected:
        switch (entry.load.acceptance)
        {
        case vorrel::Acceptance::tooLong:
            return "lasts longer than 30 s";
        case vorrel::Acceptance::overBudget:
            return "does not fit in the memory budget that the recordings before it left";
        case vorrel::Acceptance::rateTooHigh:
        case vorrel::Acceptance::rateTooLow:
            return "has a rate outside 8000..192000 Hz";
        case vorrel::Acceptance::unsupportedChannels:
            return "has other than one or two channels";
        case vorrel::Acceptance::empty:
            return "holds no frames";
        case vorrel::Acceptance::accepted:
            break;
        }
        return "is rejected";
    case Outcome::loaded:
    case Outcome::notListed:
        break;
    }
    return {};
}

// Runs of keys with the same uncovered velocities, as "keys 0-20 at velocities 1-127".
juce::StringArray uncoveredRuns(const nusk::Library& library, int slot)
{
    juce::StringArray runs;
    const auto gapsOf = [&](int key)
    {
        juce::StringArray gaps;
        int start = -1;
        for (int v = 1; v <= 128; ++v)
        {
            const bool silent = v <= 127 && soundingRecordings(library, slot, key, v) == 0;
            if (silent && start < 0)
                start = v;
            if (!silent && start >= 0)
            {
                gaps.add(start == v - 1 ? juce::String(start)
                                        : juce::String(start) + "-" + juce::String(v - 1));
                start = -1;
            }
        }
        return gaps.joinIntoString(", ");
    };
    int runStart = 0;
    juce::String runGaps = gapsOf(0);
    for (int key = 1; key <= nusk::keyCount; ++key)
    {
        const auto gaps = key < nusk::keyCount ? gapsOf(key) : juce::String("end");
        if (gaps == runGaps)
            continue;
        if (runGaps.isNotEmpty())
            runs.add((runStart == key - 1
                          ? "key " + juce::String(runStart)
                          : "keys " + juce::String(runStart) + "-" + juce::String(key - 1)) +
                     " at velocities " + runGaps);
        runStart = key;
        runGaps = gaps;
    }
    return runs;
}

} // namespace

int soundingRecordings(const nusk::Library& library, int slot, int key, int velocity)
{
    int count = 0;
    const auto [first, last] = library.onKey(slot, key);
    for (const int32_t* id = first; id != last; ++id)
    {
        const auto& r = library.recordings[static_cast<std::size_t>(*id)];
        const bool starts = r.trigger == nusk::Trigger::attack || r.trigger == nusk::Trigger::first;
        count += starts && r.velocity.holds(velocity) && r.rank == 0 ? 1 : 0;
    }
    return count;
}

void checkLibrary(const vorrel::InstrumentDescription& description, Report& report,
                  std::vector<Finding>& findings)
{
    if (description.recordingsBeyondLimit > 0)
        findings.push_back({true, "instrument.json",
                            juce::String(description.recordingsBeyondLimit) +
                                " recordings are past the limit of " +
                                juce::String(nusk::maxRecordings) +
                                " per instrument: the last ones in manifest order are left out"});
    vorrel::loadLibrary(report.resources, description, report.budgetUsed, *report.library);
    if (!report.library->empty())
        report.budgetUsed = report.library->budgetUsed;
    for (const auto& recording : report.library->pool)
        report.heldBytes += static_cast<std::int64_t>(recording.heldBytes());

    for (const auto& entry : report.library->report)
    {
        const auto& recording = description.slots[static_cast<std::size_t>(entry.slot)]
                                    .recordings[static_cast<std::size_t>(entry.index)];
        auto& slotReport = report.slotReports[static_cast<std::size_t>(entry.slot)];
        const auto where = "slot " + juce::String(entry.slot);
        const auto name = recordingName(recording, entry.index);
        for (const auto& problem : recording.problems)
            findings.push_back({true, where, name + ": " + problem + "; it is left out"});
        for (const auto& key : recording.keys.ignored)
            findings.push_back({true, where,
                                name + ": \"" + key +
                                    "\" cannot be used; the recording plays as if it "
                                    "were absent"});
        if (recording.usable() && entry.pathRefused)
            findings.push_back({true, where,
                                name + " leads outside samples/ through a link; it "
                                       "is left out"});
        if (const auto problem = loadProblem(entry); problem.isNotEmpty())
            findings.push_back({true, where, name + " " + problem + "; it is left out"});
        slotReport.loadedRecordings +=
            entry.load.outcome == vorrel::SlotLoad::Outcome::loaded ? 1 : 0;
    }

    const auto& library = report.library->library;
    for (int slot = 0; slot < report.slots; ++slot)
    {
        const auto& described = description.slots[static_cast<std::size_t>(slot)];
        auto& slotReport = report.slotReports[static_cast<std::size_t>(slot)];
        slotReport.holdsLibrary = described.hasRecordings;
        slotReport.recordings = static_cast<int>(described.recordings.size());
        if (!described.hasRecordings || report.library->empty())
            continue;
        const auto runs = uncoveredRuns(library, slot);
        if (!runs.isEmpty())
            findings.push_back({false, "slot " + juce::String(slot),
                                "no recording sounds on " + runs.joinIntoString("; ")});
    }
}

juce::Image plotCoverage(const Report& report)
{
    using namespace plotColours;
    constexpr int left = 60, top = 40, cell = 5, panelHeight = 127 * 2 + 40;
    std::vector<int> slots;
    for (const auto& slot : report.slotReports)
        if (slot.holdsLibrary)
            slots.push_back(slot.slot);
    const int width = left + nusk::keyCount * cell + 20;
    const int height = top + static_cast<int>(slots.size()) * panelHeight + 20;
    juce::Image image(juce::Image::RGB, width, juce::jmax(height, 120), true,
                      juce::SoftwareImageType());
    juce::Graphics g(image);
    g.fillAll(background);
    g.setColour(ink);
    g.setFont(juce::Font(18.0f, juce::Font::bold));
    g.drawText("Recordings sounding per key and velocity", left, 8, width - left, 24,
               juce::Justification::left);
    const auto& library = report.library->library;
    for (std::size_t p = 0; p < slots.size(); ++p)
    {
        const int slot = slots[p];
        const int y0 = top + static_cast<int>(p) * panelHeight + 20;
        g.setColour(ink);
        g.setFont(juce::Font(14.0f));
        g.drawText("slot " + juce::String(slot) + " \"" +
                       report.slotReports[static_cast<std::size_t>(slot)].choice + "\"",
                   left, y0 - 20, width - left, 18, juce::Justification::left);
        g.setColour(muted);
        g.drawText("127", 4, y0, left - 8, 14, juce::Justification::right);
        g.drawText("1", 4, y0 + 127 * 2 - 14, left - 8, 14, juce::Justification::right);
        for (int key = 0; key < nusk::keyCount; ++key)
            for (int v = 1; v <= 127; ++v)
            {
                const int count =
                    report.library->empty() ? 0 : soundingRecordings(library, slot, key, v);
                g.setColour(count == 0 ? gapShade.withAlpha(1.0f)
                                       : slotLayerBar.withMultipliedBrightness(
                                             1.0f / static_cast<float>(juce::jmin(count, 4))));
                g.fillRect(left + key * cell, y0 + (127 - v) * 2, cell, 2);
            }
        g.setColour(muted);
        for (int key = 0; key < nusk::keyCount; key += 12)
            g.drawText(noteName(key), left + key * cell, y0 + 127 * 2 + 2, 40, 14,
                       juce::Justification::left);
    }
    return image;
}

} // namespace nusk::check
