/*
 * Packs a directory tree into one fast file that packsplit can unpack again. A walk gathers each
 * regular file below the directory as a stored path with '\' between components, plus its size.
 * Whatever extraction could not give back is left out with a warning. The entries are then sorted
 * by stored path. joinDirectory encodes the header and directory from those items, writes them
 * through an AtomicFileWriter and streams each file's bytes after them in the same sorted order,
 * so the offsets encodeDirectory assigned match the data. A file whose size changed since the walk
 * ends the run before the final commit.
 */
#include "fastfile/join.h"

#include "platform/cli.h"

#include <platform/file_io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace fastfile {

namespace fs = std::filesystem;

namespace {

// Pairs the entry as it will be stored with the host path its bytes are read from later.
struct Found {
  JoinItem item;
  fs::path hostPath;
};

// Prints the path escaped for the terminal and counts it in stats.skipped, which packjoin turns
// into exit status 1.
void skip(std::FILE* err, JoinStats& stats, const fs::path& path, const char* why) {
  std::fprintf(err, "packjoin: %s: %s; left out\n",
               platform::escapeForTerminal(path.string()).c_str(), why);
  ++stats.skipped;
}

// Walks dir without following symbolic links; fills found in no particular order.
bool walk(const fs::path& dir, const fs::path& exclude, std::FILE* err, JoinStats& stats,
          std::vector<Found>& found, std::string* error) {
  // The excluded file is matched by device and inode, so the output being built inside dir is not
  // packed into itself, whatever path names it. If it does not exist yet, stat fails and nothing
  // is excluded.
  struct stat ex {};
  const bool haveExclude = !exclude.empty() && ::stat(exclude.c_str(), &ex) == 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec);
  if (ec) {
    if (error) *error = dir.string() + ": " + ec.message();
    return false;
  }
  // increment(ec) reports failures through ec instead of throwing; the loop stops and the error is
  // returned below.
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    struct stat st {};
    // lstat rather than stat, so a symbolic link is seen as a link and left out instead of
    // followed.
    if (::lstat(p.c_str(), &st) != 0) {
      skip(err, stats, p, std::strerror(errno));
      continue;
    }
    // Directories give no entry of their own; the iterator descends into them, so empty
    // directories are not kept.
    if (S_ISDIR(st.st_mode)) continue;
    if (!S_ISREG(st.st_mode)) {
      skip(err, stats, p, S_ISLNK(st.st_mode) ? "a symbolic link" : "not a regular file");
      continue;
    }
    if (haveExclude && st.st_dev == ex.st_dev && st.st_ino == ex.st_ino) continue;
    const std::string rel = p.lexically_relative(dir).generic_string();
    // Extraction splits stored paths on '\' as well as '/', so such a name would come back as
    // nested directories.
    if (rel.find('\\') != std::string::npos) {
      skip(err, stats, p, "the name holds '\\', which separates directories in a fast file");
      continue;
    }
    if (rel.find('.') == std::string::npos) {
      skip(err, stats, p, "the path has no '.', so extraction would make it a directory");
      continue;
    }
    // An entry's length is a 32-bit field.
    if (static_cast<std::uint64_t>(st.st_size) > std::numeric_limits<std::uint32_t>::max()) {
      skip(err, stats, p, "4 GiB or larger");
      continue;
    }
    std::string stored = rel;
    // For example "Data/Sub/f.txt" is stored as "Data\Sub\f.txt".
    std::replace(stored.begin(), stored.end(), '/', '\\');
    found.push_back({{std::move(stored), static_cast<std::uint32_t>(st.st_size)}, p});
  }
  if (ec) {
    if (error) *error = dir.string() + ": " + ec.message();
    return false;
  }
  return true;
}

bool collect(const fs::path& dir, const fs::path& exclude, std::FILE* err, JoinStats& stats,
             std::vector<Found>& found, std::string* error) {
  if (!walk(dir, exclude, err, stats, found, error)) return false;
  // Byte order of stored paths fixes both the entry order and the data order, because
  // encodeDirectory hands out offsets in item order.
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.item.storedPath < b.item.storedPath; });
  return true;
}

} // namespace

std::vector<JoinItem> collectTree(const fs::path& dir, const fs::path& exclude, std::FILE* err,
                                  JoinStats& stats) {
  std::vector<Found> found;
  collect(dir, exclude, err, stats, found, nullptr);
  std::vector<JoinItem> items;
  items.reserve(found.size());
  // found is dropped on return, so its items can be moved out.
  for (auto& f : found) items.push_back(std::move(f.item));
  return items;
}

bool joinDirectory(const fs::path& out, const fs::path& dir, std::FILE* err, JoinStats& stats,
                   std::string* error) {
  std::vector<Found> found;
  // out is the exclude path, so an output placed inside dir is not packed.
  if (!collect(dir, out, err, stats, found, error)) return false;
  std::vector<JoinItem> items;
  items.reserve(found.size());
  // Copied, not moved: the loop below still reads each item's length and host path.
  for (const auto& f : found) items.push_back(f.item);
  const auto directory = encodeDirectory(items, error);
  if (!directory) return false;

  platform::AtomicFileWriter writer;
  if (!writer.open(out, error)) return false;
  // The directory goes first; each entry's offset counts from the end of the directory.
  writer.write(*directory);
  std::vector<std::uint8_t> buffer(1024 * 1024);
  for (const auto& f : found) {
    // The size went into the directory already: the file must still have exactly it.
    const int fd = ::open(f.hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (error) *error = platform::describeErrno(f.hostPath, errno);
      return false;
    }
    // Exactly the recorded length is copied; a read returning 0 before that means the file shrank.
    std::uint64_t left = f.item.length;
    bool ok = true;
    while (ok && left > 0) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      const ssize_t r = ::read(fd, buffer.data(), want);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        ok = false;
        break;
      }
      if (!writer.write({buffer.data(), static_cast<std::size_t>(r)})) {
        ::close(fd);
        return writer.commit(error); // fails and names the output's write error
      }
      left -= static_cast<std::uint64_t>(r);
    }
    // One more read must hit end of file; any byte means the file grew past the length already in
    // the directory.
    std::uint8_t probe = 0;
    if (ok && ::read(fd, &probe, 1) != 0) ok = false;
    ::close(fd);
    if (!ok) {
      if (error)
        *error = f.hostPath.string() + ": changed while it was packed, or could not be read";
      return false;
    }
    ++stats.files;
    stats.bytes += f.item.length;
  }
  // Only here does the output get committed, after every file matched its recorded size.
  return writer.commit(error);
}

} // namespace fastfile
