#include "platform/file_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string describeErrno(const std::filesystem::path& path, int err) {
  return path.string() + ": " + std::strerror(err);
}

namespace {
void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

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

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path,
                                                       std::string* error, std::size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    setError(error, describeErrno(path, errno));
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    setError(error, describeErrno(path, errno));
    ::close(fd);
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) {
    setError(error, path.string() + ": is a directory");
    ::close(fd);
    return std::nullopt;
  }
  const auto expected = static_cast<std::size_t>(st.st_size);
  if (expected > maxBytes) {
    setError(error, path.string() + ": file is too large (" + std::to_string(expected) +
                        " bytes, at most " + std::to_string(maxBytes) + ")");
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(expected);
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      // Files that grow or report no size (pipes, /proc) are read on to the end.
      if (bytes.size() >= maxBytes) break;
      bytes.resize(std::min(maxBytes, std::max<std::size_t>(bytes.size() * 2, 4096)));
    }
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      setError(error, describeErrno(path, errno));
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

AtomicFileWriter::~AtomicFileWriter() {
  abandon();
}

bool AtomicFileWriter::open(const std::filesystem::path& target, std::string* error) {
  abandon();
  m_target = target;
  m_failed = false;
  m_failure.clear();
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  if (target.filename().empty()) {
    setError(error, target.string() + ": no file name");
    return false;
  }
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(rd()));
    std::filesystem::path temp = dir / ("." + target.filename().string() + suffix);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      m_fd = fd;
      m_temp = std::move(temp);
      return true;
    }
    if (errno != EEXIST) {
      setError(error, describeErrno(target, errno));
      return false;
    }
  }
  setError(error, target.string() + ": cannot create a temporary file");
  return false;
}

bool AtomicFileWriter::write(std::span<const std::uint8_t> bytes) {
  if (m_fd < 0 || m_failed) return false;
  if (!writeAll(m_fd, bytes.data(), bytes.size())) {
    m_failed = true;
    m_failure = describeErrno(m_target, errno);
    return false;
  }
  return true;
}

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
  if (::stat(m_target.c_str(), &st) == 0) ::fchmod(m_fd, st.st_mode & 07777);
  if (::fsync(m_fd) != 0 || ::close(m_fd) != 0) {
    m_fd = -1;
    setError(error, describeErrno(m_target, errno));
    abandon();
    return false;
  }
  m_fd = -1;
  if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
    setError(error, describeErrno(m_target, errno));
    abandon();
    return false;
  }
  m_temp.clear();
  // Make the rename itself durable.
  std::filesystem::path dir = m_target.parent_path();
  if (dir.empty()) dir = ".";
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

void AtomicFileWriter::abandon() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  if (!m_temp.empty()) {
    ::unlink(m_temp.c_str());
    m_temp.clear();
  }
}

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
  return writeFileAtomic(path,
                         std::span<const std::uint8_t>(
                             reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                         error);
}

} // namespace platform
