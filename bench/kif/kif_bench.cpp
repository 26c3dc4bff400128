// kif_bench.cpp: the KIF packer and unpacker beside zlib and zstd on the same data, and
// the split of a large document's load and save between the tree and the packing.
//
// Every figure is in bytes per second of the plain image, by wall time (the packer
// runs worker threads, so processor time of the main thread would overstate it); each
// benchmark reports the threads it used. The lines printed at the end compare whole
// processes as users run them: kiftool unpack and pack beside zstd and gzip on the same
// 64 MiB file, medians of runs taken in turn.
#include "bench/process_time.h"
#include "game_data.h"
#include "kif/document.h"
#include "kif/object.h"
#include "kif/packer.h"
#include "kif/shape.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#include <zstd.h>

#include "platform/file_io.h"
#include "platform/parallel.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using bench::median;
using bench::medianTimes;
using bench::ProcessTime;
using bench::runOnce;

// 64 MiB of plain image for every data set. It is a multiple of 8, so the random fill below writes
// whole 64-bit words and never runs past the end.
constexpr std::size_t kDataSize = 64u << 20;

// One input in four forms. The three packed copies are made once so that the unpack benchmarks
// time only the decoding.
struct DataSet {
  std::vector<std::uint8_t> plain;
  std::vector<std::uint8_t> kif;  // packed
  std::vector<std::uint8_t> zlib; // deflate level 6
  std::vector<std::uint8_t> zstd; // level 1
};

// Builds each data set on first use and caches it by kind, so every benchmark of a kind shares one
// copy. Kind 0 is game data, 1 is all zeros, and any other value is seeded random words. The map
// holds unique_ptrs, so the returned references stay valid when later kinds are added.
const DataSet& dataSet(int kind) {
  static std::map<int, std::unique_ptr<DataSet>> sets;
  auto& slot = sets[kind];
  if (slot) return *slot;
  slot = std::make_unique<DataSet>();
  DataSet& d = *slot;
  if (kind == 0)
    d.plain = makeGameData(kDataSize);
  else if (kind == 1)
    d.plain.assign(kDataSize, 0);
  else {
    // Fixed seed 11, so the random set is the same on every run and its ratios can be compared.
    d.plain.resize(kDataSize);
    std::mt19937_64 rng(11);
    for (std::size_t i = 0; i < kDataSize; i += 8) {
      const std::uint64_t v = rng();
      std::memcpy(d.plain.data() + i, &v, 8);
    }
  }
  d.kif = *kif::KifPacker::pack(d.plain);
  // compress2 needs the worst-case size up front and writes the real length back into zlen. The
  // second resize then trims the buffer to the stream.
  uLongf zlen = compressBound(static_cast<uLong>(d.plain.size()));
  d.zlib.resize(zlen);
  compress2(d.zlib.data(), &zlen, d.plain.data(), static_cast<uLong>(d.plain.size()), 6);
  d.zlib.resize(zlen);
  d.zstd.resize(ZSTD_compressBound(d.plain.size()));
  // ZSTD_compress returns the number of bytes written, which trims the bound-sized buffer in one
  // step.
  d.zstd.resize(ZSTD_compress(d.zstd.data(), d.zstd.size(), d.plain.data(), d.plain.size(), 1));
  return d;
}

// Indexed by range(0). The DenseRange(0, 2) registrations keep it within these three names.
const char* kKindName[] = {"game", "zeros", "random"};

void record(benchmark::State& state, const std::string& name, std::size_t bytes,
            unsigned threads = 1) {
  // Counts plain-image bytes even for the compressors, so every throughput is measured against the
  // same 64 MiB. For example, 10 iterations give 640 MiB processed.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetLabel(name);
  state.counters["threads"] = threads;
}

// Threads KifPacker::pack uses for an image of this size (one per hardware thread, each
// part at least kMinPartBytes).
unsigned packThreads(std::size_t bytes) {
  // For example, with 8 hardware threads and an image of 3 kMinPartBytes the result is 3. An image
  // smaller than one part still gets 1, and the count never exceeds 64.
  const std::size_t parts = bytes / kif::KifPacker::kMinPartBytes;
  return static_cast<unsigned>(
      std::clamp<std::size_t>(parts, 1, std::min<std::size_t>(platform::hardwareThreads(), 64)));
}

void BM_KifUnpack(benchmark::State& state) {
  const auto& d = dataSet(static_cast<int>(state.range(0)));
  // Allocated outside the loop, so no iteration times the allocation.
  std::vector<std::uint8_t> out(d.plain.size());
  for (auto _ : state) {
    if (!kif::KifPacker::unpackInto(d.kif, out)) state.SkipWithError("unpack failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Checked once after the loop, on the last iteration's output.
  if (out != d.plain) state.SkipWithError("unpack differs");
  record(state, kKindName[state.range(0)], d.plain.size());
}

// Each iteration resets len, because uncompress overwrites it with the length it produced.
void BM_ZlibInflate(benchmark::State& state) {
  const auto& d = dataSet(static_cast<int>(state.range(0)));
  std::vector<std::uint8_t> out(d.plain.size());
  for (auto _ : state) {
    uLongf len = static_cast<uLongf>(out.size());
    uncompress(out.data(), &len, d.zlib.data(), static_cast<uLong>(d.zlib.size()));
    benchmark::DoNotOptimize(out.data());
  }
  record(state, kKindName[state.range(0)], d.plain.size());
}

void BM_ZstdDecompress(benchmark::State& state) {
  const auto& d = dataSet(static_cast<int>(state.range(0)));
  std::vector<std::uint8_t> out(d.plain.size());
  for (auto _ : state) {
    ZSTD_decompress(out.data(), out.size(), d.zstd.data(), d.zstd.size());
    benchmark::DoNotOptimize(out.data());
  }
  record(state, kKindName[state.range(0)], d.plain.size());
}

void BM_KifPack(benchmark::State& state) {
  const auto& d = dataSet(static_cast<int>(state.range(0)));
  std::size_t size = 0;
  for (auto _ : state) {
    // The size is kept from the last iteration for the counters below.
    auto packed = kif::KifPacker::pack(d.plain);
    size = packed->size();
    benchmark::DoNotOptimize(packed->data());
  }
  // Size against the best table the format can carry.
  std::array<std::uint64_t, 256> counts{};
  // The byte histogram of the whole image is the input that optimalStreamBits takes.
  for (auto b : d.plain) counts[b]++;
  // Divides the bit count by 8 to get bytes and adds a fixed 316. size_vs_best is then the packed
  // size over that figure.
  const double best = static_cast<double>(kif::KifPacker::optimalStreamBits(counts)) / 8 + 316;
  state.counters["size_vs_best"] = static_cast<double>(size) / best;
  state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(d.plain.size());
  record(state, kKindName[state.range(0)], d.plain.size(), packThreads(d.plain.size()));
}

// packPlaced into a buffer of the file's size, as the document save uses it: range(1)
// is the image size in MiB, range(2) the workers (1: the speed per thread; 0: one per
// hardware thread, as a save does, with its parts of at least kMinPartBytes).
void BM_KifPackPlaced(benchmark::State& state) {
  // The args are range(0) kind, range(1) MiB and range(2) workers.
  const auto& d = dataSet(static_cast<int>(state.range(0)));
  // For example, range(1) = 6 gives 6 << 20 = 6291456 bytes from the start of the set, and 64
  // gives the whole set.
  const std::size_t bytes =
      std::min(d.plain.size(), static_cast<std::size_t>(state.range(1)) << 20);
  const auto workers = static_cast<unsigned>(state.range(2));
  const std::span<const std::uint8_t> image(d.plain.data(), bytes);
  // The output is sized from the same histogram the packer sees. This is the file size a save
  // would preallocate, and the offsets passed to the callback are written within it.
  std::vector<std::uint8_t> out(kif::KifPacker::packedSize([&] {
    std::array<std::uint64_t, 256> counts{};
    for (auto b : image) counts[b]++;
    return counts;
  }()));
  for (auto _ : state) {
    const bool ok = kif::KifPacker::packPlaced(
        image,
        [&](std::uint64_t offset, std::span<const std::uint8_t> block) {
          // Places each block at its file offset. Returning true lets the packer go on, and a
          // false return would make packPlaced fail.
          std::memcpy(out.data() + offset, block.data(), block.size());
          return true;
        },
        workers);
    if (!ok) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Workers 0 is reported as the thread count packThreads derives, since that is what the packer
  // would pick for this size.
  record(state, kKindName[state.range(0)], bytes, workers == 1 ? 1 : packThreads(bytes));
}

void BM_ZstdCompress1(benchmark::State& state) {
  const auto& d = dataSet(static_cast<int>(state.range(0)));
  std::vector<std::uint8_t> out(ZSTD_compressBound(d.plain.size()));
  std::size_t size = 0;
  for (auto _ : state) {
    size = ZSTD_compress(out.data(), out.size(), d.plain.data(), d.plain.size(), 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(d.plain.size());
  record(state, kKindName[state.range(0)], d.plain.size());
}

// A 256 MiB document: shapes of typical size plus objects. Reports the time spent in
// the tree (parse, build image) and in packing/unpacking separately.
void BM_DocumentLoadSave(benchmark::State& state) {
  // Built once on the first run and reused by later runs, so the roughly 256 MiB document is never
  // timed.
  static std::vector<std::uint8_t> packedFile;
  if (packedFile.empty()) {
    kif::KifDocument doc;
    doc.createEnvironment("bench");
    std::mt19937 rng(5);
    std::uint64_t bytes = 0;
    int n = 0;
    // Adds shapes until their computed sizes reach 256 MiB (268435456 bytes). Each shape has 4000
    // vertices and 4000 triangles and is attached to its own object.
    while (bytes < (256u << 20)) {
      kif::ShapeData s;
      for (int i = 0; i < 4000; ++i)
        s.vertices.push_back({static_cast<std::int32_t>(rng() % 4000),
                              static_cast<std::int32_t>(rng() % 4000),
                              static_cast<std::int32_t>(rng() % 400)});
      s.vertexNormals.assign(s.vertices.size(), {0.f, 0.f, 1.f});
      for (int i = 0; i < 4000; ++i)
        s.polygons.push_back(kif::ShapePolygon{3,
                                               i,
                                               0,
                                               static_cast<std::uint32_t>(rng() % 0xFFFFFF),
                                               3,
                                               {static_cast<std::int32_t>(rng() % 4000), 1, 2, 0}});
      s.polygonNormals.assign(s.polygons.size(), {0.f, 1.f, 0.f});
      // Runs after the vertices are filled, since the bounds are computed from them.
      s.computeBounds();
      auto* shape = new kif::KorShapeChunk(&doc, s);
      auto* obj = new kif::KrObjectChunk(
          &doc, kif::ObjectRecord{"object" + std::to_string(n++), {1, 2, 3}, {0, 0, 0, 1}, false});
      obj->attachShape(shape);
      bytes += shape->computeSize();
    }
    // Only the packed form is kept. Each iteration then starts from the file as it would be on
    // disk.
    packedFile = *kif::KifPacker::pack(doc.buildPlainImage());
  }
  using Clock = std::chrono::steady_clock;
  double unpackS = 0, parseS = 0, imageS = 0, packS = 0;
  std::size_t plainSize = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // The five time points split each iteration into unpack, parse, image build and pack, in that
    // order.
    auto plain = *kif::KifPacker::unpack(packedFile);
    auto t1 = Clock::now();
    // Load parses from the plain image (the packed path would unpack again).
    kif::KifDocument doc(plain, "bench.kif");
    auto t2 = Clock::now();
    auto image = doc.buildPlainImage();
    auto t3 = Clock::now();
    auto packed = kif::KifPacker::pack(image);
    auto t4 = Clock::now();
    benchmark::DoNotOptimize(packed->data());
    plainSize = plain.size();
    unpackS += std::chrono::duration<double>(t1 - t0).count();
    parseS += std::chrono::duration<double>(t2 - t1).count();
    imageS += std::chrono::duration<double>(t3 - t2).count();
    packS += std::chrono::duration<double>(t4 - t3).count();
  }
  // These are averages per iteration. With Iterations(2), each is half of the summed time.
  const double n = static_cast<double>(state.iterations());
  state.counters["unpack_ms"] = 1000 * unpackS / n;
  state.counters["tree_load_ms"] = 1000 * parseS / n;
  state.counters["tree_save_ms"] = 1000 * imageS / n;
  state.counters["pack_ms"] = 1000 * packS / n;
  // For example, unpack 100 ms, parse 300, image 200 and pack 400 give 500/1000 = 0.5.
  state.counters["packing_share"] = (unpackS + packS) / (unpackS + parseS + imageS + packS);
  // This is the count packThreads derives for the image size, not a measured one.
  state.counters["threads_pack"] = packThreads(plainSize);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plainSize));
}

// ---- Whole processes ----------------------------------------------------------------

void printProcessComparison() {
#ifdef KIFTOOL
  namespace fs = std::filesystem;
  // Named after this process's pid, so two runs at once do not share files.
  const fs::path dir = fs::temp_directory_path() / ("dsk_kif_bench_" + std::to_string(::getpid()));
  // Gzip gets a directory of its own because it replaces its input file with the .gz file.
  fs::create_directories(dir / "gz");
  // The same 64 MiB of game data for every tool; kiftool's plain image is it behind a
  // KORINFF2 header.
  std::vector<std::uint8_t> data = makeGameData(kDataSize - 12);
  // The first 12 bytes are the KORINFF2 magic and a 32-bit size. That size is the full 64 MiB
  // including the header, so the file is exactly kDataSize bytes.
  data.resize(kDataSize - 12);
  std::vector<std::uint8_t> plain(12);
  std::memcpy(plain.data(), "KORINFF2", 8);
  kif::storeU32(plain.data() + 8, static_cast<std::uint32_t>(kDataSize));
  plain.insert(plain.end(), data.begin(), data.end());
  const std::string in = (dir / "plain.kif").string();
  if (!platform::writeFileAtomic(in, plain) ||
      !platform::writeFileAtomic((dir / "gz" / "data").string(), plain)) {
    std::printf("whole processes: cannot write the data\n");
    return;
  }
  const std::string kif = (dir / "packed.kif").string(), zst = (dir / "data.zst").string();
  const std::string gz = (dir / "gz" / "data.gz").string();
  // These runs produce the packed inputs that the unpack round needs. The && stops at the first
  // tool that fails.
  const bool made = runOnce({KIFTOOL, "pack", in, kif}).wall >= 0 &&
                    runOnce({"zstd", "-q", "-f", "-1", in, "-o", zst}).wall >= 0 &&
                    runOnce({"gzip", "-f", "-6", (dir / "gz" / "data").string()}).wall >= 0;
  if (!made) {
    std::printf("whole processes: kiftool, zstd or gzip failed (are zstd and gzip "
                "installed?); comparison skipped\n");
  } else {
    // With 9 runs of each command, the median is the fifth fastest.
    const int rounds = 9;
    // Each round starts one command later, so over nine rounds every tool runs in each position
    // three times.
    const auto unpack =
        medianTimes(rounds, {{KIFTOOL, "unpack", kif, (dir / "out.kif").string()},
                             {"zstd", "-q", "-f", "-d", zst, "-o", (dir / "out.zst").string()},
                             {"gzip", "-f", "-d", "-k", gz}});
    const auto pack =
        medianTimes(rounds, {{KIFTOOL, "pack", in, (dir / "out2.kif").string()},
                             {"zstd", "-q", "-f", "-1", in, "-o", (dir / "out2.zst").string()}});
    // medianTimes returns an empty vector when any run fails, so the sizes tell success from
    // failure.
    if (unpack.size() == 3 && pack.size() == 2) {
      std::printf("\nWhole processes, 64 MiB of game data, medians of %d runs taken in turn "
                  "(kiftool's saves include their fsync; the others do not sync):\n",
                  rounds);
      // The ratios are kiftool over zstd and kiftool over gzip. Values below 1 mean kiftool was
      // faster.
      const auto line = [](const char* what, double a, double b, double c) {
        std::printf("  %-13s kiftool %7.1f ms, zstd -d %7.1f ms, gzip -d %7.1f ms; "
                    "kiftool/zstd %.2f (goal <= 1.67), kiftool/gzip %.2f (goal <= 0.5)\n",
                    what, a * 1e3, b * 1e3, c * 1e3, a / b, a / c);
      };
      line("unpack wall:", unpack[0].wall, unpack[1].wall, unpack[2].wall);
      line("unpack cpu:", unpack[0].cpu, unpack[1].cpu, unpack[2].cpu);
      // The thread count printed is the one packThreads derives for 64 MiB, not one reported by
      // kiftool.
      std::printf("  pack wall:    kiftool %7.1f ms on %u threads, zstd -1 %7.1f ms; kiftool/zstd "
                  "%.2f (goal <= 1.0)\n",
                  pack[0].wall * 1e3, packThreads(kDataSize), pack[1].wall * 1e3,
                  pack[0].wall / pack[1].wall);
      std::printf("  pack cpu:     kiftool %7.1f ms (all threads), zstd -1 %7.1f ms; kiftool/zstd "
                  "%.2f\n",
                  pack[0].cpu * 1e3, pack[1].cpu * 1e3, pack[0].cpu / pack[1].cpu);
    } else {
      std::printf("whole processes: a run failed; comparison skipped\n");
    }
  }
  // The error_code overload reports a failed removal through ec instead of throwing.
  std::error_code ec;
  fs::remove_all(dir, ec); // made above by this run
#endif
}

} // namespace

// DenseRange(0, 2) runs the game, zeros and random sets. Real time is used because the packer's
// workers make main-thread processor time meaningless.
BENCHMARK(BM_KifUnpack)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->UseRealTime();
BENCHMARK(BM_ZlibInflate)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->UseRealTime();
BENCHMARK(BM_ZstdDecompress)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->UseRealTime();
BENCHMARK(BM_KifPack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
// The product gives all three kinds at 64 MiB on one worker. The two Args add 6 MiB of game data
// on one worker and on the default worker count.
BENCHMARK(BM_KifPackPlaced)
    ->ArgsProduct({{0, 1, 2}, {64}, {1}})
    ->Args({0, 6, 1})
    ->Args({0, 6, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->UseRealTime();
BENCHMARK(BM_ZstdCompress1)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->UseRealTime();
// A fixed two iterations, since each one unpacks, parses, rebuilds and packs a 256 MiB document.
BENCHMARK(BM_DocumentLoadSave)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

int main(int argc, char** argv) {
  // --processes: only the whole-process comparison.
  const bool onlyProcesses = argc > 1 && std::string(argv[1]) == "--processes";
  if (!onlyProcesses) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  // Runs in both modes. It prints nothing unless KIFTOOL was defined at build time.
  printProcessComparison();
  return 0;
}
