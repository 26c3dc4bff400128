// The settings store's text parser: any input either fails cleanly or parses, and a
// parsed store written back parses again to the same text.
#include "platform/registry.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto once = platform::normaliseRegistryText(text, "fuzz");
  if (!once) return 0;
  const auto twice = platform::normaliseRegistryText(*once, "fuzz");
  if (!twice || *twice != *once) std::abort();
  return 0;
}
