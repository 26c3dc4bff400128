/*
 * Reads files whole or through a memory map, and writes files atomically through a locked
 * temporary file beside the target. Readers refuse directories, devices, pipes and files over a
 * size limit, and report errors as "<path>: <reason>". A save runs checkSaveTarget, then
 * createSaveTemporary, which first sweeps stale temporaries of the same naming, then the writes,
 * then commit: fsync, rename over the target, and sync of the directory. On failure abandon
 * unlinks the temporary. The temporary's flock is what tells a live save from a stale one, so it
 * is held from creation until after the rename.
 */
#include "platform/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

std::string describeErrno(const std::filesystem::path& path, int err) {
  return path.string() + ": " + std::strerror(err);
}

namespace {
void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// write may store fewer bytes than asked, hence the loop. EINTR retries; any other error returns
// false with errno left for the caller.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}
} // namespace

// The size from fstat only sizes the first buffer. If the file shrinks, reading ends early. If it
// grows, it is read on in 16 KiB chunks until read returns 0, and refused once the total would
// pass maxBytes.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path,
                                                       std::string* error, std::size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before it can be refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    setError(error, describeErrno(path, errno));
    return std::nullopt;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    setError(error, describeErrno(path, errno));
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) {
    setError(error, path.string() + ": is a directory");
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    setError(error, path.string() + ": not a regular file (a device, pipe or socket has no " +
                        "end to read to)");
    return std::nullopt;
  }
  const auto tooLarge = [&](std::uint64_t size) {
    setError(error, path.string() + ": file is too large (" + std::to_string(size) +
                        " bytes, at most " + std::to_string(maxBytes) + ")");
    return std::nullopt;
  };
  const auto expected = static_cast<std::uint64_t>(st.st_size);
  if (expected > maxBytes) return tooLarge(expected);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(expected));
  std::size_t got = 0;
  const auto readSome = [&](std::uint8_t* into, std::size_t n) -> ssize_t {
    for (;;) {
      const ssize_t r = ::read(fd, into, n);
      if (r >= 0 || errno != EINTR) return r;
    }
  };
  while (got < bytes.size()) {
    const ssize_t n = readSome(bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      setError(error, describeErrno(path, errno));
      return std::nullopt;
    }
    if (n == 0) break; // the file shrank meanwhile
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  // Confirm the end; a file still being appended to is read on while it fits.
  std::uint8_t more[16384];
  for (;;) {
    const ssize_t n = readSome(more, sizeof more);
    if (n < 0) {
      setError(error, describeErrno(path, errno));
      return std::nullopt;
    }
    if (n == 0) break;
    // Written as a subtraction so it cannot overflow: bytes.size() never exceeds maxBytes at this
    // point.
    if (static_cast<std::size_t>(n) > maxBytes - bytes.size())
      return tooLarge(bytes.size() + static_cast<std::size_t>(n));
    bytes.insert(bytes.end(), more, more + n);
  }
  return bytes;
}

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path, std::string* error,
                                           std::size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    setError(error, describeErrno(path, errno));
    return std::nullopt;
  }
  struct stat st {};
  const bool statOk = ::fstat(fd, &st) == 0;
  // errno is kept right after fstat because close below may change it before the message is built.
  const int statErrno = errno;
  if (!statOk || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    if (!statOk)
      setError(error, describeErrno(path, statErrno));
    else if (S_ISDIR(st.st_mode))
      setError(error, path.string() + ": is a directory");
    else if (!S_ISREG(st.st_mode))
      setError(error, path.string() + ": not a regular file (a device, pipe or socket has no " +
                          "end to read to)");
    else
      setError(error, path.string() + ": file is too large (" + std::to_string(st.st_size) +
                          " bytes, at most " + std::to_string(maxBytes) + ")");
    return std::nullopt;
  }
  MappedFile file;
  file.m_size = static_cast<std::size_t>(st.st_size);
  // An empty file is not mapped, since mmap refuses a zero length; m_data stays null and m_size
  // stays 0.
  if (file.m_size > 0) {
    void* p = ::mmap(nullptr, file.m_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) {
      setError(error, describeErrno(path, errno));
      ::close(fd);
      return std::nullopt;
    }
    ::madvise(p, file.m_size, MADV_SEQUENTIAL);
    file.m_data = static_cast<const std::uint8_t*>(p);
  }
  ::close(fd);
  // The mapping stays valid after the descriptor was closed above.
  return file;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data{std::exchange(other.m_data, nullptr)}, m_size{std::exchange(other.m_size, 0)} {}

// Unmaps its own mapping before taking the other's. The moved-from object is left empty, so its
// destructor unmaps nothing.
MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (m_data) ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (m_data) ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
}

// A path ending in '/' has an empty filename and is refused. A missing file is accepted because
// the save creates it. Any other stat error is refused, as are a directory, a non-regular file,
// and a file with no write bit or that fails access(W_OK).
bool checkSaveTarget(const std::filesystem::path& path, std::string* error) {
  if (path.empty() || path.filename().empty()) {
    setError(error, path.string() + ": names no file");
    return false;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    setError(error, describeErrno(path, errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    setError(error, path.string() + ": is a directory");
    errno = EISDIR;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    setError(error, path.string() + ": not a regular file");
    errno = EINVAL;
    return false;
  }
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0) {
    setError(error, path.string() + ": file is read-only; it was left as it is");
    errno = EACCES; // for callers that map errno to their own status codes
    return false;
  }
  return true;
}

// Example: target "dir/model.geo" gives prefix ".model.geo." and suffix ".tmp", so temporaries
// look like ".model.geo.1234-0a1b2c3d.tmp".
TemporaryNaming TemporaryNaming::hiddenBeside(const std::filesystem::path& target) {
  return {"." + target.filename().string() + ".", ".tmp"};
}

namespace {
// True when name is prefix + decimal digits + "-" + 8 hex digits + suffix.
bool matchesNaming(std::string_view name, const TemporaryNaming& naming) {
  // 10 is the shortest middle part: one digit, the dash and eight hex digits. Only lower-case hex
  // is accepted, as %08x writes.
  if (name.size() < naming.prefix.size() + naming.suffix.size() + 10) return false;
  if (!name.starts_with(naming.prefix) || !name.ends_with(naming.suffix)) return false;
  name =
      name.substr(naming.prefix.size(), name.size() - naming.prefix.size() - naming.suffix.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || name.size() - dash - 1 != 8) return false;
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const auto isHex = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); };
  return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dash), isDigit) &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dash) + 1, name.end(), isHex);
}

// A writer locks its temporary straight after creating it; a file this young and
// unlocked may be one whose writer has not reached its flock yet.
constexpr time_t kStaleAfterSeconds = 5;
} // namespace

// A matching entry is removed only when it is a regular file at least kStaleAfterSeconds old and
// its lock can be taken without waiting, meaning no writer holds it. O_NOFOLLOW skips symlinks.
// The lstat after locking checks that the name still leads to the locked inode, so a file put
// under that name in between is not unlinked. An entry that fails any check is skipped, and the
// result counts removals.
std::size_t removeStaleTemporaries(const std::filesystem::path& dirIn,
                                   const TemporaryNaming& naming) {
  const std::filesystem::path dir = dirIn.empty() ? std::filesystem::path(".") : dirIn;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  std::size_t removed = 0;
  const time_t now = ::time(nullptr);
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!matchesNaming(name, naming)) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {
    }, now_st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= kStaleAfterSeconds &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(it->path().c_str(), &now_st) == 0 &&
        now_st.st_ino == st.st_ino && now_st.st_dev == st.st_dev &&
        ::unlink(it->path().c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  return removed;
}

std::optional<SaveTemporary> createSaveTemporary(const std::filesystem::path& target,
                                                 const TemporaryNaming& naming,
                                                 std::string* error) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  removeStaleTemporaries(dir, naming);
  std::random_device rd;
  const std::string pid = std::to_string(::getpid());
  // O_EXCL makes a name already in use fail with EEXIST, and then a new random name is tried, up
  // to 16 times. Any other error from open ends the attempt at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(rd()));
    std::filesystem::path temp = dir / (naming.prefix + pid + "-" + hex + naming.suffix);
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX | LOCK_NB); // fresh and ours: cannot be held by anyone else
      return SaveTemporary{fd, std::move(temp)};
    }
    if (errno != EEXIST) {
      setError(error, describeErrno(target, errno));
      return std::nullopt;
    }
  }
  setError(error, target.string() + ": cannot create a temporary file");
  return std::nullopt;
}

void syncDirectoryOf(const std::filesystem::path& file) {
  std::filesystem::path dir = file.parent_path();
  // A name with no directory part syncs the current directory. Failures here are ignored; the
  // rename has already taken effect.
  if (dir.empty()) dir = ".";
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// SYNC_FILE_RANGE_WRITE starts writing the range out without waiting, so the fsync in commit has
// less left to do.
void AtomicFileWriter::startWriteBack(std::uint64_t offset, std::uint64_t length) {
  if (m_fd >= 0)
    ::sync_file_range(m_fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
}

AtomicFileWriter::~AtomicFileWriter() {
  abandon();
}

bool AtomicFileWriter::open(const std::filesystem::path& target, std::string* error) {
  // Any earlier temporary is dropped and the failure state reset, so one writer can be used for
  // several saves in turn.
  abandon();
  m_target = target;
  m_failed = false;
  m_failure.clear();
  if (target.filename().empty()) {
    setError(error, target.string() + ": no file name");
    return false;
  }
  if (!checkSaveTarget(target, error)) return false;
  auto temp = createSaveTemporary(target, TemporaryNaming::hiddenBeside(target), error);
  if (!temp) return false;
  m_fd = temp->fd;
  m_temp = std::move(temp->path);
  return true;
}

bool AtomicFileWriter::write(std::span<const std::uint8_t> bytes) {
  // After a failure, later sequential writes are refused, so the file cannot end up with a gap;
  // the first failure's text is kept for commit.
  if (m_fd < 0 || m_failed) return false;
  if (!writeAll(m_fd, bytes.data(), bytes.size())) {
    noteFailure(errno);
    return false;
  }
  return true;
}

void AtomicFileWriter::noteFailure(int err) {
  // Under the mutex only the first failure is recorded, even when several writes fail at once.
  const std::lock_guard<std::mutex> lock(m_failureMutex);
  if (m_failed) return;
  m_failed = true;
  m_failure = describeErrno(m_target, err);
}

bool AtomicFileWriter::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // pwrite carries its own offset, so pieces may arrive in any order. A zero-byte result is taken
  // as EIO, which keeps the loop from spinning.
  if (m_fd < 0) return false;
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  auto at = static_cast<off_t>(offset);
  while (left > 0) {
    const ssize_t n = ::pwrite(m_fd, p, left, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      noteFailure(n == 0 ? EIO : errno);
      return false;
    }
    p += n;
    at += static_cast<off_t>(n);
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// A recorded failure is reported and the temporary removed, which writeFileAtomic relies on.
// m_mode, when it is 0 or more, sets the permissions; otherwise they are copied from an existing
// target. A new target keeps the temporary's umask-based mode. fchmod comes before fsync so the
// mode is made durable with the data.
bool AtomicFileWriter::commit(std::string* error) {
  if (m_fd < 0) {
    setError(error, m_target.string() + ": not open");
    return false;
  }
  if (m_failed) {
    setError(error, m_failure);
    abandon();
    return false;
  }
  // Keep the permissions of the file being replaced (the temporary has the umask's).
  struct stat st {};
  if (m_mode >= 0)
    ::fchmod(m_fd, static_cast<mode_t>(m_mode));
  else if (::stat(m_target.c_str(), &st) == 0)
    ::fchmod(m_fd, st.st_mode & 07777);
  if (::fsync(m_fd) != 0) {
    setError(error, describeErrno(m_target, errno));
    abandon();
    return false;
  }
  // Renamed while still open and locked, so no other save can take it for stale.
  if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
    setError(error, describeErrno(m_target, errno));
    abandon();
    return false;
  }
  m_temp.clear();
  ::close(m_fd); // the data are on disk already (fsync above)
  m_fd = -1;
  // Make the rename itself durable.
  syncDirectoryOf(m_target);
  return true;
}

void AtomicFileWriter::abandon() {
  // Calling this again does nothing, because both m_temp and m_fd are cleared.
  if (!m_temp.empty()) {
    ::unlink(m_temp.c_str()); // before the close, while the lock is still ours
    m_temp.clear();
  }
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

// Writes a whole buffer through AtomicFileWriter, so the target is either left as it was or fully
// replaced.
bool writeFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     std::string* error) {
  AtomicFileWriter writer;
  if (!writer.open(path, error)) return false;
  if (!writer.write(bytes)) {
    writer.commit(error); // reports the write failure and removes the temporary
    return false;
  }
  return writer.commit(error);
}

bool writeFileAtomic(const std::filesystem::path& path, std::string_view text, std::string* error) {
  // The text's bytes are written unchanged; no terminator is added.
  return writeFileAtomic(path,
                         std::span<const std::uint8_t>(
                             reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                         error);
}

} // namespace platform
