// The sequences file parser on any text.
#include "kif_exp/sequences.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kif_exp::parseSequences({reinterpret_cast<const char*>(data), size});
  return 0;
}
