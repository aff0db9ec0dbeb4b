#include "Output.h"

#include "Dynamics.h"
#include "ReleaseCheck.h"

#include <StreamPlan.h>
#include <cmath>
#include <ostream>

namespace nusk::check
{

juce::String pitchName(double note)
{
    const auto nearest = juce::roundToInt(note);
    const auto cents = juce::roundToInt((note - nearest) * 100.0);
    return noteName(nearest) + (cents >= 0 ? " +" : " ") + juce::String(cents) + " ct";
}

namespace
{

juce::String outcomeName(const vorrel::SlotLoad& load)
{
    using Outcome = vorrel::SlotLoad::Outcome;
    switch (load.outcome)
    {
    case Outcome::loaded:
        return "loaded";
    case Outcome::missing:
        return "missing";
    case Outcome::undecodable:
        return "unreadable";
    case Outcome::rejected:
        return "rejected";
    case Outcome::notListed:
        break;
    }
    return "not listed";
}

juce::String acceptanceName(vorrel::Acceptance acceptance)
{
    using vorrel::Acceptance;
    switch (acceptance)
    {
    case Acceptance::rateTooHigh:
        return "rateTooHigh";
    case Acceptance::empty:
        return "empty";
    case Acceptance::rateTooLow:
        return "rateTooLow";
    case Acceptance::unsupportedChannels:
        return "unsupportedChannels";
    case Acceptance::tooLong:
        return "tooLong";
    case Acceptance::overBudget:
        return "overBudget";
    case Acceptance::accepted:
        break;
    }
    return "accepted";
}

// Byte and frame counts can pass 32 bits; the framework's var takes them as its own 64-bit type.
juce::var wide(std::int64_t value)
{
    return static_cast<juce::int64>(value);
}

juce::String mebibytes(std::int64_t bytes)
{
    return juce::String(static_cast<double>(bytes) / 1048576.0, 1) + " MiB";
}

juce::String decibels(float level)
{
    return level > 0.0f ? juce::String(juce::Decibels::gainToDecibels(level, -1000.0f), 1) + " dBFS"
                        : juce::String("silent");
}

juce::String channelsName(int channels)
{
    return channels == 1   ? juce::String("mono")
           : channels == 2 ? juce::String("stereo")
                           : juce::String(channels) + " channels";
}

// A few words for the slot table; the findings below it give the whole story.
juce::String shortReason(const vorrel::SlotLoad& load)
{
    using vorrel::Acceptance;
    switch (load.acceptance)
    {
    case Acceptance::rateTooHigh:
    case Acceptance::rateTooLow:
        return juce::String(load.sampleRate, 0) + " Hz";
    case Acceptance::empty:
        return "no frames";
    case Acceptance::unsupportedChannels:
        return channelsName(load.channels);
    case Acceptance::tooLong:
        return juce::String(static_cast<double>(load.frames) / load.sampleRate, 2) + " s";
    case Acceptance::overBudget:
        return "over the memory budget";
    case Acceptance::accepted:
        break;
    }
    return {};
}

juce::String slotDetails(const Report& report, const SlotReport& slot)
{
    juce::String line = juce::String(slot.slot).paddedLeft(' ', 4) + "  " +
                        ("\"" + slot.choice + "\"").paddedRight(' ', 22) + " " +
                        outcomeName(slot.load).paddedRight(' ', 11);
    const auto& load = slot.load;
    if (slot.holdsLibrary)
        return juce::String(slot.slot).paddedLeft(' ', 4) + "  " +
               ("\"" + slot.choice + "\"").paddedRight(' ', 22) + " " +
               juce::String(slot.loadedRecordings) + " of " + juce::String(slot.recordings) +
               " recordings loaded, written for " + noteName(slot.note) + " (" +
               juce::String(slot.note) + ")";
    if (load.outcome == vorrel::SlotLoad::Outcome::rejected)
        return line + shortReason(load);
    if (load.outcome != vorrel::SlotLoad::Outcome::loaded)
        return line.trimEnd();

    const auto& figures = slot.figures;
    const auto& sample = (*report.recordings)[static_cast<std::size_t>(slot.slot)];
    line << juce::String(load.sampleRate, 0) << " Hz " << channelsName(load.channels) << ", "
         << juce::String(figures.seconds, 2) << " s, peak " << decibels(figures.peak) << ", "
         << static_cast<int>(sample.onsets.size())
         << (sample.onsets.size() == 1 ? " onset, " : " onsets, ") << "pitch "
         << (figures.pitchedSlices > 0
                 ? pitchName(figures.medianNote) + " (" + juce::String(figures.medianHz, 1) + " Hz)"
                 : juce::String("none found"))
         << ", root " << noteName(slot.note) << " (" << slot.note << "), "
         << mebibytes(vorrel::bytesPerFrame * load.frames);
    return line;
}

// The slot's line of the table, with its velocity range and turn at the end when it has them.
juce::String slotLine(const Report& report, const SlotReport& slot)
{
    const auto dynamics = dynamicsText(slot);
    const auto release = noteReleaseText(slot);
    return slotDetails(report, slot) +
           (dynamics.isEmpty() ? juce::String() : "  [" + dynamics + "]") +
           (release.isEmpty() ? juce::String() : "  [" + release + "]");
}

void printFindings(const Report& report, bool problems, std::ostream& out)
{
    juce::String text;
    int count = 0;
    for (const auto& finding : report.findings)
        if (finding.problem == problems)
        {
            text << "  " << finding.where << ": " << finding.message << "\n";
            ++count;
        }
    if (count > 0)
        out << "\n" << (problems ? "Problems (" : "Notes (") << count << "):\n" << text;
}

juce::String identityLine(const Report& report)
{
    if (!report.identity.has_value())
        return "built into the bundle";
    const auto& identity = *report.identity;
    if (identity.problem.isNotEmpty())
        return "identity.json cannot be used, nothing builds";
    return "\"" + identity.name + "\", plug-in code '" + identity.pluginCode + "', bundle ID " +
           identity.bundleId + ", product page https://" + identity.productPageHost + "/nusk/ (" +
           (identity.fromFile ? "identity.json" : "the default: the folder has no identity.json") +
           ")";
}

} // namespace

void printReport(const Report& report, const juce::StringArray& plots, std::ostream& out)
{
    out << "Resources: " << report.resources.getFullPathName() << "\n";
    out << "Identity: " << identityLine(report) << "\n";
    out << "Instrument: " << (report.keyboard ? "keyboard" : "pads") << ", " << report.slots
        << (report.slots == 1 ? " slot" : " slots") << " (the key map uses " << report.mappedSlots
        << "), the Sample control starts on \"" << report.startChoice
        << "\", the window opens in \"" << report.defaultRoute << "\"\n";

    if (!report.slotReports.empty())
    {
        out << "\nSlots:\n";
        for (const auto& slot : report.slotReports)
            out << slotLine(report, slot) << "\n";
        out << "Memory: " << mebibytes(report.budgetUsed) << " of "
            << mebibytes(vorrel::sampleBudgetBytes) << " used, "
            << mebibytes(vorrel::sampleBudgetBytes - report.budgetUsed)
            << " left; held at the files' own resolution, the recordings take "
            << mebibytes(report.heldBytes) << "\n";
        if (report.streamedRecordings > 0)
        {
            const bool one = report.streamedRecordings == 1;
            out << "Streaming: past its memory budget of " << report.memoryBudgetMiB << " MiB, "
                << report.streamedRecordings
                << (one ? " recording keeps its" : " recordings keep their") << " first "
                << vorrel::headFrames << " frames in memory and " << (one ? "streams" : "stream")
                << " the rest from disk: " << mebibytes(report.heldWhenStreaming) << " in memory\n";
        }
    }

    juce::StringArray languages;
    for (const auto& language : report.languages)
        languages.add(language.route + " " + language.native +
                      (language.rightToLeft ? " (right to left)" : ""));
    out << "\nLanguages: " << (languages.isEmpty() ? "none" : languages.joinIntoString(", "))
        << "\n";

    juce::StringArray pictures;
    for (const auto& picture : report.pictures)
        pictures.add(picture.file + " " +
                     (!picture.exists ? juce::String("missing")
                      : picture.width == 0
                          ? juce::String("unreadable")
                          : juce::String(picture.width) + "x" + juce::String(picture.height)));
    out << "Pictures: " << pictures.joinIntoString(", ") << "\n";

    if (!plots.isEmpty())
        out << "Plots: " << plots.joinIntoString(", ") << "\n";

    printFindings(report, true, out);
    printFindings(report, false, out);

    const auto problems = report.problemCount();
    out << "\n"
        << (problems == 0 ? juce::String("No problems: the plug-in uses everything as written.")
                          : juce::String(problems) + (problems == 1 ? " problem" : " problems") +
                                ": the plug-in will ignore, change or reject what is listed "
                                "above.")
        << "\n";
}

juce::var reportJson(const Report& report, const juce::StringArray& plots)
{
    auto object = [] { return juce::var(new juce::DynamicObject()); };

    auto instrument = object();
    auto* i = instrument.getDynamicObject();
    i->setProperty("playback", report.keyboard ? "keyboard" : "pads");
    i->setProperty("entries", report.entries);
    i->setProperty("slots", report.slots);
    i->setProperty("mappedSlots", report.mappedSlots);
    i->setProperty("startChoiceIndex", report.startChoiceIndex);
    i->setProperty("startChoice", report.startChoice);
    i->setProperty("defaultRoute", report.defaultRoute);
    i->setProperty("budgetUsed", wide(report.budgetUsed));
    i->setProperty("budgetLeft", wide(vorrel::sampleBudgetBytes - report.budgetUsed));
    i->setProperty("heldBytes", wide(report.heldBytes));
    i->setProperty("streamedRecordings", report.streamedRecordings);
    i->setProperty("heldBytesWhenStreaming", wide(report.heldWhenStreaming));

    juce::Array<juce::var> slots;
    for (const auto& slot : report.slotReports)
    {
        auto entry = object();
        auto* s = entry.getDynamicObject();
        const auto& load = slot.load;
        s->setProperty("slot", slot.slot);
        s->setProperty("file", "samples/" + juce::String(slot.slot).paddedLeft('0', 3) + ".wav");
        s->setProperty("name", slot.name);
        s->setProperty("choice", slot.choice);
        s->setProperty("gain", slot.gain);
        s->setProperty("pitch", slot.pitch);
        s->setProperty("note", slot.note);
        if (slot.keys.hasVelocity)
            s->setProperty("velocity",
                           juce::Array<juce::var>{slot.keys.velocity.low, slot.keys.velocity.high});
        if (slot.keys.roundRobin > 0)
            s->setProperty("roundRobin", slot.keys.roundRobin);
        if (slot.turns > 0)
        {
            s->setProperty("turn", slot.turn);
            s->setProperty("turns", slot.turns);
        }
        addReleaseProperties(slot, *s);
        if (slot.holdsLibrary)
        {
            s->removeProperty("file");
            s->setProperty("recordings", slot.recordings);
            s->setProperty("loadedRecordings", slot.loadedRecordings);
        }
        s->setProperty("status", slot.holdsLibrary ? juce::String("library") : outcomeName(load));
        if (load.outcome == vorrel::SlotLoad::Outcome::rejected)
            s->setProperty("reason", acceptanceName(load.acceptance));
        if (load.outcome == vorrel::SlotLoad::Outcome::rejected ||
            load.outcome == vorrel::SlotLoad::Outcome::loaded)
        {
            s->setProperty("sampleRate", load.sampleRate);
            s->setProperty("channels", load.channels);
            s->setProperty("frames", wide(load.frames));
            s->setProperty("bytes", wide(vorrel::bytesPerFrame * load.frames));
            s->setProperty("budgetUsedBefore", wide(load.budgetUsed));
        }
        if (load.outcome == vorrel::SlotLoad::Outcome::loaded)
        {
            const auto& figures = slot.figures;
            const auto& sample = (*report.recordings)[static_cast<std::size_t>(slot.slot)];
            s->setProperty("heldBytes", wide(static_cast<std::int64_t>(sample.heldBytes())));
            s->setProperty("nonFiniteValues", wide(load.nonFiniteValues));
            s->setProperty("seconds", figures.seconds);
            s->setProperty("peak", figures.peak);
            s->setProperty("hop", sample.hop);
            s->setProperty("slices", figures.slices);
            s->setProperty("audibleSlices", figures.audibleSlices);
            s->setProperty("pitchedSlices", figures.pitchedSlices);
            juce::Array<juce::var> onsets;
            for (const auto onset : sample.onsets)
                onsets.add(onset);
            s->setProperty("onsets", onsets);
            if (figures.pitchedSlices > 0)
            {
                s->setProperty("medianPeriod", figures.medianPeriod);
                s->setProperty("medianPitchHz", figures.medianHz);
                s->setProperty("medianNote", figures.medianNote);
                s->setProperty("medianNoteName", pitchName(figures.medianNote));
            }
        }
        slots.add(entry);
    }

    juce::Array<juce::var> languages;
    for (const auto& language : report.languages)
    {
        auto entry = object();
        auto* l = entry.getDynamicObject();
        l->setProperty("route", language.route);
        l->setProperty("native", language.native);
        l->setProperty("rightToLeft", language.rightToLeft);
        l->setProperty("missingKeys", language.missingKeys);
        l->setProperty("hasNotice", language.hasNotice);
        languages.add(entry);
    }

    juce::Array<juce::var> pictures;
    for (const auto& picture : report.pictures)
    {
        auto entry = object();
        auto* p = entry.getDynamicObject();
        p->setProperty("file", picture.file);
        p->setProperty("status", !picture.exists      ? "missing"
                                 : picture.width == 0 ? "unreadable"
                                                      : "ok");
        p->setProperty("width", picture.width);
        p->setProperty("height", picture.height);
        pictures.add(entry);
    }

    juce::Array<juce::var> findings;
    for (const auto& finding : report.findings)
    {
        auto entry = object();
        auto* f = entry.getDynamicObject();
        f->setProperty("severity", finding.problem ? "problem" : "note");
        f->setProperty("where", finding.where);
        f->setProperty("message", finding.message);
        findings.add(entry);
    }

    auto root = object();
    auto* r = root.getDynamicObject();
    r->setProperty("resources", report.resources.getFullPathName());
    r->setProperty("ok", report.problemCount() == 0);
    r->setProperty("problems", report.problemCount());
    r->setProperty("instrument", instrument);
    if (report.identity.has_value() && report.identity->problem.isEmpty())
    {
        auto identity = object();
        auto* fields = identity.getDynamicObject();
        fields->setProperty("name", report.identity->name);
        fields->setProperty("pluginCode", report.identity->pluginCode);
        fields->setProperty("bundleId", report.identity->bundleId);
        fields->setProperty("productPageHost", report.identity->productPageHost);
        fields->setProperty("fromFile", report.identity->fromFile);
        r->setProperty("identity", identity);
    }
    else
        r->setProperty("identity", juce::var());
    r->setProperty("slots", slots);
    r->setProperty("languages", languages);
    r->setProperty("pictures", pictures);
    r->setProperty("findings", findings);
    r->setProperty("plots", plots);
    return root;
}

} // namespace nusk::check
