// Fuzz target: the IFF container loader, then every search and a write-back of the tree.
#include "iff/iff.h"
#include "iff/ilbm.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  iff::registerIlbmChunkKinds();
  iff::IffFile file;
  if (!file.load(std::span<const std::uint8_t>(data, size))) return 0;
  file.walk(0, 0, [](iff::IffChunk& c) {
    c.lookup(iff::kIdBmhd);
    c.lookup(0);
    return true;
  });
#ifndef IFF_READ_ONLY
  // A loaded tree must write back and load again.
  const auto bytes = file.serialise();
  iff::IffFile again;
  if (bytes.empty() || !again.load(bytes)) __builtin_trap();
#endif
  return 0;
}
