#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nusk
{

// How a channel's pan position divides its level between the sides.
enum class PanLaw : int8_t
{
    // Equal power: the sides follow cos and sin of the position, scaled so that the centre keeps
    // both sides at unity; a hard pan puts the whole power on one side (+3 dB there).
    constantPower,
    // A stereo balance: the centre keeps both sides at unity, and moving away fades the far side
    // out along a straight line, leaving the near side as it is.
    balance,
};

// The MIDI controllers an instrument answers, read once from its manifest. With none of them, every
// controller and pitch-wheel message is ignored and the voices render exactly as without this.
struct ControllerKeys
{
    bool pitchBend = false;
    float bendDown = 2; // semitones at the wheel's bottom
    float bendUp = 2;   // semitones at the wheel's top
    float bendStep = 0; // cents the bend moves in; 0: continuously

    bool modWheel = false;
    float wheelCents = 50; // vibrato depth at full wheel, added to the window's vibrato

    bool volume = false;
    int32_t volumeDefault = 100;
    bool expression = false;
    int32_t expressionDefault = 127;
    bool pan = false;
    int32_t panDefault = 64;
    PanLaw panLaw = PanLaw::constantPower;

    bool any() const noexcept { return pitchBend || modWheel || volume || expression || pan; }
    bool level() const noexcept { return volume || expression || pan; }
};

// A value that moves to each new target along a straight line over a fixed number of frames, so
// that a controller's steps reach the voices without a zipper or a click.
struct Ramp
{
    double value = 0;
    double target = 0;
    double step = 0;
    int32_t left = 0;

    void jump(double to) noexcept;
    void moveTo(double to, int32_t frames) noexcept;
    double next() noexcept
    {
        if (left > 0)
        {
            value += step;
            if (--left == 0)
                value = target;
        }
        return value;
    }
    void skip(int32_t frames) noexcept;
    bool settled() const noexcept { return left == 0; }
};

// The same for a pitch ratio, along a geometric line: even steps in cents, one multiplication a
// frame.
struct RatioRamp
{
    double value = 1;
    double target = 1;
    double step = 1;
    int32_t left = 0;

    void jump(double to) noexcept;
    void moveTo(double to, int32_t frames) noexcept;
    double next() noexcept
    {
        if (left > 0)
        {
            value *= step;
            if (--left == 0)
                value = target;
        }
        return value;
    }
    void skip(int32_t frames) noexcept;
    bool settled() const noexcept { return left == 0; }
};

// The controller values of the 16 MIDI channels and their smoothed effect on the voices: the bend
// in semitones, the wheel's vibrato depth in cents and each side's gain. They belong to one run of
// playback: prepare and reset put every channel back to the instrument's defaults.
class ChannelControllers
{
public:
    static constexpr int32_t channels = 16;
    // Seconds over which a change reaches the voices: pitch follows the wheel closely, the level
    // and pan a little more gently.
    static constexpr double pitchSmoothingSeconds = 0.005;
    static constexpr double levelSmoothingSeconds = 0.010;

    ControllerKeys keys;

    bool active() const noexcept { return keys.any(); }
    // Whether the wheel deepens the vibrato of any channel now or while its ramp runs on: only
    // then does render read the vibrato's sine. Messages between stretches are what change it.
    bool wheelDeepens() const noexcept;

    // The host rate, then every channel back to its defaults with nothing left moving.
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    // Controller `number` with `value` (0..127) on channel 1..16. Returns true for a reset of all
    // controllers (121) that the instrument answers, whose pedals the caller then lifts.
    bool controller(int channel, int number, int value) noexcept;
    // The pitch wheel's 14-bit position, 8192 at rest.
    void pitchWheel(int channel, int value) noexcept;

    // What a stretch of a channel's frames is played with: each frame's pitch factor, and each
    // side's gain, per frame while a level ramp runs, else one for the whole stretch.
    struct Stretch
    {
        const double* pitch;
        bool gainsMove;
        double left;
        double right;
    };
    // The next `frames` frames of channel 1..16: the pitch factor is the window's vibrato times
    // the bend and the wheel's vibrato, whose sine `vibratoSine` gives (null when the wheel is not
    // answered, or while no wheelDeepens); it is written to `pitch` unless it is the window's
    // vibrato unchanged. The gains go to gainLeft and gainRight while they move. Every frame gets
    // the same values whatever the stretch it lies in.
    Stretch render(int channel, const double* vibrato, const double* vibratoSine, double* pitch,
                   double* gainLeft, double* gainRight, int frames) noexcept;
    // The same for several channels at once, in two steps. First the pitch factors of channels
    // numbers[0..count): channel numbers[k]'s are written from pitch + k * stride, and where they
    // start is returned in factors[k]. Bends that ramp at once step side by side, so that one
    // ramp's multiplications need not wait on another's. Then the gains of each, channel by
    // channel, as render gives them.
    void renderPitches(const int* numbers, int count, const double* vibrato,
                       const double* vibratoSine, double* pitch, std::size_t stride,
                       const double** factors, int frames) noexcept;
    Stretch renderGains(int channel, double* gainLeft, double* gainRight, int frames) noexcept;
    // Moves channel 1..16 on by `frames` frames, as render would, without writing anything.
    void skip(int channel, int frames) noexcept;
    // The same for every channel; nothing to do, and no channel visited, while every ramp has
    // stood still since the last skip.
    void skipAll(int frames) noexcept;

    // What a channel holds now, for the tests and the closing report of a session.
    struct Channel
    {
        int32_t bend = 8192;
        float bendDown = 2;
        float bendUp = 2;
        int32_t rpnMsb = 127;
        int32_t rpnLsb = 127;
        int32_t rangeSemitones = 2;
        int32_t rangeCents = 0;
        int32_t wheel = 0;
        int32_t volume = 100;
        int32_t expression = 127;
        int32_t pan = 64;
        RatioRamp bendRatio;
        Ramp wheelCents;
        Ramp left;
        Ramp right;
    };
    const Channel& channel(int number) const noexcept { return state[index(number)]; }

    // The gain a volume or expression value gives on the General MIDI curve, (value / 127)^2,
    // relative to the level at rest, which is unity: volume 100 and expression 127.
    static double volumeGain(int value) noexcept;
    static double expressionGain(int value) noexcept;
    // Each side's gain at pan position 0..127 (64 the centre) under a law.
    static std::array<double, 2> panGains(int position, PanLaw law) noexcept;

private:
    static std::size_t index(int channel) noexcept;
    void defaults(Channel& c) const noexcept;
    void retargetBend(Channel& c) noexcept;
    void retargetLevel(Channel& c) noexcept;
    double bendSemitones(const Channel& c) const noexcept;
    std::array<double, 2> sideGains(const Channel& c) const noexcept;
    bool bendRampsAlone(const Channel& c, const double* vibratoSine) const noexcept;
    const double* renderPitch(Channel& c, const double* vibrato, const double* vibratoSine,
                              double* pitch, int frames) noexcept;

    std::array<Channel, channels> state{};
    // Set whenever a ramp is given a new target; cleared by skipAll once every ramp has settled.
    bool rampsMayMove = false;
    int32_t pitchFrames = 240;
    int32_t levelFrames = 480;
};

} // namespace nusk
