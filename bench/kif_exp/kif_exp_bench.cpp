// kif_exp_bench: exporting one module of 1,000,000 triangles (a grid of quads, each
// fanned into two triangles across a hidden diagonal) -- conversion, dud removal, merge,
// shape and object chunks, packed save -- beside Assimp importing the same OBJ file, in
// the same run. The figures to read are the ratios printed at the end: wall time, and
// the thread's CPU time (user and system), which a machine shared with other work
// disturbs far less.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "kif/document.h"
#include "kif/object.h"
#include "kif_exp/settings.h"
#include "kif_exp/shape_export.h"
#include "maxhost/scene.h"
#include "platform/interaction.h"

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>

namespace {

constexpr int kQuadsX = 708;
constexpr int kQuadsY = 707; // 708 x 707 quads = 1,001,112 triangles

struct Fixture {
  std::filesystem::path dir;
  std::filesystem::path scene;
  std::unique_ptr<maxhost::Scene> host;
  double bestImport = std::numeric_limits<double>::max();
  double bestExport = std::numeric_limits<double>::max();
  double bestImportCpu = std::numeric_limits<double>::max();
  double bestExportCpu = std::numeric_limits<double>::max();

  Fixture() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kif_exp_bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    ::setenv("DSK_REGISTRY", (dir / "registry").c_str(), 1);
    kif_exp::exporterState().logPath = dir / "LOGFILE.TXT";
    kif_exp::exporterState().iniPath = dir / "KorTools.INI";
    scene = dir / "grid.obj";
    std::ofstream out{scene};
    out << "o dravik\nv 0 0 0\nv 10 0 0\nv 0 2000 0\nf 1 2 3\no nucleus\nv 0 0 0\nv 1 0 0\n"
           "v 0 0 -1\nf 4 5 6\no Grid\n";
    for (int y = 0; y <= kQuadsY; ++y)
      for (int x = 0; x <= kQuadsX; ++x) out << "v " << x * 8 << " 0 " << -y * 8 << "\n";
    const int row = kQuadsX + 1;
    for (int y = 0; y < kQuadsY; ++y)
      for (int x = 0; x < kQuadsX; ++x) {
        const int a = 7 + y * row + x;
        out << "f " << a << " " << a + 1 << " " << a + 1 + row << " " << a + row << "\n";
      }
    out.close();
    std::string error;
    host = maxhost::openScene(scene, {}, &error);
    if (!host) {
      std::cerr << error << "\n";
      std::abort();
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// CPU time of the calling thread (both runs are single-threaded), in seconds.
double threadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Assimp reading the file with the flags the host layer uses.
void BM_AssimpImport(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = threadCpuSeconds();
    Assimp::Importer importer;
    const aiScene* s = importer.ReadFile(f.scene.string(), aiProcess_ValidateDataStructure);
    benchmark::DoNotOptimize(s);
    if (!s) state.SkipWithError("import failed");
    f.bestImportCpu = std::min(f.bestImportCpu, threadCpuSeconds() - c0);
    f.bestImport = std::min(f.bestImport, seconds(std::chrono::steady_clock::now() - t0));
  }
}

// The whole mode-0 export of the opened scene into a new file.
void BM_ExportModule(benchmark::State& state) {
  Fixture& f = fixture();
  platform::ScriptedInteraction box;
  const auto target = f.dir / "grid.kif";
  std::int64_t triangles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(target);
    kif_exp::ScriptedExportUi::Script script;
    script.mode = 0;
    kif_exp::ScriptedExportUi ui{box, script};
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = threadCpuSeconds();
    const kif_exp::ExportResult r = kif_exp::exportScene(target, *f.host, ui, true);
    f.bestExportCpu = std::min(f.bestExportCpu, threadCpuSeconds() - c0);
    f.bestExport = std::min(f.bestExport, seconds(std::chrono::steady_clock::now() - t0));
    if (r.status != kif_exp::ExportResult::Status::Saved) state.SkipWithError(r.error.c_str());
    for (const auto& o : r.objects)
      if (o.name == "Grid") {
        triangles = o.stats.polygons;
        state.counters["merged_pairs"] = o.stats.mergedPairs;
      }
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}

BENCHMARK(BM_AssimpImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportModule)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Fixture& f = fixture();
  if (f.bestImport > 0 && f.bestExport < std::numeric_limits<double>::max()) {
    std::printf("export / Assimp import (best of each): %.3f s / %.3f s = %.2fx\n", f.bestExport,
                f.bestImport, f.bestExport / f.bestImport);
    std::printf("export / Assimp import, thread CPU time (best of each): %.3f s / %.3f s = %.2fx\n",
                f.bestExportCpu, f.bestImportCpu, f.bestExportCpu / f.bestImportCpu);
  }
  return 0;
}
