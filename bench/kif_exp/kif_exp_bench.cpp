// kif_exp_bench: exporting one module of 1,000,000 triangles (a grid of quads, each
// fanned into two triangles across a hidden diagonal) -- conversion, dud removal, merge,
// shape and object chunks, packed save -- beside Assimp importing the same OBJ file, in
// the same run. The figure to read is the wall-time ratio printed at the end (the
// export shares its large steps among the hardware threads; Assimp reads on one); the
// CPU time of all threads is printed beside it, and `--steps` prints where an export's
// time goes.
//
// Measured on the 2-core build machine with the other core busy (load 3-5, three runs):
// 0.85-0.98x by wall time (best of each side; median of the rounds' ratios 0.89-0.99x)
// and 0.88-0.92x by CPU time of all threads (0.218-0.227 s against 0.247-0.248 s).
// Steps, CPU time: convert 54 ms (dud finding rides on it), merge 25, box 2, shape
// record 26, save 100 (of which ~80 packing and writing). In the same conditions
// before the face record shrank to 56 bytes, the faces were oriented while still in
// the cache, dud removal and the merge stopped walking the faces again for what the
// conversion had seen, and the shape arrays were written in one copy: 1.39x wall,
// 1.19x CPU (0.308 s against 0.259 s).
#include "grid_scene.h"
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "kif/document.h"
#include "kif/object.h"
#include "kif/shape.h"
#include "kif_exp/mesh_convert.h"
#include "kif_exp/settings.h"
#include "kif_exp/shape_export.h"
#include "maxhost/scene.h"
#include "platform/interaction.h"

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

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

  Fixture() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kif_exp_bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    ::setenv("DSK_REGISTRY", (dir / "registry").c_str(), 1);
    kif_exp::exporterState().logPath = dir / "LOGFILE.TXT";
    kif_exp::exporterState().iniPath = dir / "KorTools.INI";
    scene = dir / "grid.obj";
    writeGridScene(scene, kQuadsX, kQuadsY);
    std::string error;
    host = maxhost::openScene(scene, {}, &error);
    if (!host) {
      std::cerr << error << "\n";
      std::abort();
    }
  }
  // Everything this run wrote goes, file by file, then the (then empty) folder.
  ~Fixture() {
    std::error_code ec;
    for (const char* name : {"grid.obj", "grid.kif", "steps.kif", "LOGFILE.TXT", "KorTools.INI",
                             "registry", "~temp~grid.kif", "~temp~steps.kif"})
      std::filesystem::remove(dir / name, ec);
    std::filesystem::remove(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// CPU time of the whole process (every thread), in seconds: the export shares its
// large steps among the hardware threads, Assimp's import runs on one.
double processCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Timing {
  double wall = 0, cpu = 0;
};

// Assimp reading the file with the flags the host layer uses.
Timing runImport(Fixture& f, bool* ok = nullptr) {
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = processCpuSeconds();
  {
    Assimp::Importer importer;
    const aiScene* s = importer.ReadFile(f.scene.string(), aiProcess_ValidateDataStructure);
    benchmark::DoNotOptimize(s);
    if (ok) *ok = s != nullptr;
  }
  return {seconds(std::chrono::steady_clock::now() - t0), processCpuSeconds() - c0};
}

// The whole mode-0 export of the opened scene into a new file.
Timing runExport(Fixture& f, kif_exp::ExportResult* result = nullptr) {
  platform::ScriptedInteraction box;
  const auto target = f.dir / "grid.kif";
  std::filesystem::remove(target);
  kif_exp::ScriptedExportUi::Script script;
  script.mode = 0;
  kif_exp::ScriptedExportUi ui{box, script};
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = processCpuSeconds();
  kif_exp::ExportResult r = kif_exp::exportScene(target, *f.host, ui, true);
  const Timing t{seconds(std::chrono::steady_clock::now() - t0), processCpuSeconds() - c0};
  if (result) *result = std::move(r);
  return t;
}

void BM_AssimpImport(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    bool ok = false;
    runImport(f, &ok);
    if (!ok) state.SkipWithError("import failed");
  }
}

void BM_ExportModule(benchmark::State& state) {
  Fixture& f = fixture();
  std::int64_t triangles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ::sync(); // the writes of the run before are on disk
    state.ResumeTiming();
    kif_exp::ExportResult r;
    runExport(f, &r);
    if (r.status != kif_exp::ExportResult::Status::Saved) state.SkipWithError(r.error.c_str());
    for (const auto& o : r.objects)
      if (o.name == "Grid") {
        triangles = o.stats.polygons;
        state.counters["merged_pairs"] = o.stats.mergedPairs;
      }
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}

// The figure the benchmark is for: import and export in turn, so that both meet the
// same state of the machine (its load, its free memory), several rounds; the best of
// each side and the median of the rounds' ratios.
void printSideBySide(int rounds) {
  Fixture& f = fixture();
  Timing bestImport{1e30, 1e30}, bestExport{1e30, 1e30};
  std::vector<double> ratios;
  for (int i = 0; i < rounds; ++i) {
    // Each side starts with no write-back of an earlier round still going on.
    ::sync();
    const Timing in = runImport(f);
    ::sync();
    const Timing out = runExport(f);
    bestImport = {std::min(bestImport.wall, in.wall), std::min(bestImport.cpu, in.cpu)};
    bestExport = {std::min(bestExport.wall, out.wall), std::min(bestExport.cpu, out.cpu)};
    ratios.push_back(out.wall / in.wall);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("export / Assimp import, %d rounds in turn: best %.3f s / %.3f s = %.2fx; median "
              "of the rounds' ratios %.2fx\n",
              rounds, bestExport.wall, bestImport.wall, bestExport.wall / bestImport.wall,
              ratios[ratios.size() / 2]);
  std::printf("CPU time of all threads, best of each: %.3f s / %.3f s = %.2fx\n", bestExport.cpu,
              bestImport.cpu, bestExport.cpu / bestImport.cpu);
}

BENCHMARK(BM_AssimpImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportModule)->Unit(benchmark::kMillisecond)->Iterations(3);

// Where an export's time goes: the steps of the module export run alone on the grid,
// best of three each, so that a change to one step shows in its own line. "save" is
// the packed save of a document holding the shape record.
void printSteps() {
  Fixture& f = fixture();
  const maxhost::Node* grid = f.host->getNodeByName("Grid");
  if (!grid) return;
  const char* names[] = {"convert", "duds", "merge", "box", "shape record", "save"};
  double best[6], bestCpu[6];
  std::fill(std::begin(best), std::end(best), std::numeric_limits<double>::max());
  std::fill(std::begin(bestCpu), std::end(bestCpu), std::numeric_limits<double>::max());
  const auto target = f.dir / "steps.kif";
  for (int run = 0; run < 3; ++run) {
    auto t = std::chrono::steady_clock::now();
    double c = processCpuSeconds();
    auto lap = [&](int i) {
      const auto now = std::chrono::steady_clock::now();
      const double cpu = processCpuSeconds();
      best[i] = std::min(best[i], seconds(now - t));
      bestCpu[i] = std::min(bestCpu[i], cpu - c);
      t = now;
      c = cpu;
    };
    kif_exp::ExportMesh mesh;
    kif_exp::readNode(*grid, 0, grid->nodeTM(0), 1.0, nullptr, mesh);
    lap(0);
    kif_exp::removeDudPolygons(mesh);
    lap(1);
    kif_exp::mergeTriangles(mesh, false, nullptr);
    lap(2);
    kif_exp::computeBox(mesh, false);
    lap(3);
    kif::KifDocument doc;
    kif_exp::TextureNumbering numbering{doc, f.dir.string()};
    kif_exp::BuiltShape built = kif_exp::buildShapeData(mesh, numbering, false);
    lap(4);
    new kif::KorShapeChunk(&doc, built.data);
    std::filesystem::remove(target);
    ::sync();
    t = std::chrono::steady_clock::now();
    c = processCpuSeconds();
    if (!doc.save(target)) std::abort();
    lap(5);
  }
  std::printf("steps of one module export (best of 3), wall / CPU of all threads:");
  for (int i = 0; i < 6; ++i)
    std::printf(" %s %.1f / %.1f ms;", names[i], best[i] * 1e3, bestCpu[i] * 1e3);
  std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
  // --steps: only the per-step figures (for profiling one part of the export).
  if (argc == 2 && std::string(argv[1]) == "--steps") {
    printSteps();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  fixture();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSteps();
  printSideBySide(7);
  return 0;
}
