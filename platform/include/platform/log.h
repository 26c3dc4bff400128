// log.h: a log file written one event at a time and flushed at once, so the last
// line before a crash is on disk (the editor's "error.log").
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

class LogFile {
public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Creates (truncates) the file. A log that cannot be opened drops its lines.
  bool open(const std::filesystem::path& path, bool append = false);
  void close();
  bool isOpen() const { return m_file != nullptr; }
  // Writes text exactly as given (callers end their lines with "\n") and flushes.
  void write(std::string_view text);
  // printf-style.
  void writef(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Everything written since open, for tests and the console (kept when keepHistory).
  void keepHistory(bool keep) { m_keep = keep; }
  const std::string& history() const { return m_history; }

private:
  std::FILE* m_file = nullptr;
  bool m_keep = false;
  std::string m_history;
};

} // namespace platform
