// text_lines.h: the lines of a text held in memory, one at a time, without copying.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace platform {

// Lines end at '\n'; a '\r' before it is dropped, and a last line without '\n' counts.
class TextLines {
public:
  explicit TextLines(std::string_view text) : m_text{text} {}

  // The next line, or nothing once the text is used up.
  std::optional<std::string_view> next() {
    if (m_pos >= m_text.size()) return std::nullopt;
    std::size_t end = m_text.find('\n', m_pos);
    if (end == std::string_view::npos) end = m_text.size();
    std::string_view line = m_text.substr(m_pos, end - m_pos);
    m_pos = end + 1;
    ++m_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
  // The number of the line next() gave last, from 1.
  int number() const { return m_number; }

private:
  std::string_view m_text;
  std::size_t m_pos = 0;
  int m_number = 0;
};

} // namespace platform
