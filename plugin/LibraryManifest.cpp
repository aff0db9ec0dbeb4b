#include "LibraryManifest.h"

#include <cmath>
#include <cstdlib>
#include <limits.h>

namespace vorrel
{

namespace
{

bool isNumber(const juce::var& value)
{
    return (value.isInt() || value.isInt64() || value.isDouble()) &&
           std::isfinite(static_cast<double>(value));
}

bool isKey(const juce::var& value)
{
    return isPlainInteger(value) && static_cast<int>(value) >= 0 && static_cast<int>(value) <= 127;
}

// The entry's keys that its recordings inherit, overlaid by the recording's own.
juce::var withDefaults(const juce::var& entry, const juce::var& recording)
{
    auto merged = std::make_unique<juce::DynamicObject>();
    for (const char* key : {"velocity", "roundRobin", "release", "loop", "loopMode"})
        if (entry.hasProperty(key))
            merged->setProperty(key, entry[key]);
    if (auto* own = recording.getDynamicObject())
        for (const auto& property : own->getProperties())
            merged->setProperty(property.name, property.value);
    return juce::var(merged.release());
}

void readCurve(const juce::var& value, RecordingDescription& r)
{
    using Kind = nusk::VelocityCurve::Kind;
    if (value.isString())
    {
        const auto name = value.toString();
        if (name == "linear" || name == "squared" || name == "soundfont")
        {
            r.velocityCurve.kind = name == "linear"    ? Kind::linear
                                   : name == "squared" ? Kind::squared
                                                       : Kind::soundfont;
            return;
        }
    }
    else if (value.isObject())
    {
        nusk::VelocityCurve curve;
        curve.kind = Kind::tracked;
        bool usable = true;
        if (value.hasProperty("track"))
        {
            const auto track = value["track"];
            usable = isNumber(track) && std::abs(static_cast<double>(track)) <= 100.0;
            curve.track = usable ? static_cast<float>(static_cast<double>(track)) : 100.0f;
        }
        if (const auto* points = value["points"].getArray())
            for (const auto& point : *points)
            {
                const auto* pair = point.getArray();
                const bool fits = pair != nullptr && pair->size() == 2 && isNumber((*pair)[0]) &&
                                  isNumber((*pair)[1]) && static_cast<double>((*pair)[0]) >= 0 &&
                                  static_cast<double>((*pair)[0]) <= 127 &&
                                  static_cast<double>((*pair)[1]) >= 0 &&
                                  static_cast<double>((*pair)[1]) <= 1 &&
                                  (curve.points.empty() ||
                                   static_cast<double>((*pair)[0]) > curve.points.back().first);
                usable = usable && fits;
                if (fits)
                    curve.points.emplace_back(static_cast<float>(static_cast<double>((*pair)[0])),
                                              static_cast<float>(static_cast<double>((*pair)[1])));
            }
        else if (value.hasProperty("points"))
            usable = false;
        if (usable)
        {
            r.velocityCurve = std::move(curve);
            return;
        }
    }
    r.keys.ignored.add("velocityCurve");
}

void readOptionalKeys(const juce::var& recording, RecordingDescription& r)
{
    if (recording.hasProperty("gain"))
    {
        const auto gain = recording["gain"];
        if (isNumber(gain) && std::abs(static_cast<double>(gain)) <= 120.0)
            r.gain = static_cast<float>(static_cast<double>(gain));
        else
            r.keys.ignored.add("gain");
    }
    if (recording.hasProperty("tune"))
    {
        const auto tune = recording["tune"];
        if (isNumber(tune) && std::abs(static_cast<double>(tune)) <= 4800.0)
            r.tune = static_cast<float>(static_cast<double>(tune));
        else
            r.keys.ignored.add("tune");
    }
    if (recording.hasProperty("velocityCurve"))
        readCurve(recording["velocityCurve"], r);
    if (recording.hasProperty("releaseShape"))
    {
        const auto shape = recording["releaseShape"].toString();
        if (recording["releaseShape"].isString() && (shape == "linear" || shape == "decibels"))
            r.releaseShape =
                shape == "linear" ? nusk::ReleaseShape::linear : nusk::ReleaseShape::decibels;
        else
            r.keys.ignored.add("releaseShape");
    }
    if (recording.hasProperty("trigger"))
    {
        const auto trigger = recording["trigger"].toString();
        const bool known =
            recording["trigger"].isString() && (trigger == "attack" || trigger == "release" ||
                                                trigger == "first" || trigger == "legato");
        if (known)
            r.trigger = trigger == "attack"    ? nusk::Trigger::attack
                        : trigger == "release" ? nusk::Trigger::release
                        : trigger == "first"   ? nusk::Trigger::first
                                               : nusk::Trigger::legato;
        else
            r.keys.ignored.add("trigger");
    }
    if (recording.hasProperty("releaseDecay"))
    {
        const auto decay = recording["releaseDecay"];
        if (isNumber(decay) && static_cast<double>(decay) >= 0 &&
            static_cast<double>(decay) <= 1000.0)
            r.releaseDecay = static_cast<float>(static_cast<double>(decay));
        else
            r.keys.ignored.add("releaseDecay");
    }
}

RecordingDescription describeRecording(const juce::var& entry, const juce::var& recording)
{
    RecordingDescription r;
    if (!recording.isObject())
    {
        r.problems.add("not an object");
        return r;
    }
    r.file = recording["file"].toString();
    if (!recording["file"].isString() || !isRecordingPath(r.file))
        r.problems.add("\"file\" must name a file under samples/ (no \"..\", not absolute)");
    if (isKey(recording["root"]))
        r.root = static_cast<int>(recording["root"]);
    else
        r.problems.add("\"root\" must be a whole number 0..127");
    if (recording.hasProperty("keys"))
    {
        const auto* pair = recording["keys"].getArray();
        if (pair != nullptr && pair->size() == 2 && isKey((*pair)[0]) && isKey((*pair)[1]) &&
            static_cast<int>((*pair)[0]) <= static_cast<int>((*pair)[1]))
        {
            r.hasKeys = true;
            r.lowKey = static_cast<int>((*pair)[0]);
            r.highKey = static_cast<int>((*pair)[1]);
        }
        else if (pair != nullptr && pair->size() == 2 && isPlainInteger((*pair)[0]) &&
                 isPlainInteger((*pair)[1]) &&
                 static_cast<int>((*pair)[0]) > static_cast<int>((*pair)[1]))
            r.problems.add("\"keys\" [" + (*pair)[0].toString() + ", " + (*pair)[1].toString() +
                           "] is out of order: low must not pass high");
        else if (pair != nullptr && pair->size() == 2 && isPlainInteger((*pair)[0]) &&
                 isPlainInteger((*pair)[1]))
            r.problems.add("\"keys\" [" + (*pair)[0].toString() + ", " + (*pair)[1].toString() +
                           "] lies outside the keys 0..127");
        else
            r.problems.add("\"keys\" must be [low, high], whole numbers 0..127");
    }
    r.keys = readEntryKeys(withDefaults(entry, recording));
    readOptionalKeys(recording, r);
    return r;
}

} // namespace

bool isRecordingPath(const juce::String& path)
{
    if (!path.startsWith("samples/") || path.containsChar('\\') || path.containsChar('\0'))
        return false;
    const auto parts = juce::StringArray::fromTokens(path, "/", "");
    for (const auto& part : parts)
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    return parts.size() >= 2;
}

juce::File recordingFile(const juce::File& resources, const juce::String& path)
{
    if (!isRecordingPath(path))
        return {};
    const auto folder = resources.getChildFile("samples");
    const auto file = resources.getChildFile(path);
    char folderPath[PATH_MAX];
    char filePath[PATH_MAX];
    if (realpath(folder.getFullPathName().toRawUTF8(), folderPath) == nullptr ||
        realpath(file.getFullPathName().toRawUTF8(), filePath) == nullptr)
        return file; // missing: the loader says so
    const juce::String inside = juce::String::fromUTF8(folderPath) + "/";
    return juce::String::fromUTF8(filePath).startsWith(inside) ? file : juce::File{};
}

std::vector<RecordingDescription> describeRecordings(const juce::var& entry)
{
    std::vector<RecordingDescription> recordings;
    if (const auto* list = entry["recordings"].getArray())
        for (const auto& recording : *list)
            recordings.push_back(describeRecording(entry, recording));
    return recordings;
}

} // namespace vorrel
