// MIDI controllers through the processor: the pitch ratio and the gains each sequence gives,
// measured on rendered frames; smoothing; the same output at every block size; an instrument
// without the keys untouched; what is kept and what is not; the audio thread's traffic.
#include "AudioThreadTraffic.h"
#include "InProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

using namespace nusk::test;

namespace
{

constexpr double rate = 48000.0;
constexpr double toneHz = 480.0; // 100 frames a period
constexpr int noteFrame = 600;   // after the controllers sent at frame 0 have settled

using Midi = juce::MidiMessage;

struct Event
{
    int frame;
    Midi message;
};

struct Rendered
{
    std::vector<float> left;
    std::vector<float> right;
};

// One second of the tone at root 60, or of a constant level.
std::vector<float> tone(float amplitude = 0.1f)
{
    std::vector<float> x(48000);
    for (std::size_t j = 0; j < x.size(); ++j)
        x[j] = static_cast<float>(amplitude * std::sin(2.0 * juce::MathConstants<double>::pi *
                                                       toneHz * static_cast<double>(j) / rate));
    return x;
}

std::unique_ptr<vorrel::Processor> instrument(const juce::String& manifestKeys,
                                              const juce::String& slotKeys = {},
                                              std::vector<float> recording = tone())
{
    writeInstrument({{60, {std::move(recording)}, slotKeys}}, manifestKeys);
    return makeProcessor();
}

// Renders `frames` frames in blocks of `block`, each event handed to the block it falls in.
Rendered render(vorrel::Processor& processor, const std::vector<Event>& events, int frames,
                int block = 512)
{
    Rendered out{std::vector<float>(static_cast<std::size_t>(frames)),
                 std::vector<float>(static_cast<std::size_t>(frames))};
    for (int start = 0; start < frames; start += block)
    {
        const int length = std::min(block, frames - start);
        juce::MidiBuffer midi;
        for (const auto& event : events)
            if (event.frame >= start && event.frame < start + length)
                midi.addEvent(event.message, event.frame - start);
        juce::AudioBuffer<float> buffer(2, length);
        processor.processBlock(buffer, midi);
        std::memcpy(out.left.data() + start, buffer.getReadPointer(0),
                    sizeof(float) * static_cast<std::size_t>(length));
        std::memcpy(out.right.data() + start, buffer.getReadPointer(1),
                    sizeof(float) * static_cast<std::size_t>(length));
    }
    return out;
}

// The frequency over frames from..to, from the first and last upward zero crossings between them.
double frequency(const std::vector<float>& x, int from, int to)
{
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
    {
        const double a = x[static_cast<std::size_t>(i - 1)];
        const double b = x[static_cast<std::size_t>(i)];
        if (a < 0 && b >= 0)
        {
            const double at = i - 1 + a / (a - b);
            first = first < 0 ? at : first;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

double rms(const std::vector<float>& x, int from, int to)
{
    double sum = 0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double>(x[static_cast<std::size_t>(i)]) * x[static_cast<std::size_t>(i)];
    return std::sqrt(sum / (to - from));
}

Midi bend(int channel, int value)
{
    return Midi::pitchWheel(channel, value);
}

Midi cc(int channel, int number, int value)
{
    return Midi::controllerEvent(channel, number, value);
}

const char* const allKeys =
    R"("controllers": {"pitchBend": true, "modWheel": true, "volume": true, "expression": true,)"
    R"( "pan": true})";

double semitones(double s)
{
    return std::pow(2.0, s / 12.0);
}

} // namespace

// Each sequence, sent before or during a note on channel 1, gives this pitch ratio and these side
// gains, relative to the same note without it.
TEST(Controllers, EachSequenceGivesItsPitchRatioAndGains)
{
    const double root2 = std::sqrt(2.0);
    const auto panned = [](int position)
    {
        const double x = (position - 1) / 126.0;
        return std::pair{std::sqrt(2.0) * std::cos(x * juce::MathConstants<double>::halfPi),
                         std::sqrt(2.0) * std::sin(x * juce::MathConstants<double>::halfPi)};
    };
    struct Case
    {
        const char* name;
        juce::String keys;
        juce::String slotKeys;
        std::vector<Event> events;
        double ratio;
        double left;
        double right;
    };
    const juce::String bend12 = R"("controllers": {"pitchBend": {"down": 12, "up": 12}})";
    const juce::String rpn0 = R"("controllers": {"pitchBend": true})";
    const Case cases[] = {
        {"bend up, 2 by default", allKeys, {}, {{0, bend(1, 16383)}}, semitones(2), 1, 1},
        {"bend down, 2 by default", allKeys, {}, {{0, bend(1, 0)}}, semitones(-2), 1, 1},
        {"bend halfway up a range of 12",
         bend12,
         {},
         {{0, bend(1, 8192 + 4096)}},
         semitones(12.0 * 4096 / 8191),
         1,
         1},
        {"bend down 24, up 2",
         R"("controllers": {"pitchBend": {"down": 24, "up": 2}})",
         {},
         {{0, bend(1, 0)}},
         0.25,
         1,
         1},
        {"bend in steps of 100 cents",
         R"("controllers": {"pitchBend": {"up": 2, "step": 100}})",
         {},
         {{0, bend(1, 8192 + 3000)}},
         semitones(1),
         1,
         1},
        {"RPN 0 sets 12 semitones mid-note",
         rpn0,
         {},
         {{0, bend(1, 16383)},
          {2000, cc(1, 101, 0)},
          {2000, cc(1, 100, 0)},
          {2000, cc(1, 6, 12)},
          {2000, cc(1, 38, 0)}},
         2,
         1,
         1},
        {"RPN 0 sets 7 semitones 50 cents",
         rpn0,
         {},
         {{0, cc(1, 101, 0)},
          {0, cc(1, 100, 0)},
          {0, cc(1, 6, 7)},
          {0, cc(1, 38, 50)},
          {0, bend(1, 16383)}},
         semitones(7.5),
         1,
         1},
        {"data entry after the null parameter changes nothing",
         rpn0,
         {},
         {{0, cc(1, 101, 0)},
          {0, cc(1, 100, 0)},
          {0, cc(1, 101, 127)},
          {0, cc(1, 100, 127)},
          {0, cc(1, 6, 12)},
          {0, bend(1, 16383)}},
         semitones(2),
         1,
         1},
        {"a voice in its release bends",
         bend12,
         R"("release": 2)",
         {{1500, Midi::noteOff(1, 60)}, {2000, bend(1, 16383)}},
         2,
         1,
         1},
        {"a bend on another channel", allKeys, {}, {{0, bend(2, 16383)}}, 1, 1, 1},
        {"no bend without its key",
         R"("controllers": {"volume": true})",
         {},
         {{0, bend(1, 16383)}},
         1,
         1,
         1},
        {"volume 127", allKeys, {}, {{0, cc(1, 7, 127)}}, 1, 1.27 * 1.27, 1.27 * 1.27},
        {"volume 64", allKeys, {}, {{0, cc(1, 7, 64)}}, 1, 0.4096, 0.4096},
        {"volume 0", allKeys, {}, {{0, cc(1, 7, 0)}}, 1, 0, 0},
        {"volume starting at 80",
         R"("controllers": {"volume": {"default": 80}})",
         {},
         {},
         1,
         0.64,
         0.64},
        {"expression 64",
         allKeys,
         {},
         {{0, cc(1, 11, 64)}},
         1,
         std::pow(64.0 / 127, 2),
         std::pow(64.0 / 127, 2)},
        {"volume 50 and expression 100",
         allKeys,
         {},
         {{0, cc(1, 7, 50)}, {0, cc(1, 11, 100)}},
         1,
         0.25 * std::pow(100.0 / 127, 2),
         0.25 * std::pow(100.0 / 127, 2)},
        {"pan hard left", allKeys, {}, {{0, cc(1, 10, 0)}}, 1, root2, 0},
        {"pan hard right", allKeys, {}, {{0, cc(1, 10, 127)}}, 1, 0, root2},
        {"pan 96", allKeys, {}, {{0, cc(1, 10, 96)}}, 1, panned(96).first, panned(96).second},
        {"balance 32",
         R"("controllers": {"pan": {"law": "balance"}})",
         {},
         {{0, cc(1, 10, 32)}},
         1,
         1,
         2.0 * 31 / 126},
        {"reset all controllers: bend and expression back, volume and pan kept",
         allKeys,
         {},
         {{0, bend(1, 16383)},
          {0, cc(1, 11, 20)},
          {0, cc(1, 7, 64)},
          {0, cc(1, 10, 0)},
          {1000, cc(1, 121, 0)}},
         1,
         0.4096 * root2,
         0},
        {"without the keys nothing answers",
         {},
         {},
         {{0, bend(1, 16383)}, {0, cc(1, 7, 0)}, {0, cc(1, 11, 0)}, {0, cc(1, 10, 0)}},
         1,
         1,
         1},
    };
    constexpr int frames = 12000;
    constexpr int from = 4000;
    constexpr int to = 10000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto processor = instrument(c.keys, c.slotKeys);
        ASSERT_NE(nullptr, processor);
        auto events = c.events;
        events.push_back({noteFrame, Midi::noteOn(1, 60, 1.0f)});
        const auto played = render(*processor, events, frames);
        // The reference plays the same slot in an instrument without the keys.
        auto plainProcessor = instrument({}, c.slotKeys);
        std::vector<Event> plain{{noteFrame, Midi::noteOn(1, 60, 1.0f)}};
        for (const auto& event : c.events)
            if (event.message.isNoteOff())
                plain.push_back(event);
        const auto reference = render(*plainProcessor, plain, frames);

        const auto& louder = c.left >= c.right ? played.left : played.right;
        if (std::max(c.left, c.right) > 0)
        {
            EXPECT_NEAR(c.ratio, frequency(louder, from, to) / toneHz, 2e-4 * c.ratio);
        }
        const double referenceLevel = rms(reference.left, from, to);
        ASSERT_GT(referenceLevel, 0.01);
        EXPECT_NEAR(c.left, rms(played.left, from, to) / referenceLevel, 1e-3);
        EXPECT_NEAR(c.right, rms(played.right, from, to) / referenceLevel, 1e-3);
    }
}

// A key-tracked voice bent up keeps its duration, as at any raised pitch; a one-shot voice bent up
// reads faster and ends sooner.
TEST(Controllers, ABentKeyTrackedVoiceKeepsItsDurationAndAOneShotShortens)
{
    for (const bool keyTracked : {false, true})
    {
        SCOPED_TRACE(keyTracked);
        auto processor = instrument(R"("controllers": {"pitchBend": {"up": 12}})");
        ASSERT_NE(nullptr, processor);
        if (keyTracked)
            processor->parameters.getParameter("sample")->setValueNotifyingHost(1.0f);
        const auto out = render(
            *processor, {{0, bend(1, 16383)}, {noteFrame, Midi::noteOn(1, 60, 1.0f)}}, 60000);
        EXPECT_NEAR(2.0, frequency(out.left, 4000, 10000) / toneHz, keyTracked ? 2e-3 : 2e-4);
        const double late = rms(out.left, 30000, 40000);
        if (keyTracked)
            EXPECT_GT(late, 0.05);
        else
            EXPECT_EQ(0.0, late);
        EXPECT_EQ(0.0, rms(out.left, 49000 + noteFrame, 60000));
    }
}

// The wheel adds its depth, 50 cents at full by default, to the window's own vibrato.
TEST(Controllers, TheWheelAddsItsDepthToTheWindowsVibrato)
{
    // Half the swing between the highest and the lowest pitch of single periods, in cents.
    const auto swing = [](const std::vector<float>& x)
    {
        double highest = 0;
        double lowest = 1e9;
        for (int from = 2000; from + 300 < 40000; from += 100)
        {
            const double f = frequency(x, from, from + 300);
            highest = std::max(highest, f);
            lowest = std::min(lowest, f);
        }
        return 600.0 * std::log2(highest / lowest);
    };
    const auto played = [](float windowVibrato, int wheel)
    {
        auto processor = instrument(R"("controllers": {"modWheel": true})");
        processor->parameters.getParameter("vibrato")->setValueNotifyingHost(windowVibrato);
        return render(*processor, {{0, cc(1, 1, wheel)}, {noteFrame, Midi::noteOn(1, 60, 1.0f)}},
                      40000)
            .left;
    };
    EXPECT_LT(swing(played(0.0f, 0)), 0.5);
    EXPECT_NEAR(50.0, swing(played(0.0f, 127)), 2.0);
    EXPECT_NEAR(50.0 * 64 / 127, swing(played(0.0f, 64)), 2.0);
    const double window = swing(played(0.1f, 0));
    EXPECT_GT(window, 5.0);
    EXPECT_NEAR(window + 50.0, swing(played(0.1f, 127)), 2.0);
}

// A wheel, the expression or the pan swept across one block moves the level in steps no larger
// than the smoothing allows; unsmoothed, one controller step alone would be larger.
TEST(Controllers, ASweepWithinOneBlockLeavesNoZipper)
{
    constexpr float level = 0.1f;
    struct Sweep
    {
        const char* name;
        int number;
        int from;
        int to;
        double largestGain;
    };
    const Sweep sweeps[] = {
        {"expression down", 11, 127, 0, 1.0},
        {"volume up", 7, 0, 127, 1.27 * 1.27},
        {"pan across", 10, 0, 127, std::sqrt(2.0)},
    };
    for (const auto& sweep : sweeps)
    {
        SCOPED_TRACE(sweep.name);
        auto processor = instrument(allKeys, {}, std::vector<float>(48000, level));
        ASSERT_NE(nullptr, processor);
        std::vector<Event> events{{0, cc(1, sweep.number, sweep.from)},
                                  {noteFrame, Midi::noteOn(1, 60, 1.0f)}};
        // The whole sweep lies in the block from 2048 to 2560.
        for (int step = 0; step <= 127; ++step)
            events.push_back(
                {2048 + 4 * step,
                 cc(1, sweep.number, sweep.from + (sweep.to - sweep.from) * step / 127)});
        const auto out = render(*processor, events, 4096);
        double largestStep = 0;
        for (int i = noteFrame + 1; i < 4096; ++i)
            for (const auto* side : {&out.left, &out.right})
                largestStep =
                    std::max(largestStep,
                             std::abs(static_cast<double>((*side)[static_cast<std::size_t>(i)]) -
                                      (*side)[static_cast<std::size_t>(i - 1)]));
        // The 10 ms ramp moves at most the whole gain range over 480 frames.
        const double bound = level * sweep.largestGain / 480.0 * 1.01;
        EXPECT_LE(largestStep, bound);
        EXPECT_GT(largestStep, 0.0);
        const double unsmoothedStep =
            level * (1.0 - std::pow(126.0 / 127.0, 2)) * std::min(1.0, sweep.largestGain);
        EXPECT_LT(bound, unsmoothedStep);
    }
}

// Controllers change sample-accurately and smooth frame by frame, so the output is the same bit
// for bit at any block size and frame by frame.
TEST(Controllers, TheSameOutputAtEveryBlockSizeAndFrameByFrame)
{
    const auto session = []
    {
        std::vector<Event> events;
        juce::Random random(41);
        for (int i = 0; i < 300; ++i)
        {
            const int frame = random.nextInt(30000);
            const int channel = 1 + random.nextInt(3);
            switch (random.nextInt(6))
            {
            case 0:
                events.push_back({frame, Midi::noteOn(channel, 55 + random.nextInt(12), 0.8f)});
                break;
            case 1:
                events.push_back({frame, Midi::noteOff(channel, 55 + random.nextInt(12))});
                break;
            case 2:
                events.push_back({frame, bend(channel, random.nextInt(16384))});
                break;
            default:
                events.push_back(
                    {frame,
                     cc(channel,
                        std::array{1, 7, 10, 11, 121}[static_cast<std::size_t>(random.nextInt(5))],
                        random.nextInt(128))});
            }
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const Event& a, const Event& b) { return a.frame < b.frame; });
        return events;
    }();
    const auto played = [&](int block, bool stretches)
    {
        auto processor = instrument(allKeys, R"("release": 0.2)");
        processor->renderStretches = stretches;
        processor->parameters.getParameter("vibrato")->setValueNotifyingHost(0.2f);
        return render(*processor, session, 32000, block);
    };
    const auto reference = played(512, true);
    EXPECT_GT(rms(reference.left, 0, 32000), 0.01);
    for (const int block : {1, 17, 256, 4096})
    {
        SCOPED_TRACE(block);
        const auto out = played(block, true);
        EXPECT_EQ(reference.left, out.left);
        EXPECT_EQ(reference.right, out.right);
    }
    const auto frameByFrame = played(512, false);
    EXPECT_EQ(reference.left, frameByFrame.left);
    EXPECT_EQ(reference.right, frameByFrame.right);
}

// An instrument without the keys, or with keys that ask for nothing, plays a session full of
// controllers bit for bit as the same session without them, on both rendering paths.
TEST(Controllers, WithoutTheKeysControllersChangeNoBit)
{
    std::vector<Event> notes;
    std::vector<Event> withControllers;
    for (int i = 0; i < 8; ++i)
    {
        notes.push_back({i * 3000, Midi::noteOn(1 + i % 2, 58 + i, 0.7f)});
        notes.push_back({i * 3000 + 2500, Midi::noteOff(1 + i % 2, 58 + i)});
    }
    withControllers = notes;
    for (int frame = 0; frame < 24000; frame += 97)
    {
        withControllers.push_back({frame, bend(1 + frame % 2, frame % 16384)});
        for (const int number : {1, 6, 7, 10, 11, 38, 100, 101})
            withControllers.push_back({frame, cc(1 + frame % 2, number, frame % 128)});
    }
    withControllers.push_back({12000, cc(1, 121, 0)});
    std::stable_sort(withControllers.begin(), withControllers.end(),
                     [](const Event& a, const Event& b) { return a.frame < b.frame; });

    for (const juce::String& keys :
         {juce::String{}, juce::String{R"("controllers": {})"},
          juce::String{R"("controllers": {"pitchBend": false, "volume": 1, "pan": "yes"})"},
          juce::String{R"("controllers": true)"}})
        for (const bool stretches : {true, false})
        {
            SCOPED_TRACE(keys + (stretches ? " stretches" : " frame by frame"));
            auto processor = instrument(keys, R"("release": 0.1)");
            ASSERT_NE(nullptr, processor);
            EXPECT_FALSE(processor->controllers.active());
            processor->renderStretches = stretches;
            const auto plain = render(*processor, notes, 26000);
            processor->prepareToPlay(rate, 512);
            const auto controlled = render(*processor, withControllers, 26000);
            EXPECT_GT(rms(plain.left, 0, 26000), 0.01);
            EXPECT_EQ(plain.left, controlled.left);
            EXPECT_EQ(plain.right, controlled.right);
        }
}

// The keys add no parameter and nothing to the saved state; controller values are not saved, and
// a new start of playback puts every channel back to the instrument's defaults.
TEST(Controllers, NothingIsSavedAndARestartResetsTheChannels)
{
    const auto stateOf = [](vorrel::Processor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation(state);
        return state;
    };
    auto plain = instrument({});
    const auto plainState = stateOf(*plain);
    const auto plainParameters = plain->getParameters().size();
    auto processor = instrument(R"("controllers": {"pitchBend": true, "volume": {"default": 90},)"
                                R"( "pan": true})");
    ASSERT_NE(nullptr, processor);
    EXPECT_EQ(plainParameters, processor->getParameters().size());
    EXPECT_EQ(plainState, stateOf(*processor));

    render(*processor, {{0, bend(3, 0)}, {0, cc(3, 7, 10)}, {0, cc(3, 10, 5)}}, 512);
    EXPECT_EQ(0, processor->controllers.channel(3).bend);
    EXPECT_EQ(plainState, stateOf(*processor));

    for (const bool prepare : {true, false})
    {
        SCOPED_TRACE(prepare);
        render(*processor,
               {{0, bend(3, 0)},
                {0, cc(3, 7, 10)},
                {0, cc(3, 101, 0)},
                {0, cc(3, 100, 0)},
                {0, cc(3, 6, 24)}},
               512);
        if (prepare)
            processor->prepareToPlay(rate, 512);
        else
            processor->releaseResources();
        const auto& channel = processor->controllers.channel(3);
        EXPECT_EQ(8192, channel.bend);
        EXPECT_EQ(90, channel.volume);
        EXPECT_EQ(64, channel.pan);
        EXPECT_EQ(2.0f, channel.bendUp);
        EXPECT_EQ(127, channel.rpnMsb);
        EXPECT_TRUE(channel.bendRatio.settled());
        EXPECT_TRUE(channel.left.settled());
    }
}

// Bends, wheels, levels and pans on every channel, with notes starting and stealing, make no heap
// call and take no lock on the audio thread.
TEST(Controllers, TheAudioThreadNeitherAllocatesNorLocks)
{
    auto processor = instrument(allKeys, R"("release": 0.3)");
    ASSERT_NE(nullptr, processor);
    processor->parameters.getParameter("vibrato")->setValueNotifyingHost(0.3f);
    juce::AudioBuffer<float> buffer(2, 512);
    std::vector<juce::MidiBuffer> blocks(40);
    for (std::size_t b = 0; b < blocks.size(); ++b)
        for (int frame = 0; frame < 512; frame += 16)
        {
            const int channel = 1 + (frame / 16) % 16;
            blocks[b].addEvent(Midi::noteOn(channel, 40 + frame / 16, 0.9f), frame);
            blocks[b].addEvent(bend(channel, (frame * 31 + static_cast<int>(b)) % 16384), frame);
            for (const int number : {1, 7, 10, 11})
                blocks[b].addEvent(cc(channel, number, (frame + static_cast<int>(b)) % 128), frame);
            if (b % 10 == 9)
                blocks[b].addEvent(cc(channel, 121, 0), frame);
        }
    std::size_t allocations = 0;
    std::size_t locks = 0;
    for (auto& midi : blocks)
    {
        AudioThreadTraffic traffic;
        processor->processBlock(buffer, midi);
        allocations += traffic.allocations();
        locks += traffic.locks();
    }
    EXPECT_GT(buffer.getMagnitude(0, 512), 0.0f);
    EXPECT_EQ(0u, allocations);
    // The on-screen keyboard's state is the one shared object that guards itself with a lock.
    EXPECT_LE(locks, blocks.size());
}

// The key map's voices bent all the way down play longer by the instrument's range, and the tail
// says so; without the bend, or with a selected sample's key-tracked voices, it stays.
TEST(Controllers, TheTailCoversTheKeyMapBentAllTheWayDown)
{
    auto plain = instrument({});
    auto bent = instrument(R"("controllers": {"pitchBend": {"down": 12, "up": 2}})");
    auto levelOnly = instrument(R"("controllers": {"volume": true})");
    ASSERT_NE(nullptr, plain);
    const double tail = plain->getTailLengthSeconds();
    EXPECT_GT(tail, 0.5);
    EXPECT_DOUBLE_EQ(2.0 * tail, bent->getTailLengthSeconds());
    EXPECT_DOUBLE_EQ(tail, levelOnly->getTailLengthSeconds());
    for (auto* processor : {plain.get(), bent.get()})
        processor->parameters.getParameter("sample")->setValueNotifyingHost(1.0f);
    EXPECT_DOUBLE_EQ(plain->getTailLengthSeconds(), bent->getTailLengthSeconds());
}
