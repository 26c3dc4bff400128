// Fuzz target: the plain (KORINFF2) loader, with the input's top size field made to
// match so the chunk walk and the typed readers are reached; a document that loads
// must serialise again to a plain image that loads back to the same bytes.
#include "kif/document.h"
#include "kif/registry.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kif::resetKifContext();
  std::vector<std::uint8_t> file(data, data + size);
  if (file.size() >= 12) {
    std::memcpy(file.data(), "KORINFF2", 8);
    const auto n = static_cast<std::uint32_t>(file.size());
    for (int i = 0; i < 4; ++i)
      file[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
  }
  kif::KifDocument doc(file, "fuzz.kif");
  if (doc.errorCode() != 0) return 0;
  const auto image = doc.makeBlock();
  kif::KifDocument again(image, "again.kif");
  if (again.errorCode() != 0 || again.makeBlock() != image) std::abort();
  return 0;
}
