#pragma once

// The C library's single-precision tanh over several lanes at once, for the saturator over a
// stretch. It takes the very steps of the library's own tanhf and expm1f (the classic fdlibm
// routines, in plain float operations with no fused multiply-adds), in the same order, so each lane
// gives the bits std::tanh gives that value; lanes outside their common range (below 2^-55, from
// 22 up, infinities and NaNs) are handed to std::tanh itself. TanhLanesTest holds the two equal.
//
// Written once over a set of lane operations L (Sse2Lanes.h, Avx2Lanes.h). Everything here has
// internal linkage: each instruction set's file compiles its own copy, and none can stand in for
// another's at link time.

#include "Inline.h"

#include <cmath>

namespace nusk::lanes
{
namespace
{

// The saturator on one frame: the chain's one formula for it.
NUSK_INLINE float saturate(float y, float d) noexcept
{
    if (d != 0.0f)
        y = y + d * (std::tanh((8.0f * d + 1.0f) * y) - y);
    return y;
}

template <class L>
NUSK_INLINE typename L::F select(typename L::F mask, typename L::F whenSet,
                                 typename L::F otherwise) noexcept
{
    return L::bor(L::band(mask, whenSet), L::bandnot(mask, otherwise));
}

// 2^-k for each lane's k in [-126, 126].
template <class L> NUSK_INLINE typename L::F inversePowerOfTwo(typename L::I k) noexcept
{
    return L::toF(L::shl23(L::isub(L::iset(127), k)));
}

// Adds each lane's k to its exponent, as the library does on the bits.
template <class L>
NUSK_INLINE typename L::F scaleByPowerOfTwo(typename L::F y, typename L::I k) noexcept
{
    return L::toF(L::iadd(L::toI(y), L::shl23(k)));
}

// expm1f of lanes each in [2, 44) or in (-2, -2^-54]: the arguments tanh hands it. Positive lanes
// reduce by k = (int)(u / ln 2 + 1/2) >= 3; negative ones take k = 0 up to ln 2 / 2, -1 up to
// 1.5 ln 2 and (int)(u / ln 2 - 1/2) beyond.
template <class L> NUSK_INLINE typename L::F expm1Lanes(typename L::F u) noexcept
{
    using F = typename L::F;
    using I = typename L::I;
    const F one = L::set(1.0f);
    const F half = L::set(0.5f);
    const F ln2Hi = L::bits(0x3f317180);
    const F ln2Lo = L::bits(0x3717f7d1);

    const I magnitude = L::iand(L::toI(u), L::iset(0x7fffffff));
    const F sign = L::band(u, L::bits(static_cast<int>(0x80000000u)));
    // Tiny: u itself. Not reduced (k = 0): the polynomial on u. Near ln 2 (k = -1 here): one
    // subtraction of ln 2. The rest: k multiples of ln 2.
    const F tiny = L::toF(L::ilt(magnitude, L::iset(0x33000000)));
    const F reduced = L::toF(L::igt(magnitude, L::iset(0x3eb17218)));
    const F nearLn2 = L::band(reduced, L::toF(L::ilt(magnitude, L::iset(0x3f851592))));

    const F rounding = L::bor(half, sign);
    const I kFar = L::truncate(L::add(rounding, L::mul(L::bits(0x3fb8aa3b), u)));
    const F tFar = L::convert(kFar);
    const F hiFar = L::sub(u, L::mul(tFar, ln2Hi));
    const F loFar = L::mul(tFar, ln2Lo);
    const F hiNear = L::add(u, ln2Hi);
    const F loNear = L::bits(static_cast<int>(0xb717f7d1u)); // -ln2Lo
    const F hi = select<L>(nearLn2, hiNear, hiFar);
    const F lo = select<L>(nearLn2, loNear, loFar);
    const I k =
        L::toI(select<L>(reduced, select<L>(nearLn2, L::bits(-1), L::toF(kFar)), L::set(0.0f)));

    const F reducedX = L::sub(hi, lo);
    const F c = L::sub(L::sub(hi, reducedX), lo);
    const F x = select<L>(reduced, reducedX, u);

    const F hfx = L::mul(x, half);
    const F hxs = L::mul(x, hfx);
    F r1 = L::mul(L::bits(static_cast<int>(0xb457edbbu)), hxs);
    r1 = L::mul(L::add(r1, L::bits(0x36867e54)), hxs);
    r1 = L::mul(L::sub(r1, L::bits(0x38a670cd)), hxs);
    r1 = L::mul(L::add(r1, L::bits(0x3ad00d01)), hxs);
    r1 = L::mul(L::sub(r1, L::bits(0x3d088889)), hxs);
    r1 = L::add(r1, one);
    const F t = L::sub(L::set(3.0f), L::mul(hfx, r1));
    const F e = L::mul(L::div(L::sub(r1, t), L::sub(L::set(6.0f), L::mul(t, x))), hxs);

    const F notReducedResult = L::sub(x, L::sub(L::mul(e, x), hxs));

    const F ec = L::sub(L::sub(L::mul(L::sub(e, c), x), c), hxs);
    const F eMinusX = L::sub(ec, x);
    const F nearResult = L::sub(L::mul(L::sub(x, ec), half), half);
    const F farResult = L::sub(scaleByPowerOfTwo<L>(L::sub(one, eMinusX), k), one);
    const F midResult =
        scaleByPowerOfTwo<L>(L::sub(L::sub(one, inversePowerOfTwo<L>(k)), eMinusX), k);
    const F highResult =
        scaleByPowerOfTwo<L>(L::add(L::sub(x, L::add(ec, inversePowerOfTwo<L>(k))), one), k);

    // k <= -2 or k > 56: far; 2 <= k <= 22: mid; 23 <= k <= 56: high.
    const F far = L::toF(L::ior(L::ilt(k, L::iset(-1)), L::igt(k, L::iset(56))));
    const F mid = L::toF(L::ilt(k, L::iset(23)));
    F result = select<L>(far, farResult, select<L>(mid, midResult, highResult));
    result = select<L>(nearLn2, nearResult, result);
    result = select<L>(reduced, result, notReducedResult);
    return select<L>(tiny, u, result);
}

template <class L> NUSK_INLINE typename L::F tanhLanes(typename L::F x) noexcept
{
    using F = typename L::F;
    using I = typename L::I;
    const I magnitude = L::iand(L::toI(x), L::iset(0x7fffffff));
    const F sign = L::band(x, L::bits(static_cast<int>(0x80000000u)));
    const F absolute = L::toF(magnitude);
    // From 1 up: 1 - 2 / (expm1(2|x|) + 2); below: -t / (t + 2) with t = expm1(-2|x|).
    const F fromOne = L::toF(L::igt(magnitude, L::iset(0x3f7fffff)));
    const F two = L::set(2.0f);
    const F u = select<L>(fromOne, L::add(absolute, absolute), L::mul(absolute, L::set(-2.0f)));
    const F t = expm1Lanes<L>(u);
    // Both sides divide by t + 2: one division serves either.
    const F quotient =
        L::div(select<L>(fromOne, two, L::bxor(t, L::bits(static_cast<int>(0x80000000u)))),
               L::add(t, two));
    const F large = L::sub(L::set(1.0f), quotient);
    F result = L::bxor(select<L>(fromOne, large, quotient), sign);

    const I inRange =
        L::iand(L::igt(magnitude, L::iset(0x23ffffff)), L::ilt(magnitude, L::iset(0x41b00000)));
    if (L::mask(L::toF(inRange)) != (1 << L::width) - 1)
    {
        alignas(32) float in[L::width];
        alignas(32) float out[L::width];
        alignas(32) int inside[L::width];
        L::store(in, x);
        L::store(out, result);
        L::istore(inside, inRange);
        for (int i = 0; i < L::width; ++i)
            if (inside[i] == 0)
                out[i] = std::tanh(in[i]);
        result = L::load(out);
    }
    return result;
}

// The saturator over `frames` frames of each side, each frame with its own drive, L::width frames
// of each side at a time: the same operations as saturate, lane by lane. The two sides side by
// side give the processor two independent chains of work. Frames without drive keep what they
// were given.
template <class L>
NUSK_INLINE void saturateLanes(float* left, float* right, const float* drive, int frames) noexcept
{
    using F = typename L::F;
    const auto saturated = [](F y, F d, F driven) noexcept
    {
        const F k = L::add(L::mul(L::set(8.0f), d), L::set(1.0f));
        const F shaped = L::add(y, L::mul(d, L::sub(tanhLanes<L>(L::mul(k, y)), y)));
        return select<L>(driven, shaped, y);
    };
    int i = 0;
    for (; i + L::width <= frames; i += L::width)
    {
        const F d = L::load(drive + i);
        const F driven = L::nonZero(d);
        if (L::mask(driven) == 0)
            continue;
        const F l = saturated(L::load(left + i), d, driven);
        const F r = saturated(L::load(right + i), d, driven);
        L::store(left + i, l);
        L::store(right + i, r);
    }
    for (; i < frames; ++i)
    {
        left[i] = saturate(left[i], drive[i]);
        right[i] = saturate(right[i], drive[i]);
    }
}

// tanh of `count` floats, a multiple of L::width, for the tests.
template <class L> void tanhOver(const float* in, float* out, int count) noexcept
{
    for (int i = 0; i + L::width <= count; i += L::width)
        L::store(out + i, tanhLanes<L>(L::load(in + i)));
}

} // namespace
} // namespace nusk::lanes
