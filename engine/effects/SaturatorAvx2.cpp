// Compiled with -mavx2 where the compiler targets x86-64 (engine/CMakeLists.txt), and called only
// where eightLanesAvailable(). AVX2 alone: no FMA, so no multiply and add can fuse.
#include "Saturator.h"

#include "TanhLanes.h"

#if defined(__AVX2__)
#include "Avx2Lanes.h"
#endif

namespace nusk
{

#if defined(__AVX2__)

void saturateEightLanes(float* left, float* right, const float* drive, int frames) noexcept
{
    lanes::saturateLanes<lanes::Avx2>(left, right, drive, frames);
}

void tanhEightLanes(const float* in, float* out, int count) noexcept
{
    lanes::tanhOver<lanes::Avx2>(in, out, count);
}

#else

void saturateEightLanes(float* left, float* right, const float* drive, int frames) noexcept
{
    saturateFourLanes(left, right, drive, frames);
}

void tanhEightLanes(const float* in, float* out, int count) noexcept
{
    tanhFourLanes(in, out, count);
}

#endif

} // namespace nusk
