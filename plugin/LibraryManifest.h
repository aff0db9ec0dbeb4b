#pragma once

// The whole-library extension of the manifest: a "samples" entry's "recordings", read once here
// for the loader and the checker alike.

#include "InstrumentRules.h"
#include "Library.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace vorrel
{

// One recording of a slot as its manifest entry asks for it. A recording with an unusable file,
// root or keys is kept here with its problems and left out by the loader; an unusable optional
// key is ignored for that key alone, as a slot's keys are.
struct RecordingDescription
{
    juce::String file; // as written, relative to Resources
    int root = 60;
    bool hasKeys = false;
    int lowKey = 0;
    int highKey = 127;
    EntryKeys keys; // velocity, round robin, release and loop, the slot's own as defaults
    float gain = 0; // decibels
    float tune = 0; // cents
    nusk::VelocityCurve velocityCurve;
    nusk::ReleaseShape releaseShape = nusk::ReleaseShape::linear;
    nusk::Trigger trigger = nusk::Trigger::attack;
    float releaseDecay = 0;     // decibels per second
    juce::StringArray problems; // what leaves it out: a bad file path, root or keys

    bool usable() const { return problems.isEmpty(); }
};

// The keys of a "recordings" entry that the plug-in reads.
constexpr std::array<const char*, 15> recordingKeys{
    "file",          "root",         "keys",    "velocity",     "roundRobin",
    "gain",          "tune",         "release", "loop",         "loopMode",
    "velocityCurve", "releaseShape", "trigger", "releaseDecay", "name"};

// Whether a recording's path stays inside samples/: relative, under samples/, no "." or ".."
// part, no backslash and no empty part. Links that leave the folder are refused at load.
bool isRecordingPath(const juce::String& path);

// The file a recording names, or a File{} when the path or a link on it leads outside samples/.
juce::File recordingFile(const juce::File& resources, const juce::String& path);

// The recordings of one "samples" entry; `defaults` is the entry itself, whose keys the
// recordings take where they do not give their own.
std::vector<RecordingDescription> describeRecordings(const juce::var& entry);

} // namespace vorrel
