// parallel.h: the little parallelism the big exports and saves use.
//
// Work is split into a few large independent pieces, one per hardware thread; each
// piece runs on a thread of its own (the first on the caller's), and the call returns
// when all are done. With one hardware thread, or when no thread can be started, the
// pieces run on the caller's thread in order. An exception thrown by a piece is thrown
// again by the call once every piece has finished (the first one, when several throw).
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

// Hardware threads, at least 1.
inline unsigned hardwareThreads() {
  return std::max(1u, std::thread::hardware_concurrency());
}

// body(0) .. body(parts - 1), each on a thread of its own (body(0) on the caller's).
template <class F>
void forParts(unsigned parts, const F& body) {
  std::exception_ptr failure;
  std::mutex failureLock;
  const auto guarded = [&](unsigned k) {
    try {
      body(k);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  std::vector<unsigned> runHere;
  for (unsigned k = 1; k < parts; ++k) {
    try {
      threads.emplace_back(guarded, k);
    } catch (const std::system_error&) {
      runHere.push_back(k); // no thread to be had: this piece runs here
    }
  }
  if (parts > 0) guarded(0u);
  for (unsigned k : runHere) guarded(k);
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

// Runs every task, concurrently when the machine has more than one hardware thread.
inline void runConcurrently(std::initializer_list<std::function<void()>> tasks) {
  const std::vector<std::function<void()>> list(tasks);
  if (hardwareThreads() < 2) {
    for (const auto& t : list) t();
    return;
  }
  forParts(static_cast<unsigned>(list.size()), [&](unsigned k) { list[k](); });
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
  forParts(static_cast<unsigned>(parts),
           [&](unsigned k) { body(n * k / parts, n * (k + 1) / parts); });
}

} // namespace platform
