#include "Saturator.h"

#include "TanhLanes.h"

#if defined(__SSE2__)
#include "Sse2Lanes.h"
#endif

namespace nusk
{

bool eightLanesAvailable() noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

#if defined(__SSE2__)

void saturateFourLanes(float* left, float* right, const float* drive, int frames) noexcept
{
    lanes::saturateLanes<lanes::Sse2>(left, right, drive, frames);
}

void tanhFourLanes(const float* in, float* out, int count) noexcept
{
    lanes::tanhOver<lanes::Sse2>(in, out, count);
}

#else

// Without SSE2, frame by frame.
void saturateFourLanes(float* left, float* right, const float* drive, int frames) noexcept
{
    for (int i = 0; i < frames; ++i)
    {
        left[i] = lanes::saturate(left[i], drive[i]);
        right[i] = lanes::saturate(right[i], drive[i]);
    }
}

void tanhFourLanes(const float* in, float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = std::tanh(in[i]);
}

#endif

} // namespace nusk
