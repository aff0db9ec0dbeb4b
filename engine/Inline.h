#pragma once

// The per-frame helpers are small and run for every voice in every frame: keep them inside the
// render loops that call them.
#if defined(__GNUC__)
#define NUSK_INLINE inline __attribute__((always_inline))
#define NUSK_FLATTEN __attribute__((flatten))
#else
#define NUSK_INLINE inline
#define NUSK_FLATTEN
#endif
