// clock.h: monotonic clocks.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds on a monotonic clock; wraps at 2^32 like the original timer.
std::uint32_t timeGetTime();
// A high-resolution monotonic counter and its ticks per second (never 0).
std::int64_t highResCounter();
std::int64_t highResFrequency();
// Seconds since an arbitrary fixed point, as a double, for frame timing.
double monotonicSeconds();

} // namespace platform
