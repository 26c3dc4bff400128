// Fuzzes the fast-file directory walk, the stored-path checks and a dry-run extraction
// (which checks every entry but writes nothing).
#include "fastfile/extract.h"
#include "fastfile/fast_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  fastfile::MemorySource source{{data, size}};
  fastfile::DirectoryReader dir{source};
  if (dir.readHeader() == fastfile::HeaderStatus::Ok) {
    while (auto e = dir.next()) {
      if (e->dataInside && (e->dataStart > size || e->length > size - e->dataStart)) std::abort();
      const auto verdict = fastfile::checkStoredPath(e->storedPath);
      const auto parts = fastfile::splitStoredPath(e->storedPath);
      if (verdict == fastfile::PathVerdict::Ok && parts.empty()) std::abort();
    }
  }
  fastfile::MemorySource again{{data, size}};
  fastfile::Extractor dryRun{-1, true, sink, sink};
  dryRun.extractSource(again, "fuzz.ffl");
  return 0;
}
