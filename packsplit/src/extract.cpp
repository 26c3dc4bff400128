#include "fastfile/extract.h"

#include "platform/cli.h"
#include "platform/file_io.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fastfile {

namespace {

// A stored path or file name as it may be shown on a terminal or in a log: control
// characters are escaped so that a hostile name cannot forge lines or drive the
// terminal.
std::string printable(std::string_view text) {
  return platform::escapeForTerminal(text);
}

// A replaced file's new bytes go to ".packsplit-PID-XXXXXXXX" beside it first.
const platform::TemporaryNaming kTempNaming{".packsplit-", ""};

bool namesNoFile(std::string_view leaf) {
  return leaf.empty() || leaf == "." || leaf == "..";
}

bool iendsWith(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(),
                    name.end() - static_cast<std::ptrdiff_t>(suffix.size()), [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && iendsWith(a, b);
}

} // namespace

// --- Writing file data -------------------------------------------------------------

struct Extractor::DirHandle {
  int fd;
  bool owned;
  bool cleaned = false; // abandoned temporaries looked for
  DirHandle(int f, bool own) : fd{f}, owned{own} {}
  ~DirHandle() {
    if (owned) ::close(fd);
  }
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
};

// The rest of one file's work once it is created: its bytes, then close, then (for a
// replacement) the rename over the old file. On failure the new file is removed.
struct Extractor::WriteJob {
  Source* source = nullptr;
  int fd = -1;
  std::shared_ptr<DirHandle> dir; // keeps the directory open until the job is done
  std::string leaf, temp;         // temp: empty when the file was created in place
  std::uint64_t pos = 0, length = 0;
  Entry entry;       // for the warning when the write fails
  std::string error; // set by run() on failure

  bool run() {
    bool ok = source->copyTo(fd, pos, length);
    int err = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
      ok = false;
      err = errno;
    }
    const int dirFd = dir->fd;
    if (ok && !temp.empty() && ::renameat(dirFd, temp.c_str(), dirFd, leaf.c_str()) != 0) {
      ok = false;
      err = errno;
    }
    if (!ok) {
      (void)::unlinkat(dirFd, temp.empty() ? leaf.c_str() : temp.c_str(), 0);
      error = std::string("writing failed: ") + std::strerror(err ? err : EIO);
    }
    dir.reset();
    return ok;
  }
};

// Threads running write jobs from a bounded queue. Jobs hold no file data, only an
// open descriptor and a range, so the queue bounds open files, not memory.
class WriterPool {
public:
  using Job = Extractor::WriteJob;
  explicit WriterPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { work(); });
  }
  ~WriterPool() {
    {
      const std::lock_guard lock{m_lock};
      m_stopping = true;
    }
    m_wake.notify_all();
    m_threads.clear(); // joins
  }
  WriterPool(const WriterPool&) = delete;
  WriterPool& operator=(const WriterPool&) = delete;

  // Blocks while the queue is full.
  void submit(Job job) {
    std::unique_lock lock{m_lock};
    m_room.wait(lock, [&] { return m_queue.size() < kCapacity; });
    m_queue.push_back(std::move(job));
    ++m_pending;
    lock.unlock();
    m_wake.notify_one();
  }
  // Waits until every submitted job has run; returns the failed ones in submission
  // order (jobs are numbered by their entry order, and failures sorted by it).
  std::vector<Job> finish() {
    std::unique_lock lock{m_lock};
    m_idle.wait(lock, [&] { return m_pending == 0; });
    std::vector<Job> failed = std::move(m_failed);
    m_failed.clear();
    std::sort(failed.begin(), failed.end(),
              [](const Job& a, const Job& b) { return a.entry.index < b.entry.index; });
    return failed;
  }

private:
  // Enough to keep the writers busy across runs of small files.
  static constexpr std::size_t kCapacity = 64;

  void work() {
    std::unique_lock lock{m_lock};
    for (;;) {
      m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
      if (m_queue.empty()) return; // stopping, and nothing left
      Job job = std::move(m_queue.front());
      m_queue.pop_front();
      lock.unlock();
      m_room.notify_one();
      const bool ok = job.run();
      lock.lock();
      if (!ok) m_failed.push_back(std::move(job));
      if (--m_pending == 0) m_idle.notify_all();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_wake, m_room, m_idle;
  std::deque<Job> m_queue;
  std::vector<Job> m_failed;
  std::size_t m_pending = 0; // submitted and not yet run to the end
  bool m_stopping = false;
  std::vector<std::jthread> m_threads;
};

unsigned defaultWriters() {
  const unsigned cpus = std::thread::hardware_concurrency();
  return cpus <= 1 ? 0 : std::min(cpus, 4u);
}

// --- Extractor ------------------------------------------------------------------

Extractor::Extractor(int rootFd, bool dryRun, std::FILE* out, std::FILE* err, unsigned writers)
    : m_root{std::make_shared<DirHandle>(rootFd, false)}, m_dryRun{dryRun}, m_out{out}, m_err{err},
      m_writers{writers} {}

Extractor::~Extractor() {
  m_pool.reset(); // every source passed in has been finished with; this only joins
  closeLevelsFrom(0);
}

void Extractor::closeLevelsFrom(std::size_t depth) {
  m_levels.resize(std::min(depth, m_levels.size()));
}

void Extractor::finishWrites(std::string_view shownName) {
  if (!m_pool) return;
  for (const auto& job : m_pool->finish()) {
    std::fprintf(m_err, "packsplit: %.*s: entry %u (%s): %s; passed over\n",
                 static_cast<int>(shownName.size()), shownName.data(), job.entry.index,
                 printable(job.entry.storedPath).c_str(), job.error.c_str());
    ++m_stats.passedOver;
    --m_stats.created;
  }
}

void Extractor::warn(std::string_view shownName, const Entry& entry, std::string_view what) {
  finishWrites(shownName); // earlier entries' failures come first
  std::fprintf(m_err, "packsplit: %.*s: entry %u (%s): %.*s\n", static_cast<int>(shownName.size()),
               shownName.data(), entry.index, printable(entry.storedPath).c_str(),
               static_cast<int>(what.size()), what.data());
}

void Extractor::extractFile(const std::filesystem::path& hostPath, std::string_view shownName) {
  FileSource source;
  if (!source.open(hostPath)) {
    std::fprintf(m_out, "Failed to open %s", printable(shownName).c_str());
    ++m_stats.passedOver;
    return;
  }
  extractSource(source, shownName);
}

void Extractor::extractSource(Source& source, std::string_view shownName) {
  const auto name = printable(shownName);
  m_shownName = shownName;
  DirectoryReader dir{source};
  const HeaderStatus status = dir.readHeader();
  // Writes are queued only where copies of this source may run side by side.
  const bool queued = m_writers > 0 && !m_dryRun && source.concurrentCopies();
  if (queued && !m_pool) m_pool = std::make_unique<WriterPool>(m_writers);
  m_queue = queued;
  if (status != HeaderStatus::Ok) {
    const char* why = status == HeaderStatus::Short      ? "shorter than a fast-file header"
                      : status == HeaderStatus::BadMagic ? "not a fast file (no \"KFFL\" magic)"
                                                         : "a fast file of an unknown version";
    std::fprintf(m_err, "packsplit: %s: %s; passed over\n", name.c_str(), why);
    ++m_stats.passedOver;
    return;
  }
  // A header with nothing after it holds no entries to extract.
  if (source.size() <= kHeaderSize) {
    if (dir.header().entryCount != 0) {
      std::fprintf(m_err,
                   "packsplit: %s: %u entries announced but the file ends after its header\n",
                   name.c_str(), dir.header().entryCount);
      ++m_stats.passedOver;
    }
    return;
  }
  std::uint32_t seen = 0;
  while (auto entry = dir.next()) {
    ++seen;
    extractEntry(source, *entry, shownName);
  }
  // Every queued write of this source ends before it is let go.
  finishWrites(shownName);
  m_queue = false;
  if (!dir.problem().empty()) {
    std::fprintf(m_err, "packsplit: %s: %s; the remaining entries are passed over\n", name.c_str(),
                 dir.problem().c_str());
    m_stats.passedOver += dir.header().entryCount - seen;
  }
  std::fflush(m_out);
}

void Extractor::extractEntry(Source& source, const Entry& entry, std::string_view shownName) {
  if (!entry.dataInside) {
    warn(shownName, entry,
         "its data (" + std::to_string(entry.length) + " bytes at offset " +
             std::to_string(entry.dataStart) + ") lie outside the file (" +
             std::to_string(source.size()) + " bytes); passed over");
    ++m_stats.passedOver;
    return;
  }
  if (const PathVerdict v = checkStoredPath(entry.storedPath); v != PathVerdict::Ok) {
    warn(shownName, entry, std::string(describe(v)) + "; refused");
    ++m_stats.passedOver;
    return;
  }
  const auto parts = splitStoredPath(entry.storedPath);
  // A path without any '.' names a directory: it is made, and no file can take its place.
  const bool noDot = entry.storedPath.find('.') == std::string::npos;
  const std::string_view leaf = parts.back();

  if (m_dryRun) {
    if (noDot || namesNoFile(leaf)) {
      warn(shownName, entry, "the path names a directory, so no file would be created");
      ++m_stats.passedOver;
      return;
    }
    std::fprintf(m_out, "Would create %s\n", printable(entry.storedPath).c_str());
    ++m_stats.created;
    return;
  }

  std::string why;
  const auto dir = enterDirectories(parts, noDot, &why);
  if (!dir) {
    warn(shownName, entry, why + "; passed over");
    ++m_stats.passedOver;
    return;
  }
  if (namesNoFile(leaf)) {
    warn(shownName, entry, "the path names a directory, not a file; passed over");
    ++m_stats.passedOver;
    return;
  }
  if (!writeLeaf(source, entry, dir, leaf, &why)) {
    warn(shownName, entry, why + "; passed over");
    ++m_stats.passedOver;
    return;
  }
  ++m_stats.created;
}

std::shared_ptr<Extractor::DirHandle>
Extractor::enterDirectories(const std::vector<std::string_view>& parts, bool makeLeafDir,
                            std::string* why) {
  std::size_t depth = 0;
  auto dirAt = [&](std::size_t d) { return d == 0 ? m_root : m_levels[d - 1].dir; };
  auto fdAt = [&](std::size_t d) { return d == 0 ? m_root->fd : m_levels[d - 1].dir->fd; };
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty() || part == ".") continue;
    if (part == "..") { // checkStoredPath guarantees depth > 0
      --depth;
      continue;
    }
    if (depth < m_levels.size() && m_levels[depth].name == part) {
      ++depth;
      continue;
    }
    closeLevelsFrom(depth);
    const std::string name(part);
    const int parent = fdAt(depth);
    // An existing directory is fine; any other failure of mkdir is the reason to give
    // when the directory cannot be opened afterwards (a read-only file system, say).
    const int mkdirErr = ::mkdirat(parent, name.c_str(), 0777) == 0 ? 0 : errno;
    const int fd = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno == ENOENT && mkdirErr != 0 && mkdirErr != EEXIST ? mkdirErr : errno;
      struct stat st {};
      if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        *why = "\"" + printable(name) + "\" is a symbolic link, which is not followed";
      else if (err == ENOTDIR)
        *why = "\"" + printable(name) + "\" exists and is not a directory";
      else
        *why = "cannot make directory \"" + printable(name) + "\": " + std::strerror(err);
      return nullptr;
    }
    m_levels.push_back({name, std::make_shared<DirHandle>(fd, true)});
    ++depth;
  }
  if (makeLeafDir && !namesNoFile(parts.back()))
    (void)::mkdirat(fdAt(depth), std::string(parts.back()).c_str(), 0777);
  return dirAt(depth);
}

bool Extractor::writeLeaf(Source& source, const Entry& entry, const std::shared_ptr<DirHandle>& dir,
                          std::string_view leafView, std::string* why) {
  const int dirFd = dir->fd;
  const std::string leaf(leafView);
  // A new file is written in place; an existing one is replaced only once its new
  // bytes are complete (temporary file + rename), so a failed write loses nothing.
  int fd =
      ::openat(dirFd, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  std::string temp;
  if (fd < 0) {
    if (errno != EEXIST) {
      *why = std::string("cannot create the file: ") + std::strerror(errno);
      return false;
    }
    // A queued write may still be filling (or about to remove) the file of this name:
    // it ends first, so the replacements land in entry order.
    finishWrites(m_shownName);
    struct stat st {};
    if (::fstatat(dirFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      *why = "a directory of that name exists";
      return false;
    }
    // One rule for every save: a read-only file is not replaced, whoever runs this.
    if (S_ISREG(st.st_mode) && ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                                ::faccessat(dirFd, leaf.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) != 0)) {
      *why = "the file exists and is read-only; it was left as it is";
      return false;
    }
    // Temporaries are locked while they are written; the first replacement in a
    // directory removes those a killed run left there (nobody holds their lock).
    if (!dir->cleaned) {
      dir->cleaned = true;
      platform::removeStaleTemporaries("/proc/self/fd/" + std::to_string(dirFd), kTempNaming);
    }
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      char counter[16];
      std::snprintf(counter, sizeof counter, "%08x", ++m_tempCounter);
      temp = kTempNaming.prefix + std::to_string(::getpid()) + "-" + counter;
      fd =
          ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd >= 0) (void)::flock(fd, LOCK_EX | LOCK_NB); // fresh and ours: nobody else holds it
    if (fd < 0) {
      *why = std::string("cannot create a temporary file: ") + std::strerror(errno);
      return false;
    }
    if (S_ISREG(st.st_mode)) (void)::fchmod(fd, st.st_mode & 07777);
  }
  std::fprintf(m_out, "Creating %s\n", printable(entry.storedPath).c_str());

  WriteJob job;
  job.source = &source;
  job.fd = fd;
  job.dir = dir;
  job.leaf = leaf;
  job.temp = std::move(temp);
  job.pos = entry.dataStart;
  job.length = entry.length;
  if (m_queue) {
    job.entry = entry;
    m_pool->submit(std::move(job));
    return true; // a failure is reported by finishWrites
  }
  if (job.run()) return true;
  *why = std::move(job.error);
  return false;
}

// --- Finding fast files -----------------------------------------------------------

std::vector<FoundFastFile> findFastFiles(const std::filesystem::path& base) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path dir = base / "fastfile";
  if (!fs::is_directory(dir, ec)) {
    dir.clear();
    for (const auto& e : fs::directory_iterator(base, ec)) {
      if (iequals(e.path().filename().string(), "fastfile") && e.is_directory(ec)) {
        dir = e.path();
        break;
      }
    }
    if (dir.empty()) return {};
  }
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == ".." || !iendsWith(name, ".ffl")) continue;
      struct stat st {};
      if (::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) continue;
      names.emplace_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::vector<FoundFastFile> found;
  found.reserve(names.size());
  for (const auto& n : names) found.push_back({"fastfile\\" + n, dir / n});
  return found;
}

// --- The program's run --------------------------------------------------------------

namespace {

int listFastFiles(const PacksplitOptions& options, std::FILE* out, std::FILE* err) {
  std::vector<FoundFastFile> files;
  if (options.files.empty()) {
    files = findFastFiles(".");
    if (files.empty()) {
      std::fputs(std::string(kNothingFound).c_str(), err);
      return 1;
    }
  } else {
    for (const auto& f : options.files) files.push_back({f, f});
  }
  int status = 0;
  for (const auto& f : files) {
    const auto name = printable(f.shownName);
    FileSource source;
    if (!source.open(f.hostPath)) {
      std::fprintf(err, "packsplit: %s: cannot open: %s\n", name.c_str(), std::strerror(errno));
      status = 1;
      continue;
    }
    DirectoryReader dir{source};
    if (dir.readHeader() != HeaderStatus::Ok) {
      std::fprintf(err, "packsplit: %s: not a fast file of version 0\n", name.c_str());
      status = 1;
      continue;
    }
    if (files.size() > 1) std::fprintf(out, "%s:\n", name.c_str());
    while (auto e = dir.next()) {
      std::fprintf(out, "%s\t%u\t%llu\n", printable(e->storedPath).c_str(), e->length,
                   static_cast<unsigned long long>(e->dataStart));
      if (!e->dataInside) {
        std::fprintf(err, "packsplit: %s: entry %u (%s): its data lie outside the file\n",
                     name.c_str(), e->index, printable(e->storedPath).c_str());
        status = 1;
      }
    }
    if (!dir.problem().empty()) {
      std::fprintf(err, "packsplit: %s: %s\n", name.c_str(), dir.problem().c_str());
      status = 1;
    }
  }
  return status;
}

} // namespace

int runPacksplit(const PacksplitOptions& options, std::FILE* out, std::FILE* err) {
  if (options.mode == PacksplitOptions::Mode::List) return listFastFiles(options, out, err);

  if (options.banner) std::fputs(std::string(kBanner).c_str(), out);
  std::error_code ec;
  if (!options.dryRun && options.directory != ".")
    std::filesystem::create_directories(options.directory, ec);
  const int rootFd = ::open(options.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A dry run writes nothing, so its directory need not exist yet.
  if (rootFd < 0 && !options.dryRun) {
    std::fprintf(err, "packsplit: cannot open the directory %s: %s\n",
                 printable(options.directory.string()).c_str(), std::strerror(errno));
    return 1;
  }
  ExtractStats stats;
  {
    Extractor extractor{rootFd, options.dryRun, out, err, options.writers};
    if (options.files.empty()) {
      const auto found = findFastFiles(".");
      if (found.empty()) {
        std::fputs(std::string(kNothingFound).c_str(), out);
        if (rootFd >= 0) ::close(rootFd);
        return 1;
      }
      for (const auto& f : found) extractor.extractFile(f.hostPath, f.shownName);
    } else {
      for (const auto& f : options.files) extractor.extractFile(f, f);
    }
    stats = extractor.stats();
  }
  if (rootFd >= 0) ::close(rootFd);
  std::fflush(out);
  return stats.passedOver == 0 ? 0 : 1;
}

} // namespace fastfile
