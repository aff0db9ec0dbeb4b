#include "Plugin.h"

#include "BoundedJson.h"
#include "ControllerMessages.h"
#include "Editor.h"
#include "EffectParameters.h"
#include "Identity.h"
#include "InstrumentLoader.h"
#include "ParameterLayout.h"
#include "SavedState.h"
#include "StreamCountsAnswer.h"
#include "TailLength.h"

#include <chrono>
#include <dlfcn.h>
#include <thread>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vorrel
{

namespace
{

// The binary this code is linked into: the plug-in module, or the app's executable.
juce::File ownBinary()
{
    Dl_info info;
    std::memset(&info, 0, sizeof(info));
    dladdr(static_cast<const void*>(nusk::name), &info);
    return info.dli_fname == nullptr ? juce::File{}
                                     : juce::File{juce::String::fromUTF8(info.dli_fname)};
}

// Each format keeps its instrument inside what gets installed: a VST3 binary lies in
// Contents/<platform>/ of its bundle, so its Resources folder is two levels up; an LV2 bundle holds
// its binary at the top, beside the folder; the app's folder sits beside the executable, which is
// found through the kernel so that a link to it (from a bin folder) leads to the real one.
juce::File locateResources(juce::AudioProcessor::WrapperType format)
{
    if (format == juce::AudioProcessor::wrapperType_Standalone)
        return juce::File{"/proc/self/exe"}.getLinkedTarget().getSiblingFile("Resources");
    if (format == juce::AudioProcessor::wrapperType_LV2)
        return ownBinary().getSiblingFile("Resources");
    return ownBinary().getParentDirectory().getParentDirectory().getChildFile("Resources");
}

juce::var parseManifest(const juce::File& resources)
{
    return nusk::parseBoundedJson(resources.getChildFile("instrument.json"));
}

} // namespace

Processor::Processor()
    : juce::AudioProcessor(
          BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      resources(locateResources(wrapperType)), instrument(parseManifest(resources)),
      description(describeInstrument(instrument)),
      parameters(*this, nullptr, "VorrelNusk", createParameterLayout(description))
{
    sampleChoice = parameters.getRawParameterValue("sample");
    for (std::size_t i = 0; i < nusk::effectParameters.size(); ++i)
        effectValues[i] = parameters.getRawParameterValue(nusk::effectParameters[i].id);

    loadInstrument(*this);
    if (streams != nullptr)
        streamCountsAnswer = std::make_unique<StreamCountsAnswer>(*this);
    controllers.keys = description.controllers;
    // A host may play before it prepares; the usual block size is ready then.
    sizeStretches(512);
}

Processor::~Processor()
{
    if (streamReader != nullptr)
        streamReader->detach(streams);
}

const juce::String Processor::getName() const
{
    return juce::String::fromUTF8(nusk::name);
}

void Processor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    sizeStretches(maximumExpectedSamplesPerBlock);
    const double rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    sampler.sampleRate = rate;
    effects.prepare(rate);
    controllers.prepare(rate);
    sampler.stopAll();
    sampler.resetPedals();
    keyboardState.reset();
}

void Processor::sizeStretches(int frames)
{
    // Larger blocks are rendered in pieces of this size.
    const auto size = static_cast<std::size_t>(juce::jlimit(1, longestStretch, frames));
    for (auto* scratch : {&stretchVibrato, &stretchLeft, &stretchRight})
        scratch->assign(size, 0.0);
    if (controllers.active())
        controlledScratch.size(static_cast<int>(size));
}

void Processor::releaseResources()
{
    sampler.stopAll();
    sampler.resetPedals();
    effects.reset();
    controllers.reset();
    keyboardState.reset();
}

namespace
{

float finiteOrZero(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

// The "sample" choice as a whole number, halves to even; 0 (or below) is the key map.
int modeOf(float rawChoice)
{
    const double rounded = std::nearbyint(static_cast<double>(finiteOrZero(rawChoice)));
    return static_cast<int>(juce::jlimit(-1.0, static_cast<double>(nusk::maxSlots + 1), rounded));
}

} // namespace

void Processor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();

    for (int i = 0; i < sampler.sampleCount; ++i)
    {
        const auto& values = sampleValues[static_cast<std::size_t>(i)];
        auto& settings = sampler.settings[static_cast<std::size_t>(i)];
        settings.gain = juce::jlimit(-60.0f, 6.0f, finiteOrZero(values.gain->load()));
        settings.pitch = juce::jlimit(-24.0f, 24.0f, finiteOrZero(values.pitch->load()));
        settings.note =
            static_cast<int>(juce::jlimit(0.0f, 127.0f, finiteOrZero(values.note->load())));
    }

    nusk::EffectValues raw;
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = effectValues[i]->load();
    effects.set(raw);

    sampler.attack = finiteOrZero(raw[nusk::effect::attack]);
    sampler.release = finiteOrZero(raw[nusk::effect::release]);
    sampler.glide = finiteOrZero(raw[nusk::effect::glide]);
    sampler.updateTables();

    const int preview = previewRequest.exchange(-1);
    if (preview >= 0 && preview < sampler.sampleCount)
        sampler.playSample(preview, 1.0f, 0, -1, 0);

    const int mode = modeOf(sampleChoice->load());
    const int frames = buffer.getNumSamples();
    if (frames > 0)
    {
        keyboardState.processNextMidiBuffer(midi, 0, frames, true);

        const int channels = buffer.getNumChannels();
        auto* const* out = buffer.getArrayOfWritePointers();
        auto event = midi.cbegin();
        const auto end = midi.cend();

        const int longest = renderStretches ? static_cast<int>(stretchLeft.size()) : 1;
        for (int frame = 0; frame < frames;)
        {
            for (; event != end && (*event).samplePosition <= frame; ++event)
                handleEvent((*event).getMessage(), mode);
            const int until = event != end ? juce::jmin(frames, (*event).samplePosition) : frames;

            // Nothing sounds and nothing rings: the frames up to the next event would all be
            // silent, so only the state that time moves is moved (the output is already clear).
            if (skipSilentFrames && !sampler.voicesSounding && effects.holdsSilence() &&
                !sampler.hasVoices())
            {
                effects.skipSilence(until - frame);
                sampler.passTime(until - frame);
                if (controllers.active())
                    nusk::skipControlled(controllers, until - frame);
                frame = until;
                continue;
            }

            if (streams != nullptr && isNonRealtime())
                waitForStreams();
            const int length = juce::jmin(until - frame, longest);
            if (renderStretches)
                renderStretch(out, channels, frame, length);
            else
                renderFrame(out, channels, frame);
            frame += length;
        }
    }

    if (streams != nullptr)
        streamUnderruns.store(sampler.missingFrames, std::memory_order_relaxed);
    midi.clear();
}

void Processor::waitForStreams()
{
    sampler.prepareStreams();
    // A reader that no longer answers (a disk gone) costs a render its frames, not its end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const auto& window : streams->windows)
        for (;;)
        {
            const auto asked = window->request();
            if (asked.recording < 0 ||
                asked.from >= streams->files[static_cast<std::size_t>(asked.recording)].frames ||
                std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
}

void Processor::renderStretch(float* const* out, int channels, int start, int length)
{
    // The chain's vibrato moves on its own clock, apart from its audio: every frame's ratio can be
    // taken before any voice needs it.
    double* const vibrato = stretchVibrato.data();
    // The wheel deepens the window's own vibrato: the same sine, a larger depth.
    double* const sine = controllers.active() && controllers.keys.modWheel
                             ? controlledScratch.vibratoSine.data()
                             : nullptr;
    // With no channel's wheel deepening it, nothing reads the sine.
    if (sine != nullptr && controllers.wheelDeepens())
        effects.nextVibratoRatios(vibrato, sine, length);
    else
        effects.nextVibratoRatios(vibrato, length);

    double* const left = stretchLeft.data();
    double* const right = stretchRight.data();
    int sounding = 0;
    if (controllers.active())
        sounding = nusk::renderControlled(sampler, controllers, vibrato, sine, controlledScratch,
                                          left, right, length);
    else
        sounding = sampler.render(vibrato, left, right, length);

    if (channels < 2)
    {
        for (int i = 0; i < length; ++i)
        {
            const auto y = effects.process(
                {static_cast<float>(left[i]), static_cast<float>(right[i])}, i < sounding);
            for (int c = 0; c < channels; ++c)
                out[c][start + i] = y.left;
        }
        return;
    }
    // The chain works in place on the first left and right outputs; the others copy them.
    float* const outLeft = out[0] + start;
    float* const outRight = out[1] + start;
    for (int i = 0; i < length; ++i)
    {
        outLeft[i] = static_cast<float>(left[i]);
        outRight[i] = static_cast<float>(right[i]);
    }
    effects.processStretch(outLeft, outRight, length, sounding);
    for (int c = 2; c < channels; ++c)
        std::copy_n(c % 2 == 0 ? outLeft : outRight, length, out[c] + start);
}

void Processor::renderFrame(float* const* out, int channels, int frame)
{
    // Controllers are rendered channel by channel; frame by frame, that is a stretch of one.
    if (controllers.active())
    {
        renderStretch(out, channels, frame, 1);
        return;
    }
    const double vibrato = effects.nextVibratoRatio();
    const auto voiced = sampler.next(vibrato);
    const auto y = effects.process({voiced.first, voiced.second}, sampler.voicesSounding);
    for (int c = 0; c < channels; ++c)
        out[c][frame] = (c % 2 == 0) ? y.left : y.right;
}

void Processor::handleEvent(const juce::MidiMessage& message, int mode)
{
    if (message.isNoteOn(false))
    {
        const int note = message.getNoteNumber();
        const float velocity = message.getFloatVelocity();
        const auto startedBefore = sampler.voiceCounter;
        sampler.restrike(note, message.getChannel());
        if (mode >= 1)
        {
            if (mode <= sampler.sampleCount)
                sampler.playSelected(mode - 1, message.getVelocity(), velocity, note,
                                     message.getChannel());
        }
        else
        {
            sampler.playMappedNote(note, message.getVelocity(), velocity, message.getChannel());
        }
        if (controllers.active())
            nusk::assignChannel(sampler, startedBefore, message.getChannel());
    }

    // A note-off and the pedal's lift may start the library's release triggers, which answer the
    // channel's controllers as the note-on's voices do.
    const auto startedBefore = sampler.voiceCounter;
    if (message.isNoteOff(true))
        sampler.noteOff(message.getNoteNumber(), message.getChannel());

    // Only an instrument with a slot that has a release answers the pedal.
    if (message.isSustainPedalOn() || message.isSustainPedalOff())
        sampler.setSustainPedal(message.getChannel(), message.isSustainPedalOn());
    if (controllers.active() && sampler.voiceCounter != startedBefore)
        nusk::assignChannel(sampler, startedBefore, message.getChannel());

    if (controllers.active())
        answerControllers(controllers, sampler, message);

    if (message.isAllNotesOff() || message.isAllSoundOff())
    {
        sampler.stopAll();
        effects.reset();
    }
}

double Processor::getTailLengthSeconds() const
{
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : sampler.sampleRate;
    return std::min(tailLengthSeconds(*this), longestReportableTail(rate));
}

bool Processor::acceptsMidi() const
{
    return true;
}

bool Processor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* Processor::createEditor()
{
    return new Editor(*this);
}

bool Processor::hasEditor() const
{
    return true;
}

int Processor::getNumPrograms()
{
    return 1;
}

int Processor::getCurrentProgram()
{
    return 0;
}

void Processor::setCurrentProgram(int) {}

const juce::String Processor::getProgramName(int)
{
    return {};
}

void Processor::changeProgramName(int, const juce::String&) {}

void Processor::getStateInformation(juce::MemoryBlock& destination)
{
    if (const auto xml = parameters.copyState().createXml())
        copyXmlToBinary(*xml, destination);
}

void Processor::setStateInformation(const void* data, int sizeInBytes)
{
    if (!isDecodableState(data, sizeInBytes))
        return;
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(parameters.state.getType()))
        return;
    auto restored = juce::ValueTree::fromXml(*xml);
    completeRestoredState(restored, parameters);
    parameters.replaceState(restored);
}

std::int32_t Processor::queryIAudioProcessor(const Steinberg::TUID iid, void** obj)
{
    if (streamCountsAnswer != nullptr)
        return streamCountsAnswer->queryInterface(iid, obj);
    *obj = nullptr;
    return Steinberg::kNoInterface;
}

bool Processor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

} // namespace vorrel

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vorrel::Processor();
}
