// text_util.h: small text helpers private to the platform layer.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace platform::detail {

// Each byte goes through unsigned char before std::tolower, so negative chars are never passed to
// it; multibyte letters are not folded as units.
inline std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

inline bool iequals(std::string_view a, std::string_view b) {
  // Folds each byte as lower does, so the result agrees with comparing lower(a) and lower(b).
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

inline std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  // The result is a view into s and must not outlive the text it views.
  return s;
}

} // namespace platform::detail
