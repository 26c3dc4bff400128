// Decode speed of the IFF image library beside reference decoders, in the same run:
// DXT1/DXT3/DXT5 against libsquish's DecompressImage on one thread (OMP_NUM_THREADS=1
// is in the environment before the OpenMP runtime starts: the program starts itself
// again with it), and a 1024 x 1024 8-plane ByteRun1 ILBM against netpbm's ilbmtoppm
// (whole process against whole process, medians of runs taken in turn) plus its
// in-process time per megapixel. The whole-process comparison runs twice: on the
// benchmark's own 256-colour file and on the file ppmtoilbm writes for a 253-colour
// picture (a palette that does not cover every value of its planes).
#include "bench/process_time.h"
#include "iff/dxt.h"
#include "iff/ilbm.h"
#include "iff/image.h"
#include "iff_builder.h"
#include "platform/file_io.h"

#include <benchmark/benchmark.h>
#include <squish.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using bench::ProcessTime;
using bench::runOnce;

constexpr unsigned kDxtSize = 2048;
constexpr unsigned kIlbmSize = 1024;

std::vector<std::uint8_t> randomBlocks(std::size_t bytes) {
  std::mt19937 rng(42);
  std::vector<std::uint8_t> out(bytes);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

struct DxtCase {
  const char* name;
  std::uint32_t fourCc;
  int squishFlags;
};
const DxtCase kDxtCases[] = {{"DXT1", iff::kFourCcDxt1, squish::kDxt1},
                             {"DXT3", iff::kFourCcDxt3, squish::kDxt3},
                             {"DXT5", iff::kFourCcDxt5, squish::kDxt5}};

const std::vector<std::uint8_t>& blocksFor(std::uint32_t fourCc) {
  static std::vector<std::uint8_t> dxt1 =
      randomBlocks(*iff::dxtSurfaceBytes(iff::kFourCcDxt1, kDxtSize, kDxtSize));
  static std::vector<std::uint8_t> dxt35 =
      randomBlocks(*iff::dxtSurfaceBytes(iff::kFourCcDxt5, kDxtSize, kDxtSize));
  return fourCc == iff::kFourCcDxt1 ? dxt1 : dxt35;
}

void decodeOurs(const DxtCase& c, std::vector<std::uint8_t>& out) {
  iff::dxtDecode(c.fourCc, blocksFor(c.fourCc), kDxtSize, kDxtSize, out);
}
void decodeSquish(const DxtCase& c, std::vector<std::uint8_t>& out) {
  squish::DecompressImage(out.data(), kDxtSize, kDxtSize, kDxtSize * 4, blocksFor(c.fourCc).data(),
                          c.squishFlags);
}

void BM_Dxt(benchmark::State& state, int which, bool ours) {
  const DxtCase& c = kDxtCases[which];
  std::vector<std::uint8_t> out(std::size_t{kDxtSize} * kDxtSize * 4);
  for (auto _ : state) {
    ours ? decodeOurs(c, out) : decodeSquish(c, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MPixel/s"] = benchmark::Counter(
      double(kDxtSize) * kDxtSize * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// ---- ILBM --------------------------------------------------------------------------

using ifftest::put32;
using ifftest::putId;

// A 1024 x 1024, 8-plane, 256-colour ByteRun1 ILBM: smooth areas with some noise.
std::vector<std::uint8_t> makeIlbm() {
  const unsigned w = kIlbmSize, h = kIlbmSize, rb = w / 8;
  std::mt19937 rng(7);
  std::vector<std::uint8_t> body;
  std::vector<std::uint8_t> plane(rb);
  std::vector<std::uint8_t> px(w);
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x)
      px[x] = static_cast<std::uint8_t>(((x / 16) ^ (y / 16)) * 7 +
                                        ((rng() & 15) == 0 ? rng() & 3 : 0));
    for (unsigned p = 0; p < 8; ++p) {
      for (unsigned j = 0; j < rb; ++j) {
        std::uint8_t b = 0;
        for (unsigned k = 0; k < 8; ++k)
          b = static_cast<std::uint8_t>(b | (((px[j * 8 + k] >> p) & 1) << (7 - k)));
        plane[j] = b;
      }
      ifftest::packByteRun1(plane.data(), rb, body);
    }
  }
  std::vector<std::uint8_t> f;
  putId(f, "FORM");
  put32(f, 0);
  putId(f, "ILBM");
  putId(f, "BMHD");
  put32(f, 20);
  const std::uint8_t bmhd[20] = {4, 0, 4, 0, 0, 0, 0, 0, 8, 0, 1, 0, 0, 0, 1, 1, 4, 0, 4, 0};
  for (std::uint8_t b : bmhd) f.push_back(b);
  putId(f, "CMAP");
  put32(f, 768);
  for (unsigned i = 0; i < 256; ++i) {
    f.push_back(static_cast<std::uint8_t>(i));
    f.push_back(static_cast<std::uint8_t>(255 - i));
    f.push_back(static_cast<std::uint8_t>(i * 3));
  }
  putId(f, "BODY");
  put32(f, static_cast<std::uint32_t>(body.size()));
  f.insert(f.end(), body.begin(), body.end());
  if (body.size() & 1) f.push_back(0);
  const std::uint32_t formLen = static_cast<std::uint32_t>(f.size() - 8);
  for (int i = 0; i < 4; ++i)
    f[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(formLen >> (24 - 8 * i));
  return f;
}

const std::vector<std::uint8_t>& ilbmBytes() {
  static const std::vector<std::uint8_t> bytes = makeIlbm();
  return bytes;
}

bool decodeIlbm(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& rgb) {
  iff::IffFile file;
  if (!file.load(bytes)) return false;
  return iff::decodeBodyRgb(iff::choosePicture(file), rgb);
}

void BM_IlbmToRgb(benchmark::State& state) {
  std::vector<std::uint8_t> rgb;
  for (auto _ : state) {
    if (!decodeIlbm(ilbmBytes(), rgb)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(rgb.data());
  }
  state.counters["MPixel/s"] =
      benchmark::Counter(double(kIlbmSize) * kIlbmSize * 1e-6 * double(state.iterations()),
                         benchmark::Counter::kIsRate);
}

// Best wall time of `runs` runs of a function, in seconds.
template <class F>
double bestOf(int runs, F f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Median wall and median processor time of each program over `runs` rounds, the two
// run in turn (alternating which goes first) so that a busy moment of the machine
// falls on both alike.
std::pair<ProcessTime, ProcessTime> medianOfProcesses(int runs, const std::vector<std::string>& a,
                                                      const std::vector<std::string>& b) {
  const auto t = bench::medianTimes(runs, {a, b});
  if (t.size() != 2) return {ProcessTime{}, ProcessTime{}};
  return {t[0], t[1]};
}

// The benchmark's picture with its values folded into 253 colours, as binary PPM: what
// ppmtoilbm is given to write the second test file.
std::vector<std::uint8_t> ppm253() {
  const unsigned w = kIlbmSize, h = kIlbmSize;
  std::mt19937 rng(7);
  const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  std::vector<std::uint8_t> out(head.begin(), head.end());
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      const unsigned v = (((x / 16) ^ (y / 16)) * 7 + ((rng() & 15) == 0 ? rng() & 3 : 0)) % 253;
      out.push_back(static_cast<std::uint8_t>(v));
      out.push_back(static_cast<std::uint8_t>(255 - v));
      out.push_back(static_cast<std::uint8_t>(v * 3));
    }
  return out;
}

void printSummary([[maybe_unused]] const char* self) {
  std::printf("\nSide by side (in process: best of several runs, one thread each):\n");
  std::vector<std::uint8_t> out(std::size_t{kDxtSize} * kDxtSize * 4);
  const double mp = double(kDxtSize) * kDxtSize * 1e-6;
  for (const auto& c : kDxtCases) {
    const double ours = bestOf(7, [&] { decodeOurs(c, out); });
    const double ref = bestOf(7, [&] { decodeSquish(c, out); });
    std::printf("  %s 2048x2048: ours %7.1f MP/s, libsquish %7.1f MP/s, ratio %.2fx\n", c.name,
                mp / ours, mp / ref, ref / ours);
  }
  std::vector<std::uint8_t> rgb;
  const double inProc = bestOf(7, [&] { decodeIlbm(ilbmBytes(), rgb); });
  std::printf("  ILBM 1024x1024x8 ByteRun1 to RGB in process: %.2f ms per megapixel\n",
              inProc * 1e3);

  const auto dir =
      std::filesystem::temp_directory_path() / ("dsk_bench_iff_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "bench.ilbm";
  if (!platform::writeFileAtomic(file, ilbmBytes())) return;
  // Both programs write the picture as PPM to standard output.
  const std::vector<std::string> oursCmd =
#ifdef KIG_CONVERT
      {KIG_CONVERT, "--ppm", file.string(), "-"};
#else
      {self, "--ilbm-to-ppm", file.string()};
#endif
  const std::vector<std::string> refCmd = {"ilbmtoppm", file.string()};
  constexpr int kRuns = 15;
  const auto compare = [&](const char* what, const std::vector<std::string>& ours,
                           const std::vector<std::string>& ref) {
    const auto [o, r] = medianOfProcesses(kRuns, ours, ref);
    if (o.wall < 0) {
      std::printf("  %s: a run failed\n", what);
      return;
    }
    std::printf("  %s, whole process (spawned directly, output to /dev/null), medians of %d "
                "runs in turn:\n"
                "    wall: ours %.2f ms, ilbmtoppm %.2f ms, ours/ilbmtoppm %.3f (goal <= 0.2)\n"
                "    cpu:  ours %.2f ms, ilbmtoppm %.2f ms, ours/ilbmtoppm %.3f\n",
                what, kRuns, o.wall * 1e3, r.wall * 1e3, o.wall / r.wall, o.cpu * 1e3, r.cpu * 1e3,
                o.cpu / r.cpu);
  };
  if (runOnce(refCmd).wall < 0) {
    std::printf("  ilbmtoppm not installed: whole-process comparison skipped\n");
  } else {
    compare("ILBM 1024x1024x8, 256 colours", oursCmd, refCmd);
    // The file netpbm's own writer makes from a 253-colour picture.
    const auto ppm = dir / "bench253.ppm";
    const auto written = dir / "bench253.ilbm";
    if (platform::writeFileAtomic(ppm, ppm253()) &&
        std::system(("ppmtoilbm -maxplanes 8 '" + ppm.string() + "' > '" + written.string() +
                     "' 2>/dev/null")
                        .c_str()) == 0) {
      std::vector<std::string> ours253 = oursCmd, ref253 = refCmd;
      ours253[ours253.size() - (ours253.back() == "-" ? 2 : 1)] = written.string();
      ref253.back() = written.string();
      compare("ILBM 1024x1024 as ppmtoilbm writes 253 colours", ours253, ref253);
    } else {
      std::printf("  ppmtoilbm failed: the 253-colour comparison skipped\n");
    }
    std::error_code ec;
    std::filesystem::remove(ppm, ec);
    std::filesystem::remove(written, ec);
  }
  std::error_code ec;
  std::filesystem::remove(file, ec);
  std::filesystem::remove(dir, ec);
}

// Self-contained whole-process decoder: ILBM file to PPM on stdout.
int ilbmToPpm(const char* path) {
  iff::registerIlbmChunkKinds();
  auto bytes = platform::readWholeFile(path);
  std::vector<std::uint8_t> rgb;
  iff::IffFile file;
  if (!bytes || !file.load(*bytes)) return 3;
  const auto pic = iff::choosePicture(file);
  if (!iff::decodeBodyRgb(pic, rgb)) return 3;
  std::printf("P6\n%u %u\n255\n", pic.header->width, pic.header->height);
  std::fwrite(rgb.data(), 1, rgb.size(), stdout);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--ilbm-to-ppm") return ilbmToPpm(argv[2]);
  // The benchmark's picture as a file, for profiling the converter outside this run.
  if (argc == 3 && std::string(argv[1]) == "--write-ilbm")
    return platform::writeFileAtomic(argv[2], ilbmBytes()) ? 0 : 3;
  // libsquish's OpenMP runtime reads OMP_NUM_THREADS once, when it starts (before main):
  // set it and start again, so the "single thread" figures are what they say.
  if (const char* n = std::getenv("OMP_NUM_THREADS"); !n || std::string(n) != "1") {
    setenv("OMP_NUM_THREADS", "1", 1);
    ::execv("/proc/self/exe", argv);
    std::printf("note: could not restart with OMP_NUM_THREADS=1; libsquish may use more "
                "threads\n");
  }
  iff::registerIlbmChunkKinds();
  for (int i = 0; i < 3; ++i) {
    benchmark::RegisterBenchmark((std::string("Dxt/") + kDxtCases[i].name + "/ours").c_str(),
                                 BM_Dxt, i, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Dxt/") + kDxtCases[i].name + "/libsquish").c_str(),
                                 BM_Dxt, i, false)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Ilbm/1024x1024x8_ByteRun1_to_RGB/ours", BM_IlbmToRgb)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary(argv[0]);
  return 0;
}
