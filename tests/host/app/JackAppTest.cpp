// The app in a JACK graph: a server with the dummy back end started by the test, the app started
// as a user starts it, and the test's own JACK client looking at the graph, playing MIDI into the
// app and recording what comes out.
#include "AppWindows.h"
#include "JackServer.h"
#include "RunningApp.h"
#include "Tones.h"

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <limits>
#include <map>
#include <thread>
#include <vector>

using namespace nusk::test;

namespace
{

const juce::String appClient{NUSK_INSTRUMENT_NAME};

// The test's own client: it sees the graph, and can play a fixed sequence of notes into the app's
// MIDI input while it records the app's outputs.
class TestClient
{
public:
    struct Note
    {
        int cycle, frame, key;
        bool on;
        int controller = -1; // 0 or more: this controller moves to `value` instead of a note
        int value = 0;
    };

    TestClient()
    {
        jack_status_t status{};
        client = jack_client_open("nusk-test", JackNoStartServer, &status);
        if (client == nullptr)
            return;
        midiOut =
            jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        for (int channel = 0; channel < 2; ++channel)
            inputs[channel] = jack_port_register(client, channel == 0 ? "in_left" : "in_right",
                                                 JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        recorded.setSize(2, 48000 * 12);
        recorded.clear();
        jack_set_process_callback(client, process, this);
        jack_activate(client);
    }

    ~TestClient()
    {
        if (client != nullptr)
            jack_client_close(client);
    }

    bool isOpen() const { return client != nullptr; }

    // Every port of the graph with its type and connections, or those of one client.
    struct Port
    {
        std::string name, type;
        int flags;
        std::vector<std::string> connections;
    };
    std::vector<Port> ports(const juce::String& owner = {}) const
    {
        std::vector<Port> found;
        const auto pattern = owner.isEmpty() ? std::string{} : "^" + owner.toStdString() + ":";
        if (const char** names =
                jack_get_ports(client, pattern.empty() ? nullptr : pattern.c_str(), nullptr, 0))
        {
            for (auto** name = names; *name != nullptr; ++name)
            {
                auto* port = jack_port_by_name(client, *name);
                Port entry{*name, jack_port_type(port), jack_port_flags(port), {}};
                if (const char** connected = jack_port_get_all_connections(client, port))
                {
                    for (auto** other = connected; *other != nullptr; ++other)
                        entry.connections.emplace_back(*other);
                    jack_free(connected);
                }
                found.push_back(entry);
            }
            jack_free(names);
        }
        return found;
    }

    bool connectTo(const juce::String& app)
    {
        const auto name = [this](const char* port)
        { return juce::String{jack_get_client_name(client)} + ":" + port; };
        return jack_connect(client, name("midi_out").toRawUTF8(), (app + ":midi_in").toRawUTF8()) ==
                   0 &&
               jack_connect(client, (app + ":out_left").toRawUTF8(), name("in_left").toRawUTF8()) ==
                   0 &&
               jack_connect(client, (app + ":out_right").toRawUTF8(),
                            name("in_right").toRawUTF8()) == 0;
    }

    // Plays `notes` from the next cycle on and records until the recording is full.
    void play(std::vector<Note> notes)
    {
        sequence = std::move(notes);
        startCycle.store(cycle.load() + 1);
    }
    bool waitUntilRecorded(double seconds)
    {
        for (int wait = 0; wait < seconds * 20 && !full.load(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return full.load();
    }
    juce::AudioBuffer<float> recorded;
    static constexpr int blockSize = 512;

private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto& me = *static_cast<TestClient*>(self);
        const auto now = me.cycle.fetch_add(1);
        auto* midi = jack_port_get_buffer(me.midiOut, frames);
        jack_midi_clear_buffer(midi);
        const auto start = me.startCycle.load();
        if (start < 0 || now < start || me.full.load())
            return 0;

        const auto relative = static_cast<int>(now - start);
        for (const auto& note : me.sequence)
            if (note.cycle == relative)
            {
                const bool control = note.controller >= 0;
                const unsigned char bytes[3]{
                    static_cast<unsigned char>(control   ? 0xb0
                                               : note.on ? 0x90
                                                         : 0x80),
                    static_cast<unsigned char>(control ? note.controller : note.key),
                    static_cast<unsigned char>(control   ? note.value
                                               : note.on ? 100
                                                         : 0)};
                jack_midi_event_write(midi, static_cast<jack_nframes_t>(note.frame), bytes, 3);
            }
        const auto at = relative * static_cast<int>(frames);
        if (at + static_cast<int>(frames) > me.recorded.getNumSamples())
        {
            me.full.store(true);
            return 0;
        }
        for (int channel = 0; channel < 2; ++channel)
            me.recorded.copyFrom(
                channel, at,
                static_cast<const float*>(jack_port_get_buffer(me.inputs[channel], frames)),
                static_cast<int>(frames));
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* midiOut = nullptr;
    jack_port_t* inputs[2]{};
    std::vector<Note> sequence;
    std::atomic<long> cycle{0}, startCycle{-1};
    std::atomic<bool> full{false};
};

// Waits until the graph has a client of that name playing (its left output connected once it is
// active), up to `seconds`.
bool waitForClient(const TestClient& test, const juce::String& name, double seconds)
{
    for (int wait = 0; wait < seconds * 10; ++wait)
    {
        for (const auto& port : test.ports(name))
            if (juce::String{port.name}.endsWith(":out_left") && !port.connections.empty())
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The first frame at or after `from` whose level on either channel passes `threshold`, or -1.
int firstSoundAfter(const juce::AudioBuffer<float>& audio, int from, float threshold)
{
    for (int i = from; i < audio.getNumSamples(); ++i)
        if (std::abs(audio.getSample(0, i)) > threshold ||
            std::abs(audio.getSample(1, i)) > threshold)
            return i;
    return -1;
}

// The distance, within `reach` of `guess`, at which the sound from `from` on repeats most closely.
int bestAlignment(const juce::AudioBuffer<float>& audio, int from, int guess, int reach)
{
    const auto* x = audio.getReadPointer(0);
    auto best = guess;
    auto bestError = std::numeric_limits<double>::max();
    for (int distance = guess - reach; distance <= guess + reach; ++distance)
    {
        double error = 0.0;
        for (int i = from - 64; i < from + 4096; ++i)
        {
            const double d = x[i] - x[i + distance];
            error += d * d;
        }
        if (error < bestError)
            bestError = error, best = distance;
    }
    return best;
}

} // namespace

TEST(AppInJack, JoinsTheServerUnderTheInstrumentsNameWithNamedPortsAndAMidiInput)
{
    JackServer server;
    ASSERT_TRUE(server.isRunning()) << "jackd did not start (scripts/setup.sh installs jackd2)";
    AppDisplay display;
    ASSERT_TRUE(display.isOpen());

    // Two copies of the instrument: the second gets the name the server makes unique.
    Home firstHome, secondHome;
    RunningApp first(firstHome);
    TestClient test;
    ASSERT_TRUE(test.isOpen());
    ASSERT_TRUE(waitForClient(test, appClient, 30.0)) << firstHome.errors().loadFileAsString();
    RunningApp second(secondHome);
    ASSERT_TRUE(waitForClient(test, appClient + "-01", 30.0))
        << secondHome.errors().loadFileAsString();

    for (const auto& client : {appClient, appClient + "-01"})
    {
        SCOPED_TRACE(client);
        const auto ports = test.ports(client);
        ASSERT_EQ(3u, ports.size());
        std::map<std::string, TestClient::Port> byName;
        for (const auto& port : ports)
            byName[port.name] = port;
        const auto name = client.toStdString();
        ASSERT_EQ(1u, byName.count(name + ":midi_in"));
        EXPECT_EQ(JACK_DEFAULT_MIDI_TYPE, byName[name + ":midi_in"].type);
        EXPECT_TRUE(byName[name + ":midi_in"].flags & JackPortIsInput);
        // The outputs reach the system's playback ports, left to 1 and right to 2.
        for (const auto& [port, playback] : {std::pair{":out_left", "system:playback_1"},
                                             std::pair{":out_right", "system:playback_2"}})
        {
            ASSERT_EQ(1u, byName.count(name + port)) << port;
            EXPECT_EQ(JACK_DEFAULT_AUDIO_TYPE, byName[name + port].type);
            EXPECT_TRUE(byName[name + port].flags & JackPortIsOutput);
            EXPECT_EQ(std::vector<std::string>{playback}, byName[name + port].connections);
        }
    }

    // No other client of the apps' (the framework's own JACK device stays closed), and no notice
    // about a missing audio device.
    for (const auto& port : test.ports())
    {
        const juce::String owner = juce::String{port.name}.upToFirstOccurrenceOf(":", false, false);
        EXPECT_TRUE(owner == "system" || owner == "nusk-test" || owner.startsWith(appClient))
            << port.name;
    }
    EXPECT_TRUE(display.waitForWindows(NUSK_INSTRUMENT_NAME, first.process, 1, 30.0));
    EXPECT_FALSE(display.waitForWindows(NUSK_INSTRUMENT_NAME, first.process, 2, 2.0));
    EXPECT_FALSE(firstHome.errors().loadFileAsString().contains("No audio device"));

    // Quitting as a session ends still saves the settings.
    kill(first.process, SIGTERM);
    EXPECT_EQ(0, first.waitForExit(20.0)) << threadStacks(first.process);
    EXPECT_TRUE(firstHome.settings().existsAsFile());
}

TEST(AppInJack, PlaysANoteFromAnotherClientsMidiAtItsPitchAndFrame)
{
    JackServer server;
    ASSERT_TRUE(server.isRunning()) << "jackd did not start (scripts/setup.sh installs jackd2)";
    AppDisplay display;
    ASSERT_TRUE(display.isOpen());
    Home home;
    RunningApp app(home);
    TestClient test;
    ASSERT_TRUE(test.isOpen());
    ASSERT_TRUE(waitForClient(test, appClient, 30.0)) << home.errors().loadFileAsString();
    ASSERT_TRUE(test.connectTo(appClient));

    // A4 at frame 100 of a block, held 1 s; 6 s later the same key at frame 357.
    constexpr int firstFrame = 100, secondFrame = 357;
    constexpr int secondCycle = 560;
    test.play({{10, firstFrame, 69, true},
               {104, 0, 69, false},
               {secondCycle, secondFrame, 69, true},
               {secondCycle + 94, 0, 69, false}});
    ASSERT_TRUE(test.waitUntilRecorded(30.0));
    const auto& audio = test.recorded;
    constexpr int block = TestClient::blockSize;

    // Silence before the first note; the note sounds within a block or two of being sent.
    const auto early = firstSoundAfter(audio, 0, 1.0e-6f);
    EXPECT_TRUE(early == -1 || early >= 10 * block) << "sound at " << early << " before any note";
    const auto firstOnset = firstSoundAfter(audio, 10 * block, 1.0e-3f);
    ASSERT_GE(firstOnset, 10 * block);
    ASSERT_LT(firstOnset, 13 * block);

    // At the pitch of A4 (the piano's own tuning allowed for: within a sixth of a semitone).
    const auto hz = fundamentalHz(audio, firstOnset + 4800, 4800, 48000.0);
    EXPECT_NEAR(1.0, hz / noteHz(69), 0.01) << hz << " Hz";

    // The second note starts out of silence, as many frames later in its block as it was sent.
    const auto secondStart = secondCycle * block;
    EXPECT_LT(audio.getMagnitude(secondStart - 4800, 4800), 1.0e-3f)
        << "the first note still rings";
    const auto secondOnset = firstSoundAfter(audio, secondStart - block, 1.0e-3f);
    ASSERT_GE(secondOnset, secondStart);
    // Where the second note's sound lines up with the first's, to the frame.
    const auto distance = bestAlignment(audio, firstOnset, secondOnset - firstOnset, 32);
    EXPECT_EQ(secondFrame - firstFrame, distance % block)
        << "onsets at " << firstOnset << " and " << secondOnset << ", aligned " << distance;
    EXPECT_EQ(secondCycle - 10, distance / block);
}

// The demo piano answers the mix's controllers from JACK MIDI: pan to either side, volume and
// expression down to silence and back, and a reset of all controllers that brings back the
// expression but not the volume.
TEST(AppInJack, TheDemoPianoAnswersPanVolumeAndExpressionFromJackMidi)
{
    JackServer server;
    ASSERT_TRUE(server.isRunning()) << "jackd did not start (scripts/setup.sh installs jackd2)";
    AppDisplay display;
    ASSERT_TRUE(display.isOpen());
    Home home;
    RunningApp app(home);
    TestClient test;
    ASSERT_TRUE(test.isOpen());
    ASSERT_TRUE(waitForClient(test, appClient, 30.0)) << home.errors().loadFileAsString();
    ASSERT_TRUE(test.connectTo(appClient));

    const auto cc = [](int cycle, int controller, int value)
    { return TestClient::Note{cycle, 0, 0, true, controller, value}; };
    test.play({{10, 0, 69, true},
               cc(40, 10, 0),
               cc(70, 10, 127),
               cc(100, 10, 64),
               cc(100, 7, 0),
               cc(130, 7, 100),
               cc(160, 11, 0),
               cc(190, 121, 0),
               cc(220, 7, 0),
               cc(250, 121, 0)});
    ASSERT_TRUE(test.waitUntilRecorded(30.0));
    const auto& audio = test.recorded;
    constexpr int block = TestClient::blockSize;
    // Each side's peak over cycles from..to, well after the change has settled.
    const auto peak = [&](int channel, int from, int to)
    { return audio.getMagnitude(channel, from * block, (to - from) * block); };

    EXPECT_GT(peak(0, 15, 38), 1.0e-3f);
    EXPECT_GT(peak(1, 15, 38), 1.0e-3f);
    EXPECT_GT(peak(0, 45, 68), 1.0e-3f);
    EXPECT_EQ(0.0f, peak(1, 45, 68)) << "hard left";
    EXPECT_EQ(0.0f, peak(0, 75, 98)) << "hard right";
    EXPECT_GT(peak(1, 75, 98), 1.0e-3f);
    EXPECT_EQ(0.0f, peak(0, 105, 128)) << "volume 0";
    EXPECT_GT(peak(0, 135, 158), 1.0e-4f) << "volume back at 100";
    EXPECT_EQ(0.0f, peak(0, 165, 188)) << "expression 0";
    EXPECT_GT(peak(0, 195, 218), 1.0e-4f) << "the reset brings the expression back";
    EXPECT_EQ(0.0f, peak(0, 255, 278)) << "the reset leaves the volume at 0";
}
