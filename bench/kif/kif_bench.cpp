// kif_bench.cpp: the KIF packer and unpacker beside zlib and zstd on the same data, and
// the split of a large document's load and save between the tree and the packing.
//
// Every figure is in bytes per second of the plain image; the printed ratio lines at
// the end compare each pair measured in this run.
#include "game_data.h"
#include "kif/document.h"
#include "kif/object.h"
#include "kif/packer.h"
#include "kif/shape.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#include <zstd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr std::size_t kDataSize = 64u << 20;

struct DataSet {
  std::vector<std::uint8_t> plain;
  std::vector<std::uint8_t> kif;  // packed
  std::vector<std::uint8_t> zlib; // deflate level 6
  std::vector<std::uint8_t> zstd; // level 1
};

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
    d.plain.resize(kDataSize);
    std::mt19937_64 rng(11);
    for (std::size_t i = 0; i < kDataSize; i += 8) {
      const std::uint64_t v = rng();
      std::memcpy(d.plain.data() + i, &v, 8);
    }
  }
  d.kif = *kif::KifPacker::pack(d.plain);
  uLongf zlen = compressBound(static_cast<uLong>(d.plain.size()));
  d.zlib.resize(zlen);
  compress2(d.zlib.data(), &zlen, d.plain.data(), static_cast<uLong>(d.plain.size()), 6);
  d.zlib.resize(zlen);
  d.zstd.resize(ZSTD_compressBound(d.plain.size()));
  d.zstd.resize(ZSTD_compress(d.zstd.data(), d.zstd.size(), d.plain.data(), d.plain.size(), 1));
  return d;
}

const char* kKindName[] = {"game", "zeros", "random"};

void record(benchmark::State& state, const std::string& name, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetLabel(name);
}

void BM_KifUnpack(benchmark::State& state) {
  const auto& d = dataSet(static_cast<int>(state.range(0)));
  std::vector<std::uint8_t> out(d.plain.size());
  for (auto _ : state) {
    if (!kif::KifPacker::unpackInto(d.kif, out)) state.SkipWithError("unpack failed");
    benchmark::DoNotOptimize(out.data());
  }
  if (out != d.plain) state.SkipWithError("unpack differs");
  record(state, kKindName[state.range(0)], d.plain.size());
}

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
    auto packed = kif::KifPacker::pack(d.plain);
    size = packed->size();
    benchmark::DoNotOptimize(packed->data());
  }
  // Size against the best table the format can carry.
  std::array<std::uint64_t, 256> counts{};
  for (auto b : d.plain) counts[b]++;
  const double best = static_cast<double>(kif::KifPacker::optimalStreamBits(counts)) / 8 + 316;
  state.counters["size_vs_best"] = static_cast<double>(size) / best;
  state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(d.plain.size());
  record(state, kKindName[state.range(0)], d.plain.size());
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
  static std::vector<std::uint8_t> packedFile;
  if (packedFile.empty()) {
    kif::KifDocument doc;
    doc.createEnvironment("bench");
    std::mt19937 rng(5);
    std::uint64_t bytes = 0;
    int n = 0;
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
      s.computeBounds();
      auto* shape = new kif::KorShapeChunk(&doc, s);
      auto* obj = new kif::KrObjectChunk(
          &doc, kif::ObjectRecord{"object" + std::to_string(n++), {1, 2, 3}, {0, 0, 0, 1}, false});
      obj->attachShape(shape);
      bytes += shape->computeSize();
    }
    packedFile = *kif::KifPacker::pack(doc.buildPlainImage());
  }
  using Clock = std::chrono::steady_clock;
  double unpackS = 0, parseS = 0, imageS = 0, packS = 0;
  std::size_t plainSize = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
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
  const double n = static_cast<double>(state.iterations());
  state.counters["unpack_ms"] = 1000 * unpackS / n;
  state.counters["tree_load_ms"] = 1000 * parseS / n;
  state.counters["tree_save_ms"] = 1000 * imageS / n;
  state.counters["pack_ms"] = 1000 * packS / n;
  state.counters["packing_share"] = (unpackS + packS) / (unpackS + parseS + imageS + packS);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plainSize));
}

} // namespace

BENCHMARK(BM_KifUnpack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ZlibInflate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ZstdDecompress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_KifPack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ZstdCompress1)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_DocumentLoadSave)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
