// fast_file.h: the fast-file (.ffl) layout, a bounded directory reader and the
// checks a stored path must pass before anything is written for it.
//
// Layout (all integers u32 little-endian):
//   0  magic "KFFL"          4  version (0)          8  entry count
//   12 data-area offset, counted from byte 20         16 reserved (written as 0)
//   20 directory: per entry u32 data offset (within the data area), u32 length,
//      the stored path with its terminating zero, padded to a multiple of 4 bytes
//      (a path of L characters takes (L + 4) & ~3 bytes).
//   A file's data lie at 20 + data-area offset + entry offset.
//
// Sections: format constants / byte sources / directory reader / stored paths /
// directory encoder.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fastfile {

// --- Format constants -----------------------------------------------------------

inline constexpr char kMagic[4] = {'K', 'F', 'F', 'L'};
inline constexpr std::uint32_t kVersion = 0;
inline constexpr std::uint64_t kHeaderSize = 20;
inline constexpr std::uint64_t kEntryFixedSize = 8; // data offset + length

// Bytes the path field of a path of `length` characters takes, its zero included.
constexpr std::uint64_t pathFieldSize(std::uint64_t length) {
  return (length + 4) & ~std::uint64_t{3};
}

// --- Byte sources ---------------------------------------------------------------

// Random-access bytes of one fast file. Large files are never loaded whole: the
// directory is read through a small window and data are copied range by range.
class Source {
public:
  virtual ~Source() = default;
  virtual std::uint64_t size() const = 0;
  // Copies up to out.size() bytes from pos; returns how many came (fewer only at the
  // end of the source or on a read error).
  virtual std::size_t readAt(std::uint64_t pos, std::span<std::uint8_t> out) = 0;
  // Writes [pos, pos + length) to the file descriptor outFd at its current position.
  // False (errno set) on a short read or a failed write.
  virtual bool copyTo(int outFd, std::uint64_t pos, std::uint64_t length);
  // Whether copyTo may run on several threads at once (readAt and size stay on one).
  virtual bool concurrentCopies() const { return false; }
};

class MemorySource final : public Source {
public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : m_bytes{bytes} {}
  std::uint64_t size() const override { return m_bytes.size(); }
  std::size_t readAt(std::uint64_t pos, std::span<std::uint8_t> out) override;
  bool concurrentCopies() const override { return true; }

private:
  std::span<const std::uint8_t> m_bytes;
};

// A file opened read-only. The size is taken once at open. Data copies are made by the
// kernel (copy_file_range: page cache to page cache, or shared extents); where it
// refuses the pair of files, from a read-only mapping of the file (address space only)
// straight to write(), or through a bounded buffer where the file cannot be mapped.
// The directory walk reads with pread and never maps. Copies may run on several
// threads at once; open() may not run beside them.
class FileSource final : public Source {
public:
  FileSource() = default;
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // False with errno set when the file cannot be opened or is not a regular file.
  bool open(const std::filesystem::path& path);
  std::uint64_t size() const override { return m_size; }
  std::size_t readAt(std::uint64_t pos, std::span<std::uint8_t> out) override;
  bool copyTo(int outFd, std::uint64_t pos, std::uint64_t length) override;
  bool concurrentCopies() const override { return true; }

private:
  // The whole file mapped read-only (made at the first call), or null.
  const void* mapping();

  int m_fd = -1;
  std::uint64_t m_size = 0;
  std::atomic<bool> m_kernelCopy{true}; // cleared once copy_file_range refuses the files
  std::mutex m_mapLock;                 // guards the two below
  void* m_map = nullptr;                // the whole file, mapped at the first copy
  bool m_mapping = true;                // cleared once the file refuses to be mapped
};

// --- Directory reader -----------------------------------------------------------

enum class HeaderStatus {
  Ok,
  Short,      // fewer than 20 bytes
  BadMagic,   // not "KFFL"
  BadVersion, // version other than 0
};

struct Header {
  std::uint32_t version = 0;
  std::uint32_t entryCount = 0;
  std::uint32_t dataOffset = 0; // from byte 20
  std::uint32_t reserved = 0;
};

struct Entry {
  std::uint32_t index = 0;     // position in the directory, from 0
  std::uint32_t offset = 0;    // within the data area
  std::uint32_t length = 0;    // bytes
  std::string storedPath;      // as stored, '\' or '/' separated
  std::uint64_t dataStart = 0; // absolute file offset: 20 + data offset + offset
  bool dataInside = false;     // [dataStart, dataStart + length) lies inside the file
};

// Walks the directory of one fast file. Every read is bounded by the source's size;
// a directory that runs past the end ends the walk with problem() set. The walk
// always terminates: each entry moves on by at least 12 bytes.
class DirectoryReader {
public:
  explicit DirectoryReader(Source& source) : m_source{source} {}

  HeaderStatus readHeader();
  const Header& header() const { return m_header; }
  // The next entry, or nothing at the end of the directory (problem() is empty) or
  // when the directory runs past the end of the file (problem() says how).
  std::optional<Entry> next();
  const std::string& problem() const { return m_problem; }

private:
  // A view of [pos, pos + n) through the window; n must be at most kWindow. Empty
  // when fewer bytes exist.
  std::span<const std::uint8_t> view(std::uint64_t pos, std::size_t n);

  static constexpr std::size_t kWindow = 64 * 1024;
  Source& m_source;
  Header m_header;
  std::uint32_t m_nextIndex = 0;
  std::uint64_t m_pos = kHeaderSize;
  std::vector<std::uint8_t> m_window;
  std::uint64_t m_windowPos = 0;
  std::string m_problem;
};

// --- Stored paths ---------------------------------------------------------------

enum class PathVerdict {
  Ok,
  Empty,     // nothing to name
  Absolute,  // starts with '\' or '/'
  DriveName, // starts with a drive letter and ':'
  ClimbsOut, // ".." leaves the directory the path is relative to
};

// Checks a stored path after turning '\' into '/'. Components are split at either
// separator; empty and "." components name no directory.
PathVerdict checkStoredPath(std::string_view stored);
std::string_view describe(PathVerdict verdict);

// The components of a stored path, split at '\' and '/' (empty ones kept).
std::vector<std::string_view> splitStoredPath(std::string_view stored);

// --- Directory encoder ----------------------------------------------------------

struct JoinItem {
  std::string storedPath; // '\' separated
  std::uint32_t length = 0;
};

// The header and directory for items whose data follow one another in the given
// order. Nothing when a field would not fit in 32 bits (*error says which).
std::optional<std::vector<std::uint8_t>> encodeDirectory(std::span<const JoinItem> items,
                                                         std::string* error = nullptr);

} // namespace fastfile
