// The WAVE reader beside libsndfile, in the same run: loading a 50 MB 16-bit stereo
// file from the page cache (read and checked), beside libsndfile opening it and
// reading every frame as 16-bit samples. The file is made once per run in
// $DSK_BENCH_DIR (default /dev/shm, else /tmp).
#include "audio/wave.h"
#include "platform/file_io.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using namespace audio;

namespace {

fs::path benchDir() {
  if (const char* d = std::getenv("DSK_BENCH_DIR"); d && *d) return d;
  return fs::exists("/dev/shm") ? fs::path{"/dev/shm"} : fs::temp_directory_path();
}

const fs::path& waveFilePath() {
  static const fs::path path = [] {
    constexpr std::size_t kBytes = 50u << 20;
    std::vector<std::uint8_t> pcm(kBytes);
    std::uint32_t x = 12345;
    for (auto& b : pcm) b = static_cast<std::uint8_t>((x = x * 1664525 + 1013904223) >> 24);
    const auto wav = makeWaveFile({1, 2, 44100, 44100 * 4, 4, 16}, pcm);
    fs::path p = benchDir() / "dsk-bench-audio.wav";
    platform::writeFileAtomic(p, wav);
    return p;
  }();
  return path;
}

void BM_WaveLoad_Ours(benchmark::State& state) {
  const fs::path& path = waveFilePath();
  for (auto _ : state) {
    auto w = loadWaveFile(path);
    if (!w) {
      state.SkipWithError("load failed");
      break;
    }
    benchmark::DoNotOptimize(w->view.samples.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}

void BM_WaveLoad_Libsndfile(benchmark::State& state) {
  const fs::path& path = waveFilePath();
  for (auto _ : state) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
      state.SkipWithError("sf_open failed");
      break;
    }
    std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_short(f, samples.data(), info.frames);
    sf_close(f);
    if (got != info.frames) state.SkipWithError("short read");
    benchmark::DoNotOptimize(samples.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}

} // namespace

BENCHMARK(BM_WaveLoad_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveLoad_Libsndfile)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
