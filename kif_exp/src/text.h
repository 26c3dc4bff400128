// text.h: small name comparisons shared by the exporter's steps.
#pragma once

#include <cctype>
#include <cstddef>
#include <string_view>

namespace kif_exp {

// True when a and b are the same text with ASCII letter case ignored (scene node names,
// file names and extensions are compared this way).
inline bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

} // namespace kif_exp
