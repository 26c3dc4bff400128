// parallel.h: the little parallelism the big exports and saves use.
//
// Work is split into a few large independent pieces, one per hardware thread; each
// piece runs on a thread of its own (the first on the caller's), and the call returns
// when all are done. With one hardware thread everything runs on the caller's thread,
// in order. An exception in a piece ends the process (the pieces do not throw).
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace platform {

// Hardware threads, at least 1.
inline unsigned hardwareThreads() {
  return std::max(1u, std::thread::hardware_concurrency());
}

// Runs every task, concurrently when the machine has more than one hardware thread.
inline void runConcurrently(std::initializer_list<std::function<void()>> tasks) {
  if (hardwareThreads() < 2 || tasks.size() < 2) {
    for (const auto& t : tasks) t();
    return;
  }
  std::vector<std::thread> threads;
  auto it = tasks.begin();
  const auto& first = *it++;
  for (; it != tasks.end(); ++it) threads.emplace_back(*it);
  first();
  for (std::thread& t : threads) t.join();
}

// body(0) .. body(parts - 1), each on a thread of its own (body(0) on the caller's).
template <class F>
void forParts(unsigned parts, const F& body) {
  std::vector<std::thread> threads;
  for (unsigned k = 1; k < parts; ++k) threads.emplace_back([&body, k] { body(k); });
  if (parts > 0) body(0u);
  for (std::thread& t : threads) t.join();
}

// body(begin, end) over [0, n) in one contiguous range per hardware thread (a single
// call below minPerThread items per thread).
template <class F>
void forRanges(std::size_t n, std::size_t minPerThread, const F& body) {
  const std::size_t parts =
      std::clamp<std::size_t>(n / std::max<std::size_t>(minPerThread, 1), 1, hardwareThreads());
  if (parts == 1) {
    body(std::size_t{0}, n);
    return;
  }
  std::vector<std::thread> threads;
  for (std::size_t k = 1; k < parts; ++k)
    threads.emplace_back([&body, n, parts, k] { body(n * k / parts, n * (k + 1) / parts); });
  body(std::size_t{0}, n / parts);
  for (std::thread& t : threads) t.join();
}

} // namespace platform
