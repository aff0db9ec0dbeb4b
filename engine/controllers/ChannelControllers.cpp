/*
 * Turns MIDI pitch-wheel and controller messages into pitch factors and side gains for 16
 * channels. A message is clamped, stored in the channel's state and turned into new ramp targets;
 * rendering or skipping then moves the ramps on by the frames played. Pitch and gains have
 * separate ramps, so they can be rendered in either order, but each must advance once per stretch.
 * Bends that ramp at once go through BendLanes, which steps them together and writes the results
 * back to their ramps. prepare sets the ramp lengths before playback.
 */
#include "ChannelControllers.h"

#include <algorithm>
#include <cmath>

namespace nusk
{

namespace
{

constexpr double halfPi = 1.57079632679489661923;

// Controller numbers as General MIDI assigns them.
namespace cc
{
constexpr int modWheel = 1;
constexpr int dataEntry = 6;
constexpr int volume = 7;
constexpr int pan = 10;
constexpr int expression = 11;
constexpr int dataEntryFine = 38;
constexpr int nrpnFine = 98;
constexpr int nrpnCoarse = 99;
constexpr int rpnFine = 100;
constexpr int rpnCoarse = 101;
constexpr int resetAll = 121;
} // namespace cc

// With both parameter bytes at 127 no registered parameter is selected, so data entry fails the 0,
// 0 test and changes nothing.
constexpr int32_t nullParameter = 127;

// At least one frame, so that a ramp has a length to divide by: 0.005 s at 48000 Hz gives 240.
int32_t framesOf(double seconds, double sampleRate)
{
    return std::max(1, static_cast<int32_t>(std::lround(seconds * sampleRate)));
}

} // namespace

void Ramp::jump(double to) noexcept
{
    value = to;
    target = to;
    step = 0;
    left = 0;
}

// A new ramp starts from the present value, even halfway through an old one, so the output never
// jumps when targets follow each other quickly.
void Ramp::moveTo(double to, int32_t frames) noexcept
{
    // A repeated target leaves a running ramp alone; starting it afresh would delay its landing
    // with each repeated message.
    if (to == target)
        return;
    target = to;
    // The ramp happens to stand on the new target already. Stopping it here keeps the rule that a
    // settled ramp has value equal to target.
    if (to == value)
    {
        left = 0;
        return;
    }
    left = std::max(1, frames);
    step = (to - value) / left;
}

void Ramp::skip(int32_t frames) noexcept
{
    if (frames >= left)
    {
        if (left > 0)
            jump(target);
        return;
    }
    // Stepped one by one rather than by step * frames, so that rounding builds up as it does in
    // rendering and a skipped stretch ends on the same value as a rendered one.
    for (int32_t i = 0; i < frames; ++i)
        next();
}

void RatioRamp::jump(double to) noexcept
{
    value = to;
    target = to;
    step = 1;
    left = 0;
}

void RatioRamp::moveTo(double to, int32_t frames) noexcept
{
    if (to == target)
        return;
    target = to;
    if (to == value)
    {
        left = 0;
        return;
    }
    left = std::max(1, frames);
    // The factor which, applied `left` times, covers the whole ratio: from 1 to 2 over 240 frames
    // it is 2^(1/240), 5 cents a frame. It needs a value above zero, which holds because the
    // targets come from exp2.
    step = std::pow(to / value, 1.0 / left);
}

void RatioRamp::skip(int32_t frames) noexcept
{
    if (frames >= left)
    {
        if (left > 0)
            jump(target);
        return;
    }
    for (int32_t i = 0; i < frames; ++i)
        next();
}

// Maps channel 1..16 to slot 0..15. A number outside is pulled to the nearest end, so 0 reads slot
// 0 and 20 reads slot 15; the message handlers reject such numbers before they get here.
std::size_t ChannelControllers::index(int channel) noexcept
{
    return static_cast<std::size_t>(std::clamp(channel, 1, channels) - 1);
}

double ChannelControllers::volumeGain(int value) noexcept
{
    // Unity at the General MIDI default of 100: an instrument sounds as it was voiced until the
    // host moves the volume; the curve's shape, 40 log10 of the value, stays.
    const double v = std::clamp(value, 0, 127) / 100.0;
    // 50 gives 0.25, and 127 gives 1.27 squared, about 1.61, so volume can lift a channel above
    // unity.
    return v * v;
}

double ChannelControllers::expressionGain(int value) noexcept
{
    const double v = std::clamp(value, 0, 127) / 127.0;
    return v * v;
}

std::array<double, 2> ChannelControllers::panGains(int position, PanLaw law) noexcept
{
    const int p = std::clamp(position, 0, 127);
    // The centre is answered directly so that it is exactly 1; the sine below could miss it by a
    // rounding error, and the pan would then no longer be neutral.
    if (p == 64)
        return {1.0, 1.0};
    // 0 and 1 are both hard left, so that 64 lies halfway between the ends.
    const double x = (std::max(p, 1) - 1) / 126.0;
    // Position 96 gives x = 95 / 126, about 0.754: the left side falls to about 0.49 while the
    // right is held at 1.
    if (law == PanLaw::balance)
        return {std::min(1.0, 2.0 * (1.0 - x)), std::min(1.0, 2.0 * x)};
    constexpr double centre = 1.41421356237309504880; // 1 / cos(pi / 4)
    // The far side's sine reaches exactly 0 at either end, where a cosine would leave a trace.
    return {centre * std::sin((1.0 - x) * halfPi), centre * std::sin(x * halfPi)};
}

void ChannelControllers::defaults(Channel& c) const noexcept
{
    c = Channel{};
    c.bendDown = keys.bendDown;
    c.bendUp = keys.bendUp;
    c.volume = keys.volumeDefault;
    c.expression = keys.expressionDefault;
    c.pan = keys.panDefault;
    // The ranges and levels above must be in place first, since the bend and the side gains are
    // worked out from them. Jumps rather than moves, so a fresh channel starts settled.
    c.bendRatio.jump(std::exp2(bendSemitones(c) / 12.0));
    c.wheelCents.jump(0);
    const auto sides = sideGains(c);
    c.left.jump(sides[0]);
    c.right.jump(sides[1]);
}

void ChannelControllers::prepare(double sampleRate) noexcept
{
    // A rate that is zero, negative or not finite falls back to 48000, so the frame counts stay
    // usable.
    const double rate = std::isfinite(sampleRate) && sampleRate > 0 ? sampleRate : 48000.0;
    pitchFrames = framesOf(pitchSmoothingSeconds, rate);
    levelFrames = framesOf(levelSmoothingSeconds, rate);
    reset();
}

// rampsMayMove is left as it is; if it is still set, the next skipAll finds every ramp settled and
// clears it.
void ChannelControllers::reset() noexcept
{
    for (Channel& c : state)
        defaults(c);
}

double ChannelControllers::bendSemitones(const Channel& c) const noexcept
{
    if (!keys.pitchBend)
        return 0;
    // The ends reach the whole range: 0 is all the way down, 16383 all the way up.
    const int32_t offset = c.bend - 8192;
    // Each half has its own divisor because there are 8192 positions below the centre and 8191
    // above it. With a range of 2 both ways, 0 gives -2 and 16383 gives +2.
    double semitones = offset >= 0 ? offset / 8191.0 * c.bendUp : offset / 8192.0 * c.bendDown;
    if (keys.bendStep > 0)
    {
        const double steps = keys.bendStep / 100.0;
        // Snaps to the nearest multiple of the step: with a step of 100 cents, a bend of 1.4
        // semitones becomes 1 and one of 1.6 becomes 2.
        semitones = std::round(semitones / steps) * steps;
    }
    return semitones;
}

std::array<double, 2> ChannelControllers::sideGains(const Channel& c) const noexcept
{
    // A controller that is not answered leaves its factor at 1, so its stored value has no effect
    // here.
    double level = 1;
    if (keys.volume)
        level *= volumeGain(c.volume);
    if (keys.expression)
        level *= expressionGain(c.expression);
    std::array<double, 2> sides{level, level};
    if (keys.pan)
    {
        const auto pan = panGains(c.pan, keys.panLaw);
        sides[0] *= pan[0];
        sides[1] *= pan[1];
    }
    return sides;
}

void ChannelControllers::retargetBend(Channel& c) noexcept
{
    // Set even if the target turns out unchanged; that costs skipAll one extra pass at most, while
    // a missed ramp would stand still there.
    rampsMayMove = true;
    c.bendRatio.moveTo(std::exp2(bendSemitones(c) / 12.0), pitchFrames);
}

void ChannelControllers::retargetLevel(Channel& c) noexcept
{
    rampsMayMove = true;
    const auto sides = sideGains(c);
    c.left.moveTo(sides[0], levelFrames);
    c.right.moveTo(sides[1], levelFrames);
}

void ChannelControllers::pitchWheel(int channel, int value) noexcept
{
    if (!keys.pitchBend || channel < 1 || channel > channels)
        return;
    Channel& c = state[index(channel)];
    c.bend = std::clamp(value, 0, 16383);
    retargetBend(c);
}

bool ChannelControllers::controller(int channel, int number, int value) noexcept
{
    // Channels outside 1..16 are dropped here, because index would otherwise apply their messages
    // to channel 1 or 16.
    if (!active() || channel < 1 || channel > channels)
        return false;
    Channel& c = state[index(channel)];
    const int32_t v = std::clamp(value, 0, 127);
    switch (number)
    {
    case cc::modWheel:
        if (keys.modWheel)
        {
            c.wheel = v;
            rampsMayMove = true;
            // The depth is linear in the wheel: with 50 cents at full wheel, a value of 64 aims
            // for about 25.2 cents.
            c.wheelCents.moveTo(keys.wheelCents * v / 127.0, pitchFrames);
        }
        return false;
    case cc::volume:
        c.volume = v;
        break;
    case cc::expression:
        c.expression = v;
        break;
    case cc::pan:
        c.pan = v;
        break;
    case cc::rpnCoarse:
        c.rpnMsb = v;
        return false;
    case cc::rpnFine:
        c.rpnLsb = v;
        return false;
    case cc::nrpnCoarse:
    case cc::nrpnFine:
        // Data entry now belongs to a non-registered parameter, which nothing here answers.
        c.rpnMsb = nullParameter;
        c.rpnLsb = nullParameter;
        return false;
    case cc::dataEntry:
    case cc::dataEntryFine:
        // Registered parameter 0, 0: the bend range, coarse in semitones and fine in cents, the
        // same both ways.
        if (keys.pitchBend && c.rpnMsb == 0 && c.rpnLsb == 0)
        {
            // The two parts are kept apart so that one message changes only its own: coarse 12 and
            // then fine 50 gives a range of 12.5 semitones. Fine stops at 99, short of a whole
            // semitone.
            if (number == cc::dataEntry)
                c.rangeSemitones = v;
            else
                c.rangeCents = std::min(v, 99);
            c.bendDown = c.bendUp = static_cast<float>(c.rangeSemitones + c.rangeCents / 100.0);
            // A wheel held off centre changes pitch with the new range, so the bend glides there
            // without waiting for the next wheel message.
            retargetBend(c);
        }
        return false;
    case cc::resetAll:
        // What a performance moves goes back; the mix (volume, pan) and the bend range stay.
        c.bend = 8192;
        c.wheel = 0;
        c.expression = 127;
        c.rpnMsb = nullParameter;
        c.rpnLsb = nullParameter;
        retargetBend(c);
        // This ramp needs no flag of its own, as retargetBend has just set rampsMayMove.
        c.wheelCents.moveTo(0, pitchFrames);
        retargetLevel(c);
        return true;
    default:
        return false;
    }
    retargetLevel(c);
    return false;
}

namespace
{

// Bends whose ramps run in the same stretch. A ramp's ratio is a chain of multiplications, each
// waiting on the one before; stepping several chains in one loop lets them overlap, and each
// still takes exactly the values it would take alone.
class BendLanes
{
public:
    // The ramp must still be running, and may be added once per stretch: it is read here but only
    // moved on at the end of render.
    void add(RatioRamp& ramp, double* out, int frames) noexcept
    {
        const int ramped = std::min(frames, static_cast<int>(ramp.left));
        const bool lands = ramped == ramp.left;
        // Insertion by end, the earliest first, so that the lanes that land leave from the front.
        int k = count++;
        // The landing frame is left out of the stepping because next() replaces its product with
        // the exact target. With 3 frames left in a stretch of 8, frames 0 and 1 step and frames 2
        // to 7 hold the target; with 10 left, all 8 step.
        const int end = ramped - (lands ? 1 : 0);
        for (; k > 0 && lanes[k - 1].end > end; --k)
            lanes[k] = lanes[k - 1];
        lanes[k] = {&ramp, out, ramp.value, ramp.step, end, ramped, lands};
    }

    // Each lane's factors, the window's vibrato times its ratio: the ratio steps up to the lane's
    // end, then holds on the target it lands on, if it lands in this stretch.
    void render(const double* vibrato, int frames) noexcept
    {
        int from = 0;
        for (int first = 0; first < count;)
        {
            // All lanes still running step together up to the earliest end. With ends 2 and 8,
            // both step over frames 0 and 1, then the first fills the rest with its target while
            // the second steps on alone.
            const int to = lanes[first].end;
            stepAll(first, vibrato, from, to);
            from = to;
            for (; first < count && lanes[first].end == to; ++first)
                if (lanes[first].lands)
                {
                    Lane& lane = lanes[first];
                    lane.value = lane.ramp->target;
                    for (int i = to; i < frames; ++i)
                        lane.out[i] = vibrato[i] * lane.value;
                }
        }
        for (int k = 0; k < count; ++k)
        {
            // The ramps end up as the same number of next() calls would leave them, so the next
            // stretch carries on without a seam.
            lanes[k].ramp->value = lanes[k].value;
            lanes[k].ramp->left -= lanes[k].ramped;
        }
    }

private:
    struct Lane
    {
        RatioRamp* ramp;
        double* out;
        double value;
        double step;
        int end; // the frames before it that step; a lane that lands is on its target from here
        int ramped;
        bool lands;
    };

    // Splits the running lanes into groups of 8, then 4, 2 and 1: 15 lanes go as 8 + 4 + 2 + 1.
    // After the loop at most 7 remain, so each smaller size is needed once at most.
    void stepAll(int first, const double* vibrato, int from, int to) noexcept
    {
        int k = first;
        for (; count - k >= 8; k += 8)
            step<4>(k, vibrato, from, to);
        if (count - k >= 4)
        {
            step<2>(k, vibrato, from, to);
            k += 4;
        }
        if (count - k >= 2)
        {
            step<1>(k, vibrato, from, to);
            k += 2;
        }
        if (count - k == 1)
            stepOne(lanes[k], vibrato, from, to);
    }

    // Two lanes side by side in a register: each takes the same multiplications as alone.
    using LanePair = double __attribute__((vector_size(16)));

    // 2 * Pairs lanes in registers, frame after frame.
    template <std::size_t Pairs>
    void step(int first, const double* vibrato, int from, int to) noexcept
    {
        Lane* const group = lanes + first;
        // Values and steps are held in locals for the loop and the values stored back after it,
        // since a lane may go on in another group once earlier lanes have left.
        LanePair value[Pairs];
        LanePair step[Pairs];
        double* out[2 * Pairs];
        for (std::size_t p = 0; p < Pairs; ++p)
        {
            value[p] = LanePair{group[2 * p].value, group[2 * p + 1].value};
            step[p] = LanePair{group[2 * p].step, group[2 * p + 1].step};
            out[2 * p] = group[2 * p].out;
            out[2 * p + 1] = group[2 * p + 1].out;
        }
        for (int i = from; i < to; ++i)
        {
            const double v = vibrato[i];
            for (std::size_t p = 0; p < Pairs; ++p)
            {
                // Steps before writing, as next() does, so the first frame of a stretch already
                // holds the moved value.
                value[p] *= step[p];
                const LanePair factor = v * value[p];
                out[2 * p][i] = factor[0];
                out[2 * p + 1][i] = factor[1];
            }
        }
        for (std::size_t p = 0; p < Pairs; ++p)
        {
            group[2 * p].value = value[p][0];
            group[2 * p + 1].value = value[p][1];
        }
    }

    static void stepOne(Lane& lane, const double* vibrato, int from, int to) noexcept
    {
        double value = lane.value;
        const double step = lane.step;
        double* const out = lane.out;
        for (int i = from; i < to; ++i)
        {
            value *= step;
            out[i] = vibrato[i] * value;
        }
        lane.value = value;
    }

    // Room for one lane per channel; add does not check the count.
    Lane lanes[ChannelControllers::channels]{};
    int count = 0;
};

} // namespace

namespace
{

// A wheel on its way back to zero still counts as moving, since it deepens the vibrato until it
// lands.
bool wheelAtRest(const ChannelControllers::Channel& c) noexcept
{
    return c.wheelCents.settled() && c.wheelCents.value == 0;
}

} // namespace

// True when the bend is the only thing moving, so that each frame needs just multiplications and
// can go through BendLanes.
bool ChannelControllers::bendRampsAlone(const Channel& c, const double* vibratoSine) const noexcept
{
    const bool wheel = keys.modWheel && vibratoSine != nullptr;
    const bool wheelMoves = wheel && !wheelAtRest(c);
    return !wheelMoves && !c.bendRatio.settled();
}

const double* ChannelControllers::renderPitch(Channel& c, const double* vibrato,
                                              const double* vibratoSine, double* pitch,
                                              int frames) noexcept
{
    // The pitch: a wheel at rest and a bend at rest leave the window's vibrato as it is.
    const bool wheel = keys.modWheel && vibratoSine != nullptr;
    if (bendRampsAlone(c, vibratoSine))
    {
        BendLanes lanes;
        lanes.add(c.bendRatio, pitch, frames);
        lanes.render(vibrato, frames);
        if (wheel)
            c.wheelCents.skip(frames);
        return pitch;
    }
    const bool wheelMoves = wheel && !wheelAtRest(c);
    if (!wheelMoves)
    {
        if (wheel)
            c.wheelCents.skip(frames);
        const double ratio = c.bendRatio.value;
        // The caller's own array is handed back and `pitch` stays unwritten, so the result must be
        // read through the returned pointer.
        if (ratio == 1.0)
            return vibrato;
        for (int i = 0; i < frames; ++i)
            pitch[i] = vibrato[i] * ratio;
        return pitch;
    }
    for (int i = 0; i < frames; ++i)
    {
        double p = vibrato[i] * c.bendRatio.next();
        const double depth = c.wheelCents.next();
        // The sine swings the pitch by up to the depth in cents: 50 cents at a sine of 1
        // multiplies by 2^(50/1200), about 1.029. A depth of 0 would give a factor of 1, so the
        // costly exp2 is passed over.
        if (depth != 0)
            p *= std::exp2(depth * vibratoSine[i] / 1200.0);
        pitch[i] = p;
    }
    return pitch;
}

// The channel numbers must differ and number at most 16, as each ramping bend takes a lane. The
// stride must be at least `frames`, or neighbouring channels would overwrite each other.
void ChannelControllers::renderPitches(const int* numbers, int count, const double* vibrato,
                                       const double* vibratoSine, double* pitch, std::size_t stride,
                                       const double** factors, int frames) noexcept
{
    BendLanes lanes;
    const bool wheel = keys.modWheel && vibratoSine != nullptr;
    for (int k = 0; k < count; ++k)
    {
        Channel& c = state[index(numbers[k])];
        double* const own = pitch + static_cast<std::size_t>(k) * stride;
        if (!bendRampsAlone(c, vibratoSine))
        {
            factors[k] = renderPitch(c, vibrato, vibratoSine, own, frames);
            continue;
        }
        // Only queued here: the factors at `own` are not filled in until lanes.render runs after
        // the loop.
        lanes.add(c.bendRatio, own, frames);
        factors[k] = own;
        if (wheel)
            c.wheelCents.skip(frames);
    }
    lanes.render(vibrato, frames);
}

ChannelControllers::Stretch ChannelControllers::renderGains(int channel, double* gainLeft,
                                                            double* gainRight, int frames) noexcept
{
    Channel& c = state[index(channel)];
    // The gains are read before any stepping, so they stand for the whole stretch only when
    // gainsMove is false. The pitch stays null until render fills it in.
    Stretch stretch{nullptr, !(c.left.settled() && c.right.settled()), c.left.value, c.right.value};
    // If one side moves, both are written; a settled side just repeats its value.
    if (stretch.gainsMove)
        for (int i = 0; i < frames; ++i)
        {
            gainLeft[i] = c.left.next();
            gainRight[i] = c.right.next();
        }
    return stretch;
}

ChannelControllers::Stretch ChannelControllers::render(int channel, const double* vibrato,
                                                       const double* vibratoSine, double* pitch,
                                                       double* gainLeft, double* gainRight,
                                                       int frames) noexcept
{
    Stretch stretch = renderGains(channel, gainLeft, gainRight, frames);
    stretch.pitch = renderPitch(state[index(channel)], vibrato, vibratoSine, pitch, frames);
    return stretch;
}

void ChannelControllers::skip(int channel, int frames) noexcept
{
    Channel& c = state[index(channel)];
    c.bendRatio.skip(frames);
    c.wheelCents.skip(frames);
    c.left.skip(frames);
    c.right.skip(frames);
}

bool ChannelControllers::wheelDeepens() const noexcept
{
    // Looks at every channel, since they share one vibrato sine and a single raised wheel is
    // enough to need it.
    return keys.modWheel && !std::all_of(state.begin(), state.end(), wheelAtRest);
}

void ChannelControllers::skipAll(int frames) noexcept
{
    if (!rampsMayMove)
        return;
    bool moving = false;
    for (Channel& c : state)
    {
        c.bendRatio.skip(frames);
        c.wheelCents.skip(frames);
        c.left.skip(frames);
        c.right.skip(frames);
        moving = moving || !(c.bendRatio.settled() && c.wheelCents.settled() && c.left.settled() &&
                             c.right.settled());
    }
    // Judged after the skipping, so the flag drops in the same call in which the last ramp lands,
    // and later calls return at once until a message sets it again.
    rampsMayMove = moving;
}

} // namespace nusk
