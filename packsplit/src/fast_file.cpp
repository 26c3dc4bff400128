#include "fastfile/fast_file.h"

#include <platform/bytes.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fastfile {

namespace {
constexpr std::size_t kCopyBuffer = 1024 * 1024;

// Writes all of bytes to fd; false (errno set) on failure.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, bytes, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      errno = EIO;
      return false;
    }
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}
} // namespace

// --- Byte sources ---------------------------------------------------------------

bool Source::copyTo(int outFd, std::uint64_t pos, std::uint64_t length) {
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(std::min<std::uint64_t>(length, kCopyBuffer)));
  while (length > 0) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
    const std::size_t got = readAt(pos, {buffer.data(), want});
    if (got != want) {
      if (errno == 0) errno = EIO;
      return false;
    }
    if (!writeAll(outFd, buffer.data(), got)) return false;
    pos += got;
    length -= got;
  }
  return true;
}

std::size_t MemorySource::readAt(std::uint64_t pos, std::span<std::uint8_t> out) {
  if (pos >= m_bytes.size()) return 0;
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_bytes.size() - pos));
  if (n) std::memcpy(out.data(), m_bytes.data() + pos, n);
  return n;
}

FileSource::~FileSource() {
  if (m_map) ::munmap(m_map, static_cast<std::size_t>(m_size));
  if (m_fd >= 0) ::close(m_fd);
}

bool FileSource::open(const std::filesystem::path& path) {
  // O_NONBLOCK: a FIFO among the fast files must not stall the run waiting for a
  // writer (it has no size, so it holds no entries); regular files ignore the flag.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = err;
    return false;
  }
  if (m_map) ::munmap(m_map, static_cast<std::size_t>(m_size));
  m_map = nullptr;
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
  m_size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  m_mapping = true;
  m_kernelCopy = true;
  // Entries are laid out in the order they are extracted: read ahead generously.
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

std::size_t FileSource::readAt(std::uint64_t pos, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  errno = 0;
  while (done < out.size()) {
    const ssize_t r =
        ::pread(m_fd, out.data() + done, out.size() - done, static_cast<off_t>(pos + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

bool FileSource::copyTo(int outFd, std::uint64_t pos, std::uint64_t length) {
  // The kernel copies page cache to page cache (or shares extents where the file
  // system can): no user-space copy, no page faults on a mapping.
  while (length > 0 && m_kernelCopy.load(std::memory_order_relaxed)) {
    auto in = static_cast<loff_t>(pos);
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30));
    const ssize_t n = ::copy_file_range(m_fd, &in, outFd, nullptr, chunk, 0);
    if (n > 0) {
      pos += static_cast<std::uint64_t>(n);
      length -= static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) { // the file shrank under us
      errno = EIO;
      return false;
    }
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
        errno != EBADF)
      return false;
    m_kernelCopy.store(false, std::memory_order_relaxed); // copy through the mapping instead
  }
  if (length == 0) return true;
  const void* map = mapping();
  if (map && pos <= m_size && length <= m_size - pos)
    return writeAll(outFd, static_cast<const std::uint8_t*>(map) + pos,
                    static_cast<std::size_t>(length));
  return Source::copyTo(outFd, pos, length);
}

const void* FileSource::mapping() {
  const std::lock_guard lock{m_mapLock};
  // The whole file is mapped once and each range handed to write(): one copy from page
  // cache to page cache. Only the kernel touches the mapping, so a file that shrinks
  // under us gives a failed write (EFAULT), never a signal.
  if (m_mapping && !m_map) {
    void* map = ::mmap(nullptr, static_cast<std::size_t>(m_size), PROT_READ, MAP_PRIVATE, m_fd, 0);
    if (map == MAP_FAILED) {
      m_mapping = false; // e.g. a file system without mmap: read in pieces instead
    } else {
      m_map = map;
      (void)::madvise(map, static_cast<std::size_t>(m_size), MADV_SEQUENTIAL);
    }
  }
  return m_map;
}

// --- Directory reader -----------------------------------------------------------

HeaderStatus DirectoryReader::readHeader() {
  std::uint8_t raw[kHeaderSize];
  if (m_source.readAt(0, raw) != kHeaderSize) return HeaderStatus::Short;
  if (std::memcmp(raw, kMagic, 4) != 0) return HeaderStatus::BadMagic;
  platform::ByteReader in{std::span<const std::uint8_t>(raw + 4, kHeaderSize - 4)};
  m_header.version = in.u32le();
  m_header.entryCount = in.u32le();
  m_header.dataOffset = in.u32le();
  m_header.reserved = in.u32le();
  if (m_header.version != kVersion) return HeaderStatus::BadVersion;
  m_nextIndex = 0;
  m_pos = kHeaderSize;
  m_problem.clear();
  return HeaderStatus::Ok;
}

std::span<const std::uint8_t> DirectoryReader::view(std::uint64_t pos, std::size_t n) {
  const std::uint64_t size = m_source.size();
  if (pos > size || n > size - pos) return {};
  if (pos < m_windowPos || pos + n > m_windowPos + m_window.size()) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size - pos));
    m_window.resize(want);
    m_window.resize(m_source.readAt(pos, m_window));
    m_windowPos = pos;
    if (m_window.size() < n) return {};
  }
  return {m_window.data() + (pos - m_windowPos), n};
}

std::optional<Entry> DirectoryReader::next() {
  if (!m_problem.empty() || m_nextIndex >= m_header.entryCount) return std::nullopt;
  const std::uint64_t size = m_source.size();
  Entry e;
  e.index = m_nextIndex;
  const auto fixed = view(m_pos, kEntryFixedSize);
  if (fixed.empty()) {
    m_problem = "the directory ends at byte " + std::to_string(size) + " after " +
                std::to_string(m_nextIndex) + " of " + std::to_string(m_header.entryCount) +
                " entries";
    return std::nullopt;
  }
  platform::ByteReader in{fixed};
  e.offset = in.u32le();
  e.length = in.u32le();

  // The path runs to its zero byte, which must lie inside the file.
  std::uint64_t p = m_pos + kEntryFixedSize;
  bool terminated = false;
  while (p < size) {
    // Scan what the window already holds before reading on: asking for a full window
    // from p would re-read 64 KiB for every entry.
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size - p));
    if (p >= m_windowPos && p < m_windowPos + m_window.size())
      n = std::min<std::size_t>(n, static_cast<std::size_t>(m_windowPos + m_window.size() - p));
    const auto chunk = view(p, n);
    if (chunk.empty()) break;
    const void* zero = std::memchr(chunk.data(), 0, chunk.size());
    const std::size_t take =
        zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - chunk.data())
             : chunk.size();
    e.storedPath.append(reinterpret_cast<const char*>(chunk.data()), take);
    p += take;
    if (zero) {
      terminated = true;
      break;
    }
  }
  if (!terminated) {
    m_problem =
        "the path field of entry " + std::to_string(m_nextIndex) + " runs past the end of the file";
    return std::nullopt;
  }
  m_pos += kEntryFixedSize + pathFieldSize(e.storedPath.size());
  ++m_nextIndex;

  e.dataStart = kHeaderSize + m_header.dataOffset + std::uint64_t{e.offset};
  e.dataInside = e.dataStart <= size && e.length <= size - e.dataStart;
  return e;
}

// --- Stored paths ---------------------------------------------------------------

std::vector<std::string_view> splitStoredPath(std::string_view stored) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= stored.size(); ++i) {
    if (i == stored.size() || stored[i] == '\\' || stored[i] == '/') {
      parts.push_back(stored.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

PathVerdict checkStoredPath(std::string_view stored) {
  if (stored.empty()) return PathVerdict::Empty;
  if (stored.front() == '\\' || stored.front() == '/') return PathVerdict::Absolute;
  // "X:" names a drive, with or without a separator after it ("C:x.txt" is relative
  // to drive C's own current directory).
  if (stored.size() >= 2 && stored[1] == ':' && std::isalpha(static_cast<unsigned char>(stored[0])))
    return PathVerdict::DriveName;
  const auto parts = splitStoredPath(stored);
  std::size_t depth = 0;
  for (const auto part : parts) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (depth == 0) return PathVerdict::ClimbsOut;
      --depth;
    } else {
      ++depth;
    }
  }
  return PathVerdict::Ok;
}

std::string_view describe(PathVerdict verdict) {
  switch (verdict) {
  case PathVerdict::Ok:
    return "ok";
  case PathVerdict::Empty:
    return "the stored path is empty";
  case PathVerdict::Absolute:
    return "the stored path is absolute";
  case PathVerdict::DriveName:
    return "the stored path carries a drive name";
  case PathVerdict::ClimbsOut:
    return "the stored path climbs out of the directory with \"..\"";
  }
  return "?";
}

// --- Directory encoder ----------------------------------------------------------

std::optional<std::vector<std::uint8_t>> encodeDirectory(std::span<const JoinItem> items,
                                                         std::string* error) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  auto fail = [&](std::string why) -> std::optional<std::vector<std::uint8_t>> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (items.size() > kMax) return fail("too many files for one fast file");
  std::uint64_t dirSize = 0;
  for (const auto& item : items) {
    if (item.storedPath.find('\0') != std::string::npos)
      return fail("a path holds a zero byte: " + item.storedPath);
    dirSize += kEntryFixedSize + pathFieldSize(item.storedPath.size());
  }
  if (dirSize > kMax) return fail("the directory does not fit in 4 GiB");

  platform::ByteWriter w(static_cast<std::size_t>(kHeaderSize + dirSize));
  w.text(std::string_view(kMagic, 4));
  w.u32le(kVersion);
  w.u32le(static_cast<std::uint32_t>(items.size()));
  w.u32le(static_cast<std::uint32_t>(dirSize));
  w.u32le(0);
  std::uint64_t offset = 0;
  for (const auto& item : items) {
    if (offset > kMax) return fail("data before " + item.storedPath + " pass 4 GiB");
    w.u32le(static_cast<std::uint32_t>(offset));
    w.u32le(item.length);
    w.text(item.storedPath);
    w.zeros(pathFieldSize(item.storedPath.size()) - item.storedPath.size());
    offset += item.length;
  }
  return w.take();
}

} // namespace fastfile
