// Feeds any bytes to the NPC name-list parser: it must finish without reading out of
// bounds and keep its limits.
#include "core.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const obkedit::NameList list = obkedit::parseNameList(bytes, "fuzz");
  if (list.entries.size() < 2 || list.entries.size() > 2 + obkedit::kNameListMaxEntries)
    __builtin_trap();
  for (const auto& e : list.entries)
    if (e.label.empty() || e.label.size() > obkedit::kNameMaxLength) __builtin_trap();
  return 0;
}
