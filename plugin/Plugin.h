#pragma once

#include "ControlledRender.h"
#include "Effects.h"
#include "InstrumentDescription.h"
#include "Sampler.h"
#include "StreamReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace vorrel
{

// Raw values of one slot's parameters; null for slots the instrument does not use.
struct SampleValues
{
    std::atomic<float>* gain = nullptr;
    std::atomic<float>* pitch = nullptr;
    std::atomic<float>* note = nullptr;
};

class StreamCountsAnswer;

class Processor : public juce::AudioProcessor, public juce::VST3ClientExtensions
{
public:
    Processor();
    ~Processor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    // A VST3 host may ask an instrument that streams for its StreamCounts.
    std::int32_t queryIAudioProcessor(const Steinberg::TUID iid, void** obj) override;

    // Declaration order is construction order: the engine is built before the parameter tree and
    // destroyed after it.
    juce::File resources;
    juce::var instrument;
    // The manifest read once: what the parameters, the loader and the window start from.
    InstrumentDescription description;
    nusk::Sampler sampler;
    nusk::Effects effects;
    std::array<std::atomic<float>*, nusk::effectCount> effectValues{};
    std::array<SampleValues, nusk::maxSlots> sampleValues{};
    juce::AudioProcessorValueTreeState parameters;
    std::atomic<int> previewRequest{-1};
    std::atomic<float>* sampleChoice = nullptr;
    juce::MidiKeyboardState keyboardState;
    // Silent stretches are skipped in one step; off, every frame runs the whole chain, as the
    // tests' reference for what the skip must reproduce.
    bool skipSilentFrames = true;
    // Voices are rendered over the stretches between events, one voice after the other; off, all
    // voices are rendered frame after frame, as the tests' reference for what the stretches must
    // reproduce.
    bool renderStretches = true;
    // The MIDI controllers the instrument answers and each channel's values; with none answered,
    // the voices render exactly as before controllers existed.
    nusk::ChannelControllers controllers;
    // An instrument past its memory budget streams its recordings: this instance's voices'
    // windows, and the process's reader that fills them. Null when everything is held.
    std::shared_ptr<StreamReader> streamReader;
    std::shared_ptr<StreamedRecordings> streams;
    // Frames real-time voices played as silence because the disk was late; the window shows it.
    std::atomic<std::int64_t> streamUnderruns{0};

private:
    // What a VST3 host that asks is told of the disk; null when nothing streams.
    std::unique_ptr<StreamCountsAnswer> streamCountsAnswer;

    // Offline, before each stretch: waits until every streaming voice's window holds what it
    // asked for, so that a bounce never misses a frame.
    void waitForStreams();
    void handleEvent(const juce::MidiMessage& message, int mode);
    void renderStretch(float* const* out, int channels, int start, int length);
    void renderFrame(float* const* out, int channels, int frame);

    // The longest stretch rendered in one go, and its scratch: each frame's vibrato ratio and the
    // voices' sums. Sized outside the audio thread, for the largest block the host announced.
    static constexpr int longestStretch = 8192;
    std::vector<double> stretchVibrato;
    std::vector<double> stretchLeft;
    std::vector<double> stretchRight;
    void sizeStretches(int frames);
    nusk::ControlledScratch controlledScratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Processor)
};

} // namespace vorrel
