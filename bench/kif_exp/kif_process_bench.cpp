// kif_process_bench: the whole `kif-export` process as a user runs it (start, Assimp's
// read, conversion, merge, packed save, exit) exporting a module of 1,000,000
// triangles from a quad OBJ, beside a process that only has Assimp read the same file
// (kif_assimp_read). Each round runs the two in turn, so both meet the same load; the
// figures are the medians of the rounds: wall time, CPU time of all threads, and peak
// resident memory (ru_maxrss), the export's also as a multiple of its input + output.
//
// Measured on the 2-core build machine under load (three runs): kif-export 700-733 ms,
// Assimp's read 318-351 ms, 2.06-2.22x wall and 2.07-2.18x CPU; peaks 153 MiB (3.06x
// input + output of 50.2 MiB) against 142 MiB (2.82x) for Assimp's read alone. The
// export's peak is now Assimp's read inside it: after the read nothing the export holds
// at once comes to more (the save, 149 MiB, is the highest; DSK_MEMORY_TRACE=1 prints
// each step), and the 11 MiB it has over the lone read are the program's start-up
// (the Qt libraries linked for --gui) before anything is read. Before freed memory went
// back between the steps: 180 MiB (3.6x), 2.20x wall, 2.34x CPU; before the shape
// record stopped holding blank UV descriptors: 2.44x and 239 MiB (4.8x).
#include "grid_scene.h"
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kQuadsX = 708;
constexpr int kQuadsY = 707; // 708 x 707 quads = 1,001,112 triangles

struct Run {
  double wall = 0, cpu = 0;
  double peakMiB = 0;
  bool ok = false;
};

struct Fixture {
  std::filesystem::path dir, scene, target;
  Fixture() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kif_process_bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    // The exporter's settings, log and registry stay in the run's own folder.
    ::setenv("DSK_REGISTRY", (dir / "registry").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    scene = dir / "grid.obj";
    target = dir / "grid.kif";
    writeGridScene(scene, kQuadsX, kQuadsY);
  }
  ~Fixture() {
    std::error_code ec;
    for (const char* name : {"grid.obj", "grid.kif", "LOGFILE.TXT", "KorTools.INI"})
      std::filesystem::remove(dir / name, ec);
    std::filesystem::remove_all(dir / "registry", ec);
    std::filesystem::remove_all(dir / "config", ec);
    std::filesystem::remove(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Runs a program to its end with its output discarded; wall time from spawn to reap,
// CPU time and peak resident memory from the child's own rusage.
Run runProcess(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Run r;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) == pid) {
      r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      auto secs = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
      };
      r.cpu = secs(usage.ru_utime) + secs(usage.ru_stime);
      r.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
      r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

Run runPeer(Fixture& f) {
  return runProcess({KIF_ASSIMP_READ, f.scene.string()});
}

Run runExport(Fixture& f) {
  std::filesystem::remove(f.target);
  return runProcess(
      {KIF_EXPORT, f.scene.string(), f.target.string(), "--mode", "modules", "--yes"});
}

template <Run (*run)(Fixture&)>
void BM_Process(benchmark::State& state) {
  Fixture& f = fixture();
  double peak = 0;
  for (auto _ : state) {
    const Run r = run(f);
    if (!r.ok) state.SkipWithError("the process failed");
    state.SetIterationTime(r.wall);
    peak = std::max(peak, r.peakMiB);
  }
  state.counters["peak_MiB"] = peak;
}

BENCHMARK_TEMPLATE(BM_Process, runPeer)
    ->Name("AssimpReadProcess")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_TEMPLATE(BM_Process, runExport)
    ->Name("KifExportProcess")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void printSideBySide(int rounds) {
  Fixture& f = fixture();
  std::vector<double> wallRatio, cpuRatio, peerPeak, exportPeak, peerWall, exportWall;
  for (int i = 0; i < rounds; ++i) {
    ::sync();
    const Run peer = runPeer(f);
    ::sync();
    const Run out = runExport(f);
    if (!peer.ok || !out.ok) {
      std::printf("round %d failed\n", i);
      return;
    }
    wallRatio.push_back(out.wall / peer.wall);
    cpuRatio.push_back(out.cpu / peer.cpu);
    peerWall.push_back(peer.wall), exportWall.push_back(out.wall);
    peerPeak.push_back(peer.peakMiB), exportPeak.push_back(out.peakMiB);
  }
  std::error_code ec;
  const double inOutMiB = static_cast<double>(std::filesystem::file_size(f.scene, ec) +
                                              std::filesystem::file_size(f.target, ec)) /
                          (1024.0 * 1024.0);
  std::printf("whole processes, %d paired rounds (medians): kif-export %.0f ms, Assimp read "
              "%.0f ms, ratio %.2fx wall, %.2fx CPU of all threads\n",
              rounds, median(exportWall) * 1e3, median(peerWall) * 1e3, median(wallRatio),
              median(cpuRatio));
  std::printf("peak resident memory: kif-export %.0f MiB = %.2fx input + output (%.1f MiB); "
              "Assimp read alone %.0f MiB = %.2fx\n",
              median(exportPeak), median(exportPeak) / inOutMiB, inOutMiB, median(peerPeak),
              median(peerPeak) / inOutMiB);
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSideBySide(7);
  return 0;
}
