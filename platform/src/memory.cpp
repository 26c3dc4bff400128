// memory.cpp: huge-page advice for large arrays.
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

void adviseLargeArray(void* p, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  if (!p || bytes < kLargeArrayBytes) return;
  // The page size is read once per process, with 4096 used if sysconf fails. The masks below rely
  // on it being a power of two.
  static const std::uintptr_t page = [] {
    const long s = ::sysconf(_SC_PAGESIZE);
    return s > 0 ? static_cast<std::uintptr_t>(s) : std::uintptr_t{4096};
  }();
  // madvise wants whole pages: the pages wholly inside the range.
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  // With 4096-byte pages, begin 0x1010 and 0x3000 bytes give first 0x2000 and last 0x4000, so 8
  // KiB is advised. A range inside a single page returns at the check below.
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = (begin + bytes) & ~(page - 1);
  if (last <= first) return;
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

void releaseFreedMemory() noexcept {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

void traceMemory(const char* step) noexcept {
  // The environment is checked only once, on the first call.
  static const bool enabled = std::getenv("DSK_MEMORY_TRACE") != nullptr;
  if (!enabled) return;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return;
  long rss = -1, hwm = -1;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    // VmRSS and VmHWM are in kB, hence the division by 1024 below for MiB. A field that is not
    // found stays -1 and prints as about -0.0.
    if (std::strncmp(line, "VmRSS:", 6) == 0) rss = std::strtol(line + 6, nullptr, 10);
    if (std::strncmp(line, "VmHWM:", 6) == 0) hwm = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(status);
  double inUse = -1; // bytes handed out by malloc and not freed, where it says
#if defined(__GLIBC__)
  const struct mallinfo2 info = ::mallinfo2();
  // The total adds the small blocks in use to the mmap-served blocks.
  inUse = static_cast<double>(info.uordblks + info.hblkhd);
#endif
  std::fprintf(stderr, "memory: %-28s rss %6.1f MiB  peak %6.1f MiB  allocated %6.1f MiB\n", step,
               static_cast<double>(rss) / 1024.0, static_cast<double>(hwm) / 1024.0,
               inUse / (1024.0 * 1024.0));
}

} // namespace platform
