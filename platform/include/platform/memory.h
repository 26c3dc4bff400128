// memory.h: hints for the very large arrays a big export or save fills once.
//
// A million-polygon mesh passes through arrays of tens of megabytes that are written
// front to back right after they are allocated. Backed by 4 KiB pages, each of them
// costs one page fault per 4 KiB; advising huge pages for them lets the kernel map them
// 2 MiB at a time where it can. Only advice: on a kernel without transparent huge
// pages, or for small arrays, nothing changes.
#pragma once

#include <cstddef>
#include <vector>

namespace platform {

// Below this size the advice is not worth a system call.
inline constexpr std::size_t kLargeArrayBytes = std::size_t{4} << 20;

// Advises huge pages for the untouched memory [p, p + bytes). Safe on any memory the
// caller owns; does nothing for sizes under kLargeArrayBytes.
void adviseLargeArray(void* p, std::size_t bytes) noexcept;

// Reserves room for n elements and, when that is a large array, advises huge pages for
// it before anything is written there.
template <class T, class A>
void reserveLarge(std::vector<T, A>& v, std::size_t n) {
  if (n <= v.capacity()) return;
  v.reserve(n);
  adviseLargeArray(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

// resize(n) of an array with nothing in it yet, with the advice given first.
template <class T, class A>
void resizeLarge(std::vector<T, A>& v, std::size_t n) {
  reserveLarge(v, n);
  v.resize(n);
}

template <class T, class A>
void assignLarge(std::vector<T, A>& v, std::size_t n, const T& value) {
  v.clear();
  reserveLarge(v, n);
  v.assign(n, value);
}

} // namespace platform

namespace platform {

// Hands the pages of freed memory back to the system where the allocator keeps them
// for reuse (glibc's heaps: blocks freed in the middle of a heap stay resident until
// trimmed). For a step that has just freed tens of megabytes before the next one
// allocates as much again; a few milliseconds.
void releaseFreedMemory() noexcept;

// With the environment variable DSK_MEMORY_TRACE set, writes one line to standard error:
// the step's name, the resident memory now (VmRSS) and its peak so far (VmHWM), in MiB.
// Nothing otherwise; for finding where a large export's memory peaks.
void traceMemory(const char* step) noexcept;

} // namespace platform
