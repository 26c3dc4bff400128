// test_util.h: fixtures shared by the fast-file tests: scratch directories, fast files
// built byte by byte, captured output streams and runs of the real programs.
#pragma once

#include <platform/bytes.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fftest {

namespace fs = std::filesystem;

// A fresh directory below $DSK_TEST_TMP (or /tmp), removed with everything in it.
class TempDir {
public:
  TempDir() {
    const char* base = std::getenv("DSK_TEST_TMP");
    fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
    fs::create_directories(root);
    std::string pattern = (root / "fastfile-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return m_path; }

private:
  fs::path m_path;
};

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void writeFile(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  writeFile(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// One directory entry written exactly as given (offsets unchecked, for hostile files).
struct RawEntry {
  std::uint32_t offset;
  std::uint32_t length;
  std::string path;
};

// Header + entries + data; dataOffset defaults to the directory's true size.
inline std::vector<std::uint8_t> rawFastFile(const std::vector<RawEntry>& entries,
                                             std::string_view data, std::uint32_t version = 0,
                                             std::int64_t dataOffset = -1,
                                             std::int64_t count = -1) {
  platform::ByteWriter dir;
  for (const auto& e : entries) {
    dir.u32le(e.offset);
    dir.u32le(e.length);
    dir.text(e.path);
    dir.zeros(((e.path.size() + 4) & ~std::size_t{3}) - e.path.size());
  }
  platform::ByteWriter w;
  w.text("KFFL");
  w.u32le(version);
  w.u32le(
      static_cast<std::uint32_t>(count < 0 ? static_cast<std::int64_t>(entries.size()) : count));
  w.u32le(static_cast<std::uint32_t>(dataOffset < 0 ? static_cast<std::int64_t>(dir.size())
                                                    : dataOffset));
  w.u32le(0);
  w.bytes(dir.data());
  w.text(data);
  return w.take();
}

// A well-formed fast file holding the given (path, contents) pairs in that order.
inline std::vector<std::uint8_t>
fastFile(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<RawEntry> entries;
  std::string data;
  for (const auto& [path, contents] : files) {
    entries.push_back({static_cast<std::uint32_t>(data.size()),
                       static_cast<std::uint32_t>(contents.size()), path});
    data += contents;
  }
  return rawFastFile(entries, data);
}

// A memory stream that collects what a function prints.
class Capture {
public:
  Capture() : m_file{::open_memstream(&m_buf, &m_size)} {}
  ~Capture() {
    std::fclose(m_file);
    std::free(m_buf);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::FILE* file() { return m_file; }
  std::string text() {
    std::fflush(m_file);
    return std::string(m_buf, m_size);
  }

private:
  char* m_buf = nullptr;
  std::size_t m_size = 0;
  std::FILE* m_file;
};

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a program in cwd with stdout and stderr captured through files in scratch.
inline RunResult run(const std::vector<std::string>& argv, const fs::path& cwd,
                     const fs::path& scratch) {
  const fs::path outFile = scratch / "stdout.txt";
  const fs::path errFile = scratch / "stderr.txt";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  RunResult r;
  if (::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = readFile(outFile);
  r.err = readFile(errFile);
  fs::remove(outFile);
  fs::remove(errFile);
  return r;
}

// Every path below dir (relative, '/' separated) with its kind and, for files, bytes.
inline std::vector<std::string> snapshot(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    const auto rel = it->path().lexically_relative(dir).generic_string();
    if (it->is_symlink())
      out.push_back("L " + rel + " -> " + fs::read_symlink(it->path()).string());
    else if (it->is_directory())
      out.push_back("D " + rel);
    else
      out.push_back("F " + rel + " = " + readFile(it->path()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace fftest
