// file_io.h: whole-file reads and atomic saves.
//
// Saves never write over the target in place: the bytes go to a temporary file in
// the target's directory, are flushed to disk, and replace the target with one
// rename. An interrupted or failed save leaves the previous file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Reads a whole file with one read call where the system allows. Fails (with a
// message naming the file in *error) when it cannot be opened or is larger than
// maxBytes.
std::optional<std::vector<std::uint8_t>>
readWholeFile(const std::filesystem::path& path, std::string* error = nullptr,
              std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// Writes bytes to path atomically (temporary file + fsync + rename). Keeps the
// permission bits of an existing target. Returns false with *error on failure; the
// target is then untouched.
bool writeFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     std::string* error = nullptr);
bool writeFileAtomic(const std::filesystem::path& path, std::string_view text,
                     std::string* error = nullptr);

// Streaming form of writeFileAtomic for large outputs. The temporary file is removed
// unless commit() succeeds.
class AtomicFileWriter {
public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  bool open(const std::filesystem::path& target, std::string* error = nullptr);
  bool write(std::span<const std::uint8_t> bytes);
  bool commit(std::string* error = nullptr); // flush, fsync, rename over the target
  void abandon();                            // remove the temporary file
  const std::filesystem::path& temporaryPath() const { return m_temp; }

private:
  int m_fd = -1;
  bool m_failed = false;
  std::string m_failure;
  std::filesystem::path m_target;
  std::filesystem::path m_temp;
};

// Text of errno in the form "path: reason".
std::string describeErrno(const std::filesystem::path& path, int err);

} // namespace platform
