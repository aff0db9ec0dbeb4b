#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A small SoundFont writer: enough of the format to make fonts that show what a reader does, for
// the importer's tests and the host tests that play what it made of them.
namespace nusk::test::sf2
{

using Bytes = std::vector<std::uint8_t>;

enum : int
{
    genInitialAttenuation = 48,
    genReleaseVolEnv = 38,
    genInstrument = 41,
    genKeyRange = 43,
    genVelRange = 44,
    genSampleId = 53,
    genSampleModes = 54,
    genOverridingRootKey = 58,
};

// A key or velocity range as a generator's amount.
int range(int lo, int hi);

using Zone = std::vector<std::pair<int, int>>; // generators in the order the format wants them

struct TestSample
{
    std::string name;
    int period; // frames of one cycle at 44 kHz
    int originalPitch;
};

// One modulator record. Sources are the format's words: the controller's index, 0x80 for a MIDI
// controller, 0x100 for a negative direction, 0x200 for bipolar, the curve from bit 10.
struct TestModulator
{
    int source, destination, amount, amountSource = 0, transform = 0;
};

struct TestPreset
{
    std::string name;
    int program, bank;
    std::vector<Zone> zones;
    std::vector<std::vector<TestModulator>> modulators = {}; // per zone, as far as given
};

struct TestFont
{
    std::vector<TestSample> samples;
    std::vector<std::vector<Zone>> instruments;
    // Per instrument and zone, as far as given.
    std::vector<std::vector<std::vector<TestModulator>>> instrumentModulators;
    std::vector<TestPreset> presets;
    bool sm24 = false;
    // Compressed fonts may end their sample data on an odd byte, which some writers leave unpadded.
    bool oddSamples = false, padOddSamples = true;

    // The tables by name, to be damaged by a test before they are put together.
    std::map<std::string, Bytes> tables() const;
    Bytes bytes(const std::map<std::string, Bytes>& tables) const;
    Bytes bytes() const { return bytes(tables()); }
};

// The samples' rate and length, and where their loops start.
constexpr int sampleRate = 44000;
constexpr int sampleFrames = 1000;
constexpr int loopStart = 200;

juce::File writeFont(const juce::File& folder, const Bytes& bytes, const char* name = "sines.sf2");

} // namespace nusk::test::sf2
