// Loading a 4096 x 4096 RGB + alpha PSD (packed rows, three layers) to the first bitmap
// a view shows, beside ImageMagick reading the same file (`convert x.psd null:`).
//
// In process: Google Benchmark times our load (file read, every channel of every layer
// and the merged image decoded, the composite bitmap made). Whole process: this program
// started as `bench_psd --first-bitmap FILE` against ImageMagick's convert, both spawned
// directly with output on /dev/null, in turn, best of several runs.
#include "bench/process_time.h"
#include "layerscope/document.h"
#include "platform/file_io.h"
#include "psd_builder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using bench::ProcessTime;
using bench::runOnce;

constexpr std::uint32_t kSize = 4096;

// Pictures that pack as real ones do: smooth gradients with flat areas and a band of
// noise in every channel.
psdtest::Bytes benchPlane(unsigned seed, std::uint32_t w, std::uint32_t h) {
  std::mt19937 rng(seed);
  psdtest::Bytes p(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t v;
      if (y % 512 < 64)
        v = static_cast<std::uint8_t>(rng());
      else if ((x / 256 + y / 256 + seed) % 3 == 0)
        v = static_cast<std::uint8_t>(seed * 40);
      else
        v = static_cast<std::uint8_t>((x * (seed + 1) + y) >> 5);
      p[std::size_t{y} * w + x] = v;
    }
  return p;
}

psdtest::Bytes benchDocument() {
  psdtest::Document d;
  d.channels = 4;
  d.width = d.height = kSize;
  d.mergedCompression = 1;
  d.negativeLayerCount = true;
  for (unsigned c = 0; c < 4; ++c) d.merged.push_back(benchPlane(c, kSize, kSize));
  for (unsigned l = 0; l < 3; ++l) {
    psdtest::Layer layer{"Layer " + std::to_string(l),
                         0,
                         0,
                         static_cast<std::int32_t>(kSize),
                         static_cast<std::int32_t>(kSize),
                         false,
                         0,
                         0,
                         0,
                         0,
                         {}};
    for (int c = -1; c < 3; ++c)
      layer.channels.push_back(
          {static_cast<std::int16_t>(c), benchPlane(10 * l + c + 5, kSize, kSize)});
    d.layers.push_back(std::move(layer));
  }
  return psdtest::build(d);
}

const std::filesystem::path& benchFile() {
  static const std::filesystem::path file = [] {
    const auto dir =
        std::filesystem::temp_directory_path() / ("dsk_bench_psd_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto f = dir / "bench.psd";
    platform::writeFileAtomic(f, benchDocument());
    return f;
  }();
  return file;
}

bool loadFirstBitmap(const std::filesystem::path& file) {
  layerscope::Document doc;
  if (!layerscope::openDocument(file, doc)) return false;
  const layerscope::Bitmap b = layerscope::makeBitmap(doc, 0, 0);
  benchmark::DoNotOptimize(b.rgb.data());
  return b.valid();
}

void BM_PsdLoadToFirstBitmap(benchmark::State& state) {
  const auto& file = benchFile();
  for (auto _ : state)
    if (!loadFirstBitmap(file)) state.SkipWithError("load failed");
}
BENCHMARK(BM_PsdLoadToFirstBitmap)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void printSummary(const char* self) {
  const char* convert = "/usr/bin/convert";
  const auto& file = benchFile();
  const std::vector<std::string> ours = {self, "--first-bitmap", file.string()};
  const std::vector<std::string> ref = {convert, file.string(), "null:"};
  if (access(convert, X_OK) != 0 || runOnce(ref).wall < 0) {
    std::printf("\nImageMagick's convert is not available: whole-process comparison skipped\n");
    return;
  }
  ProcessTime bestOurs{1e30, 1e30}, bestRef{1e30, 1e30};
  std::vector<double> ratios;
  for (int i = 0; i < 5; ++i) {
    const ProcessTime a = runOnce(ours), b = runOnce(ref);
    if (a.wall < 0 || b.wall < 0) {
      std::printf("\nA whole-process run failed\n");
      return;
    }
    bestOurs.wall = std::min(bestOurs.wall, a.wall);
    bestOurs.cpu = std::min(bestOurs.cpu, a.cpu);
    bestRef.wall = std::min(bestRef.wall, b.wall);
    bestRef.cpu = std::min(bestRef.cpu, b.cpu);
    ratios.push_back(a.wall / b.wall);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("\n4096x4096 RGB+alpha PSD, packed rows, 3 layers (%.1f MB), whole process to the "
              "first bitmap:\n"
              "  wall: ours %.0f ms, convert x.psd null: %.0f ms, ratio %.3fx (median of runs "
              "%.3fx; goal <= 0.25x)\n"
              "  cpu:  ours %.0f ms, convert %.0f ms, ratio %.3fx\n",
              double(std::filesystem::file_size(file)) / 1e6, bestOurs.wall * 1e3,
              bestRef.wall * 1e3, bestOurs.wall / bestRef.wall, ratios[ratios.size() / 2],
              bestOurs.cpu * 1e3, bestRef.cpu * 1e3, bestOurs.cpu / bestRef.cpu);
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--first-bitmap") == 0)
    return loadFirstBitmap(argv[2]) ? 0 : 3;
  // The benchmark's document, for looking at it with other programs.
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0)
    return platform::writeFileAtomic(argv[2], benchDocument()) ? 0 : 3;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  printSummary(argv[0]);
  std::error_code ec;
  const auto dir = benchFile().parent_path();
  std::filesystem::remove(benchFile(), ec);
  std::filesystem::remove(dir, ec);
  benchmark::Shutdown();
  return 0;
}
