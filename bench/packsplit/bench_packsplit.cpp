// Extraction of a tree from a fast file by packsplit, beside GNU tar and bsdtar
// extracting a tar of the same tree, in the same run, into an empty directory on tmpfs
// (/dev/shm) and on disk (/var/tmp). Every tool runs as its own process with its output
// thrown away. Two shapes of tree are measured in turn: 5,000 files of 489 MiB in all
// (large files) and 3,000 files of 111 MiB (smaller files, where the cost per file
// counts for more).
//
// How the figures are made, so they can be trusted on a shared machine:
// - Rounds: each round runs the three tools once, in an order rotated from round to
//   round, so a burst of load elsewhere hits all three alike. The report gives the
//   median of each tool's times and the median of the per-round ratios (packsplit's
//   time over the other tool's time in the same round), with the spread of the ratios.
// - Caches are warm, on purpose and for every tool alike: each archive sits on the file
//   system it is extracted to and is read by an untimed warm-up round first, so it is
//   in the page cache. Cold reads are not measured (dropping the page cache needs root).
// - Dirty data: sync() runs before every timed run, so no run pays for writing back its
//   predecessor's files. The main figure ends when the tool exits, with its files in the
//   page cache; no tool syncs. On disk, the time of a syncfs() of the output after the
//   tool exited is measured too and shown as a separate "+ sync" figure (writeback of
//   the same bytes for every tool; it is the device's time, not the tool's).
// - CPU time (user + system, of the child) is shown beside the wall time: it moves much
//   less than wall time when other work shares the processors.
//
// DSK_BENCH_PACKSPLIT_MIB and DSK_BENCH_PACKSPLIT_FILES measure one tree of that shape
// instead of the two, DSK_BENCH_PACKSPLIT_SHAPES="MIB:FILES,..." a list of them;
// DSK_BENCH_PACKSPLIT_ROUNDS sets the timed rounds (default 7); DSK_BENCH_DISK_DIR moves
// the on-disk case.
#include "fastfile/join.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/magic.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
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

struct RunTimes {
  int status = -1;
  double wall = 0; // seconds from spawn to exit
  double cpu = 0;  // the child's user + system time
};

RunTimes runQuiet(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  RunTimes r;
  pid_t pid = 0;
  int status = -1;
  rusage usage{};
  const auto t0 = std::chrono::steady_clock::now();
  if (::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) == 0)
    ::wait4(pid, &status, 0, &usage);
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  r.cpu = secs(usage.ru_utime) + secs(usage.ru_stime);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  posix_spawn_file_actions_destroy(&fa);
  return r;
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
  unsigned rounds = 7;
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

bool setUp(Fixture& f, std::uint64_t mib, std::uint64_t files) {
  f.bytes = mib << 20;
  f.files = std::max<std::uint64_t>(1, files);
  f.rounds =
      static_cast<unsigned>(std::max<std::uint64_t>(1, envNumber("DSK_BENCH_PACKSPLIT_ROUNDS", 7)));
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
  if (runQuiet({"tar", "-cf", f.sites[0].tar.string(), "-C", source.string(), "."}).status != 0)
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

// The tools of a round: packsplit, GNU tar, bsdtar and, when
// DSK_BENCH_PACKSPLIT_BASELINE names another packsplit executable, that one too (to set
// a change beside its predecessor in the same run).
std::vector<std::string> gTools = {"packsplit", "tar", "bsdtar"};
std::string gBaselineExe;

struct Sample {
  double wall = 0, cpu = 0, sync = 0;
};

// One timed extraction by tool t into an emptied out directory; sync is the syncfs()
// of the output afterwards (measured apart from wall).
bool extractOnce(const Site& site, std::size_t t, Sample* sample) {
  const fs::path out = site.dir / "out";
  fs::remove_all(out);
  fs::create_directory(out);
  ::sync();
  std::vector<std::string> argv;
  if (t == 0 || t == 3)
    argv = {t == 0 ? PACKSPLIT_EXE : gBaselineExe, "-C", out.string(), site.ffl.string()};
  else
    argv = {gTools[t], "-xf", site.tar.string(), "-C", out.string()};
  const RunTimes r = runQuiet(argv);
  if (r.status != 0) return false;
  const auto t0 = std::chrono::steady_clock::now();
  const int fd = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::syncfs(fd);
    ::close(fd);
  }
  sample->wall = r.wall;
  sample->cpu = r.cpu;
  sample->sync = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return true;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct SiteResult {
  std::string site;
  std::vector<std::vector<Sample>> samples; // per tool, one per round
};
std::vector<SiteResult> gResults;

// The shapes of tree, each measured with a fixture of its own; the one being measured
// is made when its first benchmark runs, after the previous one is removed (the
// benchmarks of a shape are registered together and run in that order).
struct Shape {
  std::uint64_t mib, files;
  std::vector<SiteResult> results;
  std::uint64_t bytes = 0, fileCount = 0;
  unsigned rounds = 0;
};
std::vector<Shape> gShapes;
std::unique_ptr<Fixture> gCurrent;
std::size_t gCurrentShape = SIZE_MAX;
bool setUp(Fixture& f, std::uint64_t mib, std::uint64_t files);

void extractRounds(benchmark::State& state, std::size_t siteIndex);

void extractShape(benchmark::State& state, std::size_t shapeIndex, std::size_t siteIndex) {
  if (gCurrentShape != shapeIndex) {
    gCurrent.reset();
    gFixture = nullptr;
    gCurrentShape = shapeIndex;
    auto fixture = std::make_unique<Fixture>();
    if (!setUp(*fixture, gShapes[shapeIndex].mib, gShapes[shapeIndex].files)) {
      state.SkipWithError("could not build the test archives");
      return;
    }
    gCurrent = std::move(fixture);
    gFixture = gCurrent.get();
  }
  if (!gFixture) {
    state.SkipWithError("no test archives");
    return;
  }
  gResults.clear();
  extractRounds(state, siteIndex);
  Shape& shape = gShapes[shapeIndex];
  shape.bytes = gFixture->bytes;
  shape.fileCount = gFixture->files;
  shape.rounds = gFixture->rounds;
  for (auto& r : gResults) shape.results.push_back(std::move(r));
  gResults.clear();
}

void extractRounds(benchmark::State& state, std::size_t siteIndex) {
  if (!gFixture || siteIndex >= gFixture->sites.size()) {
    state.SkipWithError("site not available");
    return;
  }
  const Site& site = gFixture->sites[siteIndex];
  const std::size_t tools = gTools.size();
  SiteResult result{site.name, std::vector<std::vector<Sample>>(tools)};
  for (auto _ : state) {
    Sample warm;
    for (std::size_t t = 0; t < tools; ++t) // untimed: archives into the page cache
      if (!extractOnce(site, t, &warm)) {
        state.SkipWithError((gTools[t] + " failed").c_str());
        return;
      }
    for (unsigned round = 0; round < gFixture->rounds; ++round) {
      for (std::size_t k = 0; k < tools; ++k) {
        const std::size_t t = (k + round) % tools;
        Sample sample;
        if (!extractOnce(site, t, &sample)) {
          state.SkipWithError((gTools[t] + " failed").c_str());
          return;
        }
        result.samples[t].push_back(sample);
      }
    }
    std::vector<double> walls;
    for (const auto& s : result.samples[0]) walls.push_back(s.wall);
    state.SetIterationTime(median(walls));
  }
  std::error_code ec;
  fs::remove_all(site.dir / "out", ec);
  state.SetLabel(site.name + ", packsplit median of " + std::to_string(gFixture->rounds));
  gResults.push_back(std::move(result));
}

void printRatios(const Shape& f) {
  std::printf("\nExtraction of %llu files, %llu MiB; %u rounds, tools in rotated order; warm "
              "page cache; sync() before each run\n",
              static_cast<unsigned long long>(f.fileCount),
              static_cast<unsigned long long>(f.bytes >> 20), f.rounds);
  for (const auto& r : f.results) {
    auto pick = [&](std::size_t t, double Sample::*field) {
      std::vector<double> v;
      for (const auto& s : r.samples[t]) v.push_back(s.*field);
      return v;
    };
    auto plusSync = [&](std::size_t t) {
      std::vector<double> v;
      for (const auto& s : r.samples[t]) v.push_back(s.wall + s.sync);
      return v;
    };
    std::printf("  %s\n", r.site.c_str());
    for (std::size_t t = 0; t < r.samples.size(); ++t) {
      const auto wall = pick(t, &Sample::wall);
      std::printf("    %-9s wall median %.3f s (min %.3f, max %.3f)   cpu median %.3f s",
                  gTools[t].c_str(), median(wall), *std::min_element(wall.begin(), wall.end()),
                  *std::max_element(wall.begin(), wall.end()), median(pick(t, &Sample::cpu)));
      if (r.site == "disk") std::printf("   + sync median %.3f s", median(plusSync(t)));
      std::printf("\n");
    }
    for (std::size_t t = 1; t < r.samples.size(); ++t) {
      std::vector<double> ratio, cpuRatio, syncRatio;
      for (std::size_t i = 0; i < r.samples[0].size(); ++i) {
        const Sample& p = r.samples[0][i];
        const Sample& o = r.samples[t][i];
        ratio.push_back(p.wall / o.wall);
        cpuRatio.push_back(o.cpu > 0 ? p.cpu / o.cpu : 0);
        syncRatio.push_back((p.wall + p.sync) / (o.wall + o.sync));
      }
      std::printf("    packsplit/%-8s wall %.2fx (rounds %.2f..%.2f)   cpu %.2fx",
                  gTools[t].c_str(), median(ratio), *std::min_element(ratio.begin(), ratio.end()),
                  *std::max_element(ratio.begin(), ratio.end()), median(cpuRatio));
      if (r.site == "disk") std::printf("   + sync %.2fx", median(syncRatio));
      if (gTools[t] == "tar") std::printf("   (goal: wall <= 0.8x)");
      std::printf("\n");
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (const char* baseline = std::getenv("DSK_BENCH_PACKSPLIT_BASELINE"); baseline && *baseline) {
    gBaselineExe = baseline;
    gTools.push_back("baseline");
  }
  std::vector<Shape>& shapes = gShapes;
  shapes = {{489, 5000, {}}, {111, 3000, {}}};
  if (const char* list = std::getenv("DSK_BENCH_PACKSPLIT_SHAPES"); list && *list) {
    shapes.clear(); // "MIB:FILES,MIB:FILES..."
    for (const char* at = list; *at;) {
      char* end = nullptr;
      const std::uint64_t mib = std::strtoull(at, &end, 10);
      const std::uint64_t files = *end == ':' ? std::strtoull(end + 1, &end, 10) : 1000;
      shapes.push_back({mib, files, {}});
      at = *end == ',' ? end + 1 : end + std::strlen(end);
    }
  } else if (std::getenv("DSK_BENCH_PACKSPLIT_MIB") || std::getenv("DSK_BENCH_PACKSPLIT_FILES"))
    shapes = {{envNumber("DSK_BENCH_PACKSPLIT_MIB", 489),
               envNumber("DSK_BENCH_PACKSPLIT_FILES", 5000),
               {}}};
  // One run of the library for every shape: it cannot be run twice in one process.
  for (std::size_t k = 0; k < shapes.size(); ++k) {
    const std::string tag =
        std::to_string(shapes[k].files) + "files_" + std::to_string(shapes[k].mib) + "MiB";
    for (std::size_t i = 0; i < 2; ++i)
      benchmark::RegisterBenchmark(("Extract/" + tag + "/" + (i == 0 ? "disk" : "tmpfs")).c_str(),
                                   extractShape, k, i)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  gCurrent.reset();
  gFixture = nullptr;
  for (const Shape& shape : shapes)
    if (!shape.results.empty()) printRatios(shape);
  benchmark::Shutdown();
  return 0;
}
