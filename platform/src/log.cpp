/*
 * Writes log text to an optional file, flushing after every write, and keeps a copy in memory when
 * m_keep is set, even with no file open.
 */
#include "platform/log.h"

#include <cstdarg>
#include <vector>

namespace platform {

LogFile::~LogFile() {
  close();
}

bool LogFile::open(const std::filesystem::path& path, bool append) {
  close();
  m_file = std::fopen(path.c_str(), append ? "ab" : "wb");
  // Reopening starts a fresh in-memory history, even in append mode.
  m_history.clear();
  return m_file != nullptr;
}

void LogFile::close() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
}

void LogFile::write(std::string_view text) {
  if (m_keep) m_history.append(text);
  if (!m_file) return;
  std::fwrite(text.data(), 1, text.size(), m_file);
  std::fflush(m_file);
}

void LogFile::writef(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // This first pass only measures. It walks a copy, because a va_list can be walked once. An empty
  // result or a format error writes nothing.
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n > 0) {
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    write(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  va_end(args);
}

} // namespace platform
