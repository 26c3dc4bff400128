// Fuzz target: the packed (KORCKIF1) loader and the unpacker; whatever unpacks must
// pack and unpack back to the same bytes.
#include "kif/document.h"
#include "kif/packer.h"
#include "kif/registry.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kif::resetKifContext();
  const std::span<const std::uint8_t> file(data, size);
  auto plain = kif::KifPacker::unpack(file);
  if (plain) {
    auto packed = kif::KifPacker::pack(*plain);
    if (!packed || kif::KifPacker::unpack(*packed) != plain) std::abort();
  }
  kif::KifDocument doc(file, "fuzz.kif");
  return 0;
}
