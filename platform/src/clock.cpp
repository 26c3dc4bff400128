/*
 * Time sources on the steady clock, which never goes back: a 32-bit millisecond count, a
 * nanosecond counter with a fixed frequency, and seconds as a double.
 */
#include "platform/clock.h"

#include <chrono>

namespace platform {

std::uint32_t timeGetTime() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // 2^32 ms is about 49.7 days, after which the value wraps; compare differences, not values.
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::int64_t highResCounter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t highResFrequency() {
  return 1'000'000'000;
}

double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace platform
