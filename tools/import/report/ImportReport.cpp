#include "report/ImportReport.h"

#include "plan/Layers.h"
#include "plan/WholeLibrary.h"

#include <Headroom.h>
#include <Output.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>

namespace nusk::import
{

namespace
{

std::ostream& operator<<(std::ostream& out, const juce::String& text)
{
    return out << text.toRawUTF8();
}

juce::String channelsText(int channels)
{
    return channels == 1 ? "mono" : channels == 2 ? "stereo" : juce::String(channels) + " channels";
}

juce::String plural(int count, const juce::String& one, const juce::String& many)
{
    return juce::String(count) + " " + (count == 1 ? one : many);
}

juce::String loopModeText(nusk::LoopMode mode)
{
    return mode == nusk::LoopMode::sustain ? "sustain" : "continuous";
}

// What a slot does at note-off, as the slot line says it.
juce::String noteOffText(const PlannedSlot& slot, const WrittenSlot& written)
{
    const auto& n = written.noteOff;
    juce::String text = n.followsNote ? ", release " + juce::String(n.release, 3) + " s"
                                      : juce::String(", one-shot");
    if (n.loopMode != nusk::LoopMode::none)
        text << ", " << loopModeText(n.loopMode) << " loop " << juce::String(n.loopStart) << "-"
             << juce::String(n.loopEnd)
             << (n.unrolled ? " (played out under the envelope)"
                            : " (from " + slot.noteOff.loopFrom + ")");
    else if (n.unrolled)
        text << ", loop played out until the envelope dies away";
    if (n.envelopeWritten)
        text << ", envelope written";
    if (n.loopLeftOut.isNotEmpty())
        text << ", loop left out: " << n.loopLeftOut;
    return text;
}

juce::var noteOffJson(const WrittenSlot& written)
{
    const auto& n = written.noteOff;
    auto* object = new juce::DynamicObject();
    object->setProperty("release", n.followsNote ? juce::var(n.release) : juce::var());
    object->setProperty("loop", n.loopMode == nusk::LoopMode::none
                                    ? juce::var()
                                    : juce::var(juce::Array<juce::var>{n.loopStart, n.loopEnd}));
    object->setProperty("loopMode", n.loopMode == nusk::LoopMode::none
                                        ? juce::var()
                                        : juce::var(loopModeText(n.loopMode)));
    object->setProperty("envelopeWritten", n.envelopeWritten);
    object->setProperty("loopUnrolled", n.unrolled);
    object->setProperty("loopLeftOut",
                        n.loopLeftOut.isEmpty() ? juce::var() : juce::var(n.loopLeftOut));
    return juce::var(object);
}

void printLevelling(const Levelling& levelling, std::ostream& out)
{
    using check::dbText;
    out << "\nLevel: at velocity 127, " << check::chordOrFill(levelling.keyboard, levelling.notes)
        << " on the loudest recordings would reach " << dbText(levelling.beforeDb) << " dBFS; ";
    if (levelling.gainDb < 0)
        out << "every slot's gain lowered by " << juce::String(-levelling.gainDb, 1) << " dB to "
            << dbText(levelling.afterDb) << " dBFS";
    else
        out << "the source's levels kept";
    out << ", " << juce::String(levelling.headroomDb(), 1)
        << " dB of headroom. One note alone at velocity " << check::headroom::singleNoteVelocity
        << " peaks at " << dbText(levelling.singleNoteDb) << " dBFS.\n";
    if (levelling.clamped > 0)
        out << "  " << plural(levelling.clamped, "slot stays", "slots stay")
            << " at the lowest gain, -60 dB, a little louder against the others than in the "
               "source\n";
}

// The slots of each root, in root order.
std::map<int, std::vector<const PlannedSlot*>> slotsByRoot(const Plan& plan)
{
    std::map<int, std::vector<const PlannedSlot*>> roots;
    for (const auto& slot : plan.slots)
        roots[slot.root].push_back(&slot);
    return roots;
}

// What each root kept of the source's layers and round robins, where the source had more than one
// of either anywhere.
void printDynamics(const Plan& plan, std::ostream& out)
{
    const auto roots = slotsByRoot(plan);
    const bool any =
        std::any_of(plan.slots.begin(), plan.slots.end(),
                    [](const PlannedSlot& s) { return s.rootLayers > 1 || s.sourceTurns > 1; });
    if (!any)
        return;
    out << "\nDynamics kept on each root (velocity layers and round robins of the source there):\n";
    for (const auto& [root, slots] : roots)
        out << "  " << check::noteName(root).paddedRight(' ', 4) << "  " << rootDynamicsText(slots)
            << "\n";
}

// A slot of many recordings in a line: how many, over which keys, layers and turns, and how long
// they are together.
juce::String recordingsText(const PlannedSlot& slot, const WrittenSlot& written)
{
    int low = 127, high = 0, turns = 0, releases = 0;
    std::set<std::pair<int, int>> layers;
    double seconds = 0;
    for (const auto& r : slot.recordings)
    {
        low = std::min(low, r.loKey);
        high = std::max(high, r.hiKey);
        layers.insert({r.velocityLow, r.velocityHigh});
        turns = std::max(turns, r.roundRobin);
        releases += r.region.trigger == Trigger::release ? 1 : 0;
    }
    for (const auto& r : written.recordings)
        seconds += r.seconds;
    juce::String text = plural(static_cast<int>(slot.recordings.size()), "recording", "recordings");
    text << " on keys " << check::noteName(low) << "-" << check::noteName(high) << ", "
         << plural(static_cast<int>(layers.size()), "velocity range", "velocity ranges");
    if (turns > 1)
        text << ", " << turns << " round robins";
    if (releases > 0)
        text << ", " << releases << " release triggers";
    text << ", " << juce::String(seconds, 1) << " s in all";
    return text;
}

juce::var levellingJson(const Levelling& levelling)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("measuredOn", check::chordOrFill(levelling.keyboard, levelling.notes));
    object->setProperty("beforeDb", levelling.beforeDb);
    object->setProperty("gainDb", levelling.gainDb);
    object->setProperty("afterDb", levelling.afterDb);
    object->setProperty("headroomDb", levelling.headroomDb());
    object->setProperty("singleNoteDb", levelling.singleNoteDb);
    object->setProperty("clampedSlots", levelling.clamped);
    return juce::var(object);
}

} // namespace

LeftBehind everythingLeftBehind(const Imported& imported)
{
    auto all = imported.plan.leftBehind;
    for (const auto& [kind, count] : imported.library.leftBehind)
        all[kind] += count;
    for (const auto& [kind, count] : imported.written.leftBehind)
        all[kind] += count;
    return all;
}

void printImport(const Imported& imported, std::ostream& out)
{
    const auto& plan = imported.plan;
    out << "Imported the " << imported.library.format << " "
        << imported.library.source.getFullPathName() << "\n";
    out << "into " << imported.written.folder.getFullPathName() << ": \"" << imported.options.name
        << "\" (plug-in code " << imported.options.pluginCode << "), "
        << (plan.keyboard ? "a keyboard" : "pads") << ", "
        << plural(static_cast<int>(plan.slots.size()), "slot", "slots") << "\n\n";

    for (std::size_t i = 0; i < plan.slots.size(); ++i)
    {
        const auto& slot = plan.slots[i];
        const auto& written = imported.written.slots[i];
        if (!slot.recordings.empty())
        {
            out << "  slot " << juce::String(static_cast<int>(i)).paddedLeft(' ', 2) << "  "
                << check::noteName(slot.root).paddedRight(' ', 4) << "  " << slot.name << "  ("
                << recordingsText(slot, written) << ")\n";
            continue;
        }
        out << "  slot " << juce::String(static_cast<int>(i)).paddedLeft(' ', 2) << "  "
            << check::noteName(slot.root).paddedRight(' ', 4) << "  " << slot.name << "  ("
            << juce::String(written.sampleRate / 1000.0, 1) << " kHz "
            << channelsText(written.channels) << " " << written.bitsPerSample << "-bit, "
            << juce::String(written.seconds, 1) << " s" << (written.cut ? ", cut" : "")
            << noteOffText(slot, written);
        if (std::abs(slot.gainDb) > 0.05)
            out << ", gain " << juce::String(slot.gainDb, 1) << " dB";
        if (std::abs(slot.pitch) > 0.005)
            out << ", pitch " << juce::String(slot.pitch, 2);
        if (const auto dynamics = slotDynamicsText(slot); dynamics.isNotEmpty())
            out << ", " << dynamics;
        out << ")  from "
            << slot.region.place.text(imported.library.source.isDirectory()
                                          ? imported.library.source
                                          : imported.library.source.getParentDirectory())
            << "\n";
    }

    printDynamics(plan, out);
    printLevelling(imported.written.levelling, out);
    if (!plan.silentAtRest.empty())
    {
        out << "\nSilent at rest (regions no note sounds with the controllers at the library's "
               "defaults, no pedal and no keyswitch pressed):\n";
        for (const auto& [why, count] : plan.silentAtRest)
            out << "  " << why << ": " << count << "\n";
    }

    out << "\nMIDI controllers the instrument answers:\n";
    if (imported.library.controllers.sources.isEmpty())
        out << "  none\n";
    for (const auto& source : imported.library.controllers.sources)
        out << "  " << source << "\n";

    const auto leftBehind = everythingLeftBehind(imported);
    out << (holdsRecordings(plan)
                ? "\nLeft behind (what the plug-in does not play, and what a limit cut):\n"
                : "\nLeft behind (what the 32 slots do not hold, and what the plug-in does not "
                  "play):\n");
    if (leftBehind.empty())
        out << "  nothing\n";
    for (const auto& [kind, count] : leftBehind)
        out << "  " << kind << ": " << count << "\n";

    if (!imported.library.ignored.empty())
    {
        out << "\nRead and not used (each kind once, with how often the source has it):\n";
        for (const auto& [kind, count] : imported.library.ignored)
            out << "  " << kind << ": " << count << "\n";
    }

    juce::StringArray notes = imported.library.notes;
    notes.addArray(plan.notes);
    notes.addArray(imported.written.notes);
    if (!notes.isEmpty())
    {
        out << "\nNotes:\n";
        for (const auto& note : notes)
            out << "  " << note << "\n";
    }

    const int problems = imported.check.problemCount();
    out << "\nCheck: ";
    if (problems == 0)
        out << "the plug-in will use everything as written\n";
    else
    {
        out << plural(problems, "problem", "problems") << "\n";
        for (const auto& finding : imported.check.findings)
            if (finding.problem)
                out << "  " << finding.where << ": " << finding.message << "\n";
    }
}

juce::var importJson(const Imported& imported, const juce::String& plot)
{
    const auto& plan = imported.plan;
    juce::Array<juce::var> slots;
    for (std::size_t i = 0; i < plan.slots.size(); ++i)
    {
        const auto& slot = plan.slots[i];
        const auto& written = imported.written.slots[i];
        auto* entry = new juce::DynamicObject();
        entry->setProperty("slot", static_cast<int>(i));
        entry->setProperty("name", slot.name);
        entry->setProperty("note", slot.root);
        entry->setProperty("gain", slot.gainDb);
        entry->setProperty("pitch", slot.pitch);
        entry->setProperty("source", slot.region.place.text());
        entry->setProperty("sourceLayers", slot.sourceLayers);
        entry->setProperty("velocity", juce::Array<juce::var>{slot.velocityLow, slot.velocityHigh});
        entry->setProperty("roundRobin", slot.roundRobin);
        entry->setProperty("sampleRate", written.sampleRate);
        entry->setProperty("channels", written.channels);
        entry->setProperty("bitsPerSample", written.bitsPerSample);
        entry->setProperty("seconds", written.seconds);
        entry->setProperty("cut", written.cut);
        entry->setProperty("noteOff", noteOffJson(written));
        if (!slot.recordings.empty())
            entry->setProperty("recordings", static_cast<int>(slot.recordings.size()));
        slots.add(juce::var(entry));
    }
    auto* leftBehind = new juce::DynamicObject();
    for (const auto& [kind, count] : everythingLeftBehind(imported))
        leftBehind->setProperty(kind, count);
    auto* silentAtRest = new juce::DynamicObject();
    for (const auto& [why, count] : plan.silentAtRest)
        silentAtRest->setProperty(why, count);
    auto* ignored = new juce::DynamicObject();
    for (const auto& [kind, count] : imported.library.ignored)
        ignored->setProperty(kind, count);
    juce::StringArray notes = imported.library.notes;
    notes.addArray(plan.notes);
    notes.addArray(imported.written.notes);

    auto* object = new juce::DynamicObject();
    object->setProperty("ok", imported.check.problemCount() == 0);
    object->setProperty("format", imported.library.format);
    object->setProperty("source", imported.library.source.getFullPathName());
    object->setProperty("folder", imported.written.folder.getFullPathName());
    object->setProperty("name", imported.options.name);
    object->setProperty("pluginCode", imported.options.pluginCode);
    object->setProperty("playback", plan.keyboard ? "keyboard" : "pads");
    object->setProperty("slots", slots);
    juce::Array<juce::var> dynamics;
    for (const auto& [root, members] : slotsByRoot(plan))
    {
        auto* entry = new juce::DynamicObject();
        std::set<std::pair<int, int>> ranges;
        int turns = 0, sourceTurns = 0;
        for (const auto* slot : members)
        {
            ranges.insert({slot->velocityLow, slot->velocityHigh});
            turns = std::max(turns, slot->turnsKept);
            sourceTurns = std::max(sourceTurns, slot->sourceTurns);
        }
        entry->setProperty("note", root);
        entry->setProperty("layers", static_cast<int>(ranges.size()));
        entry->setProperty("sourceLayers", members.front()->rootLayers);
        entry->setProperty("roundRobins", turns);
        entry->setProperty("sourceRoundRobins", sourceTurns);
        entry->setProperty("text", rootDynamicsText(members));
        dynamics.add(juce::var(entry));
    }
    object->setProperty("dynamics", dynamics);
    object->setProperty("level", levellingJson(imported.written.levelling));
    object->setProperty("controllers", imported.library.controllers.sources);
    object->setProperty("leftBehind", juce::var(leftBehind));
    object->setProperty("silentAtRest", juce::var(silentAtRest));
    object->setProperty("ignored", juce::var(ignored));
    object->setProperty("notes", notes);
    object->setProperty("plot", plot.isEmpty() ? juce::var() : juce::var(plot));
    object->setProperty("check", check::reportJson(imported.check, {}));
    return juce::var(object);
}

} // namespace nusk::import
