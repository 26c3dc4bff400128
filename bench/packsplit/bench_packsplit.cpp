// Extraction of one tree (default 5,000 files, 500 MiB) from a fast file by packsplit,
// beside GNU tar and bsdtar extracting a tar of the same tree, in the same run, into an
// empty directory on tmpfs (/dev/shm) and on disk (/var/tmp). Every tool runs as its
// own process with its output thrown away; each archive sits on the file system it is
// extracted to, hot in the page cache; dirty pages are synced before each timed run.
//
// DSK_BENCH_PACKSPLIT_MIB and DSK_BENCH_PACKSPLIT_FILES scale the tree;
// DSK_BENCH_DISK_DIR moves the on-disk case.
#include "fastfile/join.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/magic.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

int runQuiet(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int status = -1;
  if (::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) == 0)
    ::waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One place the archives are extracted in: a scratch directory holding both archives.
struct Site {
  std::string name; // "tmpfs" or "disk"
  fs::path dir;
  fs::path ffl, tar;
};

struct Fixture {
  std::vector<Site> sites;
  std::uint64_t bytes = 0, files = 0;
  std::map<std::string, double> best; // "site/tool" -> fastest run, seconds
  ~Fixture() {
    std::error_code ec;
    for (const auto& s : sites) fs::remove_all(s.dir, ec);
  }
};
Fixture* gFixture = nullptr;

fs::path makeScratch(const fs::path& base) {
  std::string pattern = (base / "dsk-bench-packsplit-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

// Writes the tree: 50 directories, file sizes spread from 0.2 to 1.8 times the mean,
// bytes from a simple generator so nothing compresses or sparsifies.
void writeTree(const fs::path& root, std::uint64_t files, std::uint64_t bytes) {
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const std::uint64_t mean = bytes / files;
  std::vector<char> block(4u << 20);
  for (auto& c : block) c = static_cast<char>(next());
  std::uint64_t left = bytes;
  for (std::uint64_t i = 0; i < files; ++i) {
    std::uint64_t size = i + 1 == files ? left : mean / 5 + next() % (mean * 8 / 5 + 1);
    size = std::min(size, left);
    left -= size;
    const fs::path p =
        root / ("Level" + std::to_string(i % 50)) / ("file" + std::to_string(i) + ".dat");
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    std::uint64_t at = (i * 7919) % (block.size() / 2);
    while (size > 0) {
      const std::uint64_t n = std::min<std::uint64_t>(size, block.size() - at);
      out.write(block.data() + at, static_cast<std::streamsize>(n));
      size -= n;
      at = 0;
    }
  }
}

bool setUp(Fixture& f) {
  f.bytes = envNumber("DSK_BENCH_PACKSPLIT_MIB", 500) << 20;
  f.files = std::max<std::uint64_t>(1, envNumber("DSK_BENCH_PACKSPLIT_FILES", 5000));
  const char* diskBase = std::getenv("DSK_BENCH_DISK_DIR");
  const fs::path disk = makeScratch(diskBase && *diskBase ? diskBase : "/var/tmp");
  if (disk.empty()) return false;
  f.sites.push_back({"disk", disk, disk / "tree.ffl", disk / "tree.tar"});

  const fs::path source = disk / "source";
  writeTree(source, f.files, f.bytes);
  fastfile::JoinStats stats;
  std::string error;
  if (!fastfile::joinDirectory(f.sites[0].ffl, source, stderr, stats, &error)) {
    std::fprintf(stderr, "packjoin failed: %s\n", error.c_str());
    return false;
  }
  if (runQuiet({"tar", "-cf", f.sites[0].tar.string(), "-C", source.string(), "."}) != 0)
    return false;
  fs::remove_all(source);

  struct statfs sf {};
  if (::statfs("/dev/shm", &sf) == 0 && sf.f_type == TMPFS_MAGIC) {
    const fs::path shm = makeScratch("/dev/shm");
    if (!shm.empty()) {
      f.sites.push_back({"tmpfs", shm, shm / "tree.ffl", shm / "tree.tar"});
      fs::copy_file(f.sites[0].ffl, f.sites.back().ffl);
      fs::copy_file(f.sites[0].tar, f.sites.back().tar);
    }
  }
  return true;
}

enum class Tool { Packsplit, GnuTar, BsdTar };

void extract(benchmark::State& state, std::size_t siteIndex, Tool tool) {
  if (!gFixture || siteIndex >= gFixture->sites.size()) {
    state.SkipWithError("site not available");
    return;
  }
  const Site& site = gFixture->sites[siteIndex];
  const char* toolName = tool == Tool::Packsplit ? "packsplit"
                         : tool == Tool::GnuTar  ? "tar"
                                                 : "bsdtar";
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path out = site.dir / "out";
    fs::remove_all(out);
    fs::create_directory(out);
    ::sync();
    std::vector<std::string> argv;
    switch (tool) {
    case Tool::Packsplit:
      argv = {PACKSPLIT_EXE, "-C", out.string(), site.ffl.string()};
      break;
    case Tool::GnuTar:
      argv = {"tar", "-xf", site.tar.string(), "-C", out.string()};
      break;
    case Tool::BsdTar:
      argv = {"bsdtar", "-xf", site.tar.string(), "-C", out.string()};
      break;
    }
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const int status = runQuiet(argv);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    if (status != 0) {
      state.SkipWithError("extraction failed");
      break;
    }
    auto& best = gFixture->best[site.name + "/" + toolName];
    best = best == 0 ? secs : std::min(best, secs);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gFixture->bytes));
  state.SetLabel(site.name);
}

void printRatios(const Fixture& f) {
  std::printf("\nExtraction of %llu files, %llu MiB (fastest run of each):\n",
              static_cast<unsigned long long>(f.files),
              static_cast<unsigned long long>(f.bytes >> 20));
  for (const auto& site : f.sites) {
    auto time = [&](const char* tool) {
      const auto it = f.best.find(site.name + "/" + tool);
      return it == f.best.end() ? 0.0 : it->second;
    };
    const double ps = time("packsplit"), gt = time("tar"), bt = time("bsdtar");
    std::printf("  %-6s packsplit %.3f s   GNU tar %.3f s   bsdtar %.3f s   packsplit/tar %.2fx   "
                "packsplit/bsdtar %.2fx\n",
                site.name.c_str(), ps, gt, bt, gt > 0 ? ps / gt : 0.0, bt > 0 ? ps / bt : 0.0);
  }
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Fixture fixture;
  if (!setUp(fixture)) {
    std::fprintf(stderr, "bench_packsplit: could not build the test archives\n");
    return 1;
  }
  gFixture = &fixture;
  for (std::size_t i = 0; i < fixture.sites.size(); ++i) {
    const std::string site = fixture.sites[i].name;
    // Interleaved per site so the three tools see the same machine state.
    benchmark::RegisterBenchmark(("Extract/" + site + "/packsplit").c_str(), extract, i,
                                 Tool::Packsplit)
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Extract/" + site + "/gnu_tar").c_str(), extract, i, Tool::GnuTar)
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Extract/" + site + "/bsdtar").c_str(), extract, i, Tool::BsdTar)
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printRatios(fixture);
  gFixture = nullptr;
  return 0;
}
