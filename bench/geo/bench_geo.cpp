// bench_geo: the model's file paths beside plain references over the same bytes.
//
//   AscImport/*      1,000,000-line ASC text: importAscText vs an in-memory from_chars
//                    line reader (the reference, goal 1.0x) and an fgets + sscanf loop.
//   GeoSave/*        8192 objects of 1000 vertices and 500 faces (about 265 MB):
//                    writeGeomFile vs writing the same bytes, memcpy'd block by block,
//                    through the same atomic file writer.
//   GeoLoad/*        loadGeomFileFromPath vs reading the file and memcpy'ing it into
//                    preallocated arrays.
// Compare the bytes_per_second (or items_per_second) columns: ratio = ours / reference.
// Set DSK_BENCH_DIR to choose where the .geo file is written (default: /tmp).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "facetor_model/asc_file.h"
#include "facetor_model/geo_file.h"
#include "facetor_model/geom_state.h"
#include "facetor_model/geom_table.h"
#include "platform/file_io.h"

namespace {

using namespace facetor;

// --- ASC -----------------------------------------------------------------------------

constexpr int kAscObjects = 100;
// Each object gets this many vertex lines and as many face lines, which is where the factor 2 in
// kAscLines comes from.
constexpr int kAscPerObject = 5000; // vertices and faces each: 100 × 10000 = 1,000,000 lines

// Built once, on the first call, and shared by all three ASC benchmarks, so generating it is never
// timed. Face k links k, k+1 and k+2 modulo kAscPerObject; face 4999 links 4999, 0 and 1, so every
// link stays inside its object.
const std::string& ascText() {
  static const std::string text = [] {
    std::string t =
        ";\n; benchmark\n;\n\nAmbient light color: Red=0.039216 Green=0.039216 Blue=0.039216\n";
    // snprintf cuts a line at 160 bytes; the lines written here are far shorter, so none is
    // truncated.
    char line[160];
    for (int o = 0; o < kAscObjects; ++o) {
      std::snprintf(line, sizeof line,
                    "\nNamed object: \"part%d\"\nTri-mesh, Vertices: %d\tFaces: %d\nVertex list:\n",
                    o, kAscPerObject, kAscPerObject);
      t += line;
      for (int k = 0; k < kAscPerObject; ++k) {
        std::snprintf(line, sizeof line, "Vertex %d:\tX: %.6f\tY: %.6f\tZ: %.6f\n", k, k * 0.25,
                      -k * 0.5, o + k * 0.125);
        t += line;
      }
      t += "Face list:\n";
      for (int k = 0; k < kAscPerObject; ++k) {
        std::snprintf(line, sizeof line, "Face %d:\tA:%d B:%d C:%d AB:1 BC:1 CA:1\n", k, k,
                      (k + 1) % kAscPerObject, (k + 2) % kAscPerObject);
        t += line;
      }
    }
    return t;
  }();
  return text;
}

// Counts only "Vertex n:" and "Face n:" lines, not headers, so items_per_second is lines of
// geometry per second.
constexpr std::int64_t kAscLines = static_cast<std::int64_t>(kAscObjects) * kAscPerObject * 2;

// The table is reset before each import so every iteration starts from an empty table rather than
// adding to the last one's objects; the reset after the loop leaves it empty for the next
// benchmark.
void BM_AscImport_Model(benchmark::State& state) {
  const std::string& text = ascText();
  for (auto _ : state) {
    resetGeomToolState();
    const AscImportResult r = importAscText(text);
    benchmark::DoNotOptimize(r.objectsAdded);
  }
  resetGeomToolState();
  state.SetItemsProcessed(state.iterations() * kAscLines);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The reference: finds each line, parses the same fields with from_chars, keeps sums.
void BM_AscImport_FromCharsReference(benchmark::State& state) {
  const std::string& text = ascText();
  for (auto _ : state) {
    double sum = 0;
    long links = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    // memchr finds each line end; a last line without a newline ends at the text's end.
    while (p < end) {
      const char* nl =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* le = nl ? nl : end;
      // The length check comes before memcmp so the prefix compare never reads past the line. The
      // "Vertex list:" header also matches: from_chars finds no digits and leaves index 0, no "X:
      // " is found, so it adds nothing.
      if (le - p > 7 && std::memcmp(p, "Vertex ", 7) == 0) {
        int index = 0;
        const char* q = std::from_chars(p + 7, le, index).ptr;
        // A missing key makes search return le, the value stays 0 and later keys are searched from
        // le, so they are not found either.
        for (const char* key : {"X: ", "Y: ", "Z: "}) {
          q = std::search(q, le, key, key + 3);
          float v = 0;
          if (q < le) q = std::from_chars(q + 3, le, v).ptr;
          sum += v;
        }
        sum += index;
      } else if (le - p > 5 && std::memcmp(p, "Face ", 5) == 0) {
        int index = 0;
        const char* q = std::from_chars(p + 5, le, index).ptr;
        for (const char* key : {"A:", "B:", "C:"}) {
          q = std::search(q, le, key, key + 2);
          int v = 0;
          if (q < le) q = std::from_chars(q + 2, le, v).ptr;
          links += v;
        }
        links += index;
      }
      p = le + 1;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(links);
  }
  state.SetItemsProcessed(state.iterations() * kAscLines);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_AscImport_FgetsSscanf(benchmark::State& state) {
  // A copy, because fmemopen takes a writable buffer and the shared text is const.
  std::string text = ascText();
  for (auto _ : state) {
    std::FILE* f = fmemopen(text.data(), text.size(), "r");
    char line[256];
    double sum = 0;
    while (std::fgets(line, sizeof line, f)) {
      int index = 0, a = 0, b = 0, c = 0;
      float x = 0, y = 0, z = 0;
      // The strncmp prefilter skips sscanf on other lines; header lines that pass it fail at the
      // first %d, so sscanf returns 0 and they are ignored. A space in the format matches the
      // tabs.
      if (std::strncmp(line, "Vertex ", 7) == 0 &&
          std::sscanf(line, "Vertex %d: X: %f Y: %f Z: %f", &index, &x, &y, &z) == 4)
        sum += x + y + z + index;
      else if (std::strncmp(line, "Face ", 5) == 0 &&
               std::sscanf(line, "Face %d: A:%d B:%d C:%d", &index, &a, &b, &c) == 4)
        sum += a + b + c + index;
    }
    std::fclose(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kAscLines);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// --- .geo ----------------------------------------------------------------------------

constexpr int kGeoVertices = 1000;
constexpr int kGeoFaces = 500;

// An unset variable gives /tmp; a set but empty one gives an empty path, so files go in the
// working directory.
std::filesystem::path benchDir() {
  const char* dir = std::getenv("DSK_BENCH_DIR");
  return dir ? dir : "/tmp";
}

// Fills every slot up to kGeomObjCapacity. Arrays are allocated at 2048 vertices and 1024 faces
// but only 1000 and 500 are used, as numVertex and numFaces record. Face k links 2k to 2k+3 modulo
// 1000, so face 499 links 998, 999, 0 and 1.
void buildGeoTable() {
  resetGeomToolState();
  for (int o = 0; o < kGeomObjCapacity; ++o) {
    const std::int16_t i = findAvailableGeomObj();
    GEOMOBJ& obj = geomTool().geomObj[static_cast<std::size_t>(i)];
    allocGeomObjArrays(obj, 2048, 1024);
    for (int k = 0; k < kGeoVertices; ++k)
      obj.vertexBuffer[static_cast<std::size_t>(k)] = point_4{k * 0.5f, o * 0.25f, -k * 1.0f};
    for (int k = 0; k < kGeoFaces; ++k) {
      GEOMFACE& f = obj.faceBuffer[static_cast<std::size_t>(k)];
      f.numVert = 4;
      for (int l = 0; l < 4; ++l) f.links[l] = (2 * k + l) % kGeoVertices;
    }
    obj.numVertex = kGeoVertices;
    obj.numFaces = kGeoFaces;
  }
}

// A fixed count rather than the file's measured size: 4 bytes once, then 352 + 16 × 1000 + 32 ×
// 500 = 32,352 bytes per object. It matches the file only while the format keeps those sizes.
std::int64_t geoFileBytes() {
  return 4 +
         static_cast<std::int64_t>(kGeomObjCapacity) * (352 + 16 * kGeoVertices + 32 * kGeoFaces);
}

// Each iteration writes the whole table to the same path; the file and the table are cleared
// afterwards.
void BM_GeoSave_Model(benchmark::State& state) {
  buildGeoTable();
  const auto path = benchDir() / "bench_geo_model.geo";
  for (auto _ : state) {
    if (!writeGeomFile(path)) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(state.iterations() * geoFileBytes());
  std::filesystem::remove(path);
  resetGeomToolState();
}

// The image is serialized once, outside the loop, and the table is reset, so the timed loop only
// copies and writes bytes.
void BM_GeoSave_MemcpyReference(benchmark::State& state) {
  buildGeoTable();
  const std::vector<std::uint8_t> image = serializeGeomFile();
  resetGeomToolState();
  const auto path = benchDir() / "bench_geo_reference.geo";
  std::vector<std::uint8_t> block(1u << 20);
  for (auto _ : state) {
    platform::AtomicFileWriter w;
    if (!w.open(path)) state.SkipWithError("open failed");
    // Each pass copies at most one 1 MiB block; the last takes the remainder, so a 2.5 MiB image
    // makes two full blocks and one of 0.5 MiB.
    for (std::size_t pos = 0; pos < image.size(); pos += block.size()) {
      const std::size_t n = std::min(block.size(), image.size() - pos);
      std::memcpy(block.data(), image.data() + pos, n);
      w.write({block.data(), n});
    }
    if (!w.commit()) state.SkipWithError("commit failed");
  }
  state.SetBytesProcessed(state.iterations() * geoFileBytes());
  std::filesystem::remove(path);
}

// Written once and shared by both load benchmarks; the table is reset after writing so the first
// load starts empty.
std::filesystem::path geoFixture() {
  static const std::filesystem::path path = [] {
    buildGeoTable();
    const auto p = benchDir() / "bench_geo_load.geo";
    writeGeomFile(p);
    resetGeomToolState();
    return p;
  }();
  return path;
}

void BM_GeoLoad_Model(benchmark::State& state) {
  const auto path = geoFixture();
  for (auto _ : state) {
    resetGeomToolState();
    const GeoLoadResult r = loadGeomFileFromPath(path);
    // Success here means every slot written by buildGeoTable came back.
    if (r.loaded != kGeomObjCapacity) state.SkipWithError("load failed");
  }
  resetGeomToolState();
  state.SetBytesProcessed(state.iterations() * geoFileBytes());
}

void BM_GeoLoad_MemcpyReference(benchmark::State& state) {
  const auto path = geoFixture();
  // Sized from geoFileBytes; the min in the copy keeps a file of another size from overrunning it.
  std::vector<std::uint8_t> arrays(static_cast<std::size_t>(geoFileBytes()));
  for (auto _ : state) {
    const auto bytes = platform::readWholeFile(path);
    if (!bytes) state.SkipWithError("read failed");
    std::memcpy(arrays.data(), bytes->data(), std::min(arrays.size(), bytes->size()));
    benchmark::DoNotOptimize(arrays.data());
  }
  state.SetBytesProcessed(state.iterations() * geoFileBytes());
}

BENCHMARK(BM_AscImport_Model)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AscImport_FromCharsReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AscImport_FgetsSscanf)->Unit(benchmark::kMillisecond);
// The .geo benchmarks are pinned to three iterations each instead of letting the library choose a
// count.
BENCHMARK(BM_GeoSave_Model)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GeoSave_MemcpyReference)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GeoLoad_Model)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GeoLoad_MemcpyReference)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
