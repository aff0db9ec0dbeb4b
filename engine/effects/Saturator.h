#pragma once

// The saturator over a stretch, in as many lanes as the processor offers, each lane the C
// library's tanh step for step (TanhLanes.h): every frame gets the bits the frame-by-frame
// saturator gives it.

namespace nusk
{

// Whether this processor (and its system) runs the eight-lane form; asked once, outside the audio
// thread.
bool eightLanesAvailable() noexcept;

// y + d (tanh((8 d + 1) y) - y) in place over `frames` frames of each side, for each frame whose
// drive d is not 0. The eight-lane form only where eightLanesAvailable().
void saturateFourLanes(float* left, float* right, const float* drive, int frames) noexcept;
void saturateEightLanes(float* left, float* right, const float* drive, int frames) noexcept;

// tanh of `count` floats (a multiple of the lanes) through each form, for the tests.
void tanhFourLanes(const float* in, float* out, int count) noexcept;
void tanhEightLanes(const float* in, float* out, int count) noexcept;

} // namespace nusk
