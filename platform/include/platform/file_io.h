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
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Reads a whole regular file: exactly the size it has, with one read call where the
// system allows, then one more read to confirm the end (a file that grew meanwhile is
// read on, up to maxBytes). Fails, with a message naming the file in *error, when it
// cannot be opened, is not a regular file (devices, pipes and directories never end or
// have no size to check) or is larger than maxBytes.
std::optional<std::vector<std::uint8_t>>
readWholeFile(const std::filesystem::path& path, std::string* error = nullptr,
              std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// A regular file mapped read-only, for inputs read once from start to end (no copy,
// no zero-filled buffer). The same refusals as readWholeFile. The bytes stay valid for
// the object's life; a file truncated meanwhile by another program makes reads past
// its new end fault, so only tools that read their own inputs use it.
class MappedFile {
public:
  static std::optional<MappedFile>
  open(const std::filesystem::path& path, std::string* error = nullptr,
       std::size_t maxBytes = std::numeric_limits<std::size_t>::max());
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();
  std::span<const std::uint8_t> bytes() const { return {m_data, m_size}; }

private:
  MappedFile() = default;
  const std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
};

// Whether a save may replace path: true when nothing is there yet or it is a regular
// file with write permission for this process. A read-only target (no write bit at
// all, so that a process with override rights still respects it), a directory or a
// device is refused with "<path>: <why>" in *error. Every save checks this first.
bool checkSaveTarget(const std::filesystem::path& path, std::string* error = nullptr);

// A temporary file beside a save target, created exclusively and holding an exclusive
// flock for as long as fd is open: the lock is how later saves tell a live writer's
// temporary from one a killed writer left behind.
struct SaveTemporary {
  int fd = -1;
  std::filesystem::path path;
};
// Naming of a family of temporaries: prefix + process id + "-" + 8 hex digits + suffix,
// in the target's directory. The default is ".NAME.PID-XXXXXXXX.tmp".
struct TemporaryNaming {
  std::string prefix;
  std::string suffix;
  static TemporaryNaming hiddenBeside(const std::filesystem::path& target);
};
// Removes the temporaries of this naming in dir whose writer is gone (nobody holds
// their lock), then creates a new one. Nothing, with *error, when it cannot be made.
std::optional<SaveTemporary> createSaveTemporary(const std::filesystem::path& target,
                                                 const TemporaryNaming& naming,
                                                 std::string* error = nullptr);
// The cleaning step alone; answers how many files it removed.
std::size_t removeStaleTemporaries(const std::filesystem::path& dir, const TemporaryNaming& naming);
// fsync of a directory, so that a rename inside it is durable. Failures are ignored.
void syncDirectoryOf(const std::filesystem::path& file);

// Writes bytes to path atomically (temporary file + fsync + rename). Keeps the
// permission bits of an existing target; refuses a read-only one (checkSaveTarget).
// Returns false with *error on failure; the target is then untouched. Two saves of
// one target at once each write a temporary of their own: the target always holds one
// of them whole.
bool writeFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     std::string* error = nullptr);
bool writeFileAtomic(const std::filesystem::path& path, std::string_view text,
                     std::string* error = nullptr);

// Streaming form of writeFileAtomic for large outputs. The temporary file is removed
// unless commit() succeeds. open() refuses a read-only target and removes temporaries
// of the same target that killed writers left behind.
class AtomicFileWriter {
public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  bool open(const std::filesystem::path& target, std::string* error = nullptr);
  bool write(std::span<const std::uint8_t> bytes);
  // Writes bytes at an offset of the temporary (pwrite): for writers that place blocks
  // out of order, from several threads at once for disjoint ranges. Do not mix with
  // write(). The first failure is kept and reported by commit().
  bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // Permission bits the file gets at commit instead of the replaced target's (a copy
  // keeps its source's, an executable stays executable).
  void setPermissions(std::uint32_t mode) { m_mode = static_cast<int>(mode & 07777); }
  // Starts writing a written range back to the disk without waiting for it, so that
  // the fsync of commit() has less left to wait for. Failures are left to commit().
  void startWriteBack(std::uint64_t offset, std::uint64_t length);
  bool commit(std::string* error = nullptr); // flush, fsync, rename over the target
  void abandon();                            // remove the temporary file
  const std::filesystem::path& temporaryPath() const { return m_temp; }

private:
  void noteFailure(int err);
  int m_fd = -1;
  int m_mode = -1; // -1: the target's
  std::mutex m_failureMutex;
  bool m_failed = false;
  std::string m_failure;
  std::filesystem::path m_target;
  std::filesystem::path m_temp;
};

// Text of errno in the form "path: reason".
std::string describeErrno(const std::filesystem::path& path, int err);

} // namespace platform
