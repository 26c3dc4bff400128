// kif_anim_bench: the animation export of 200 nodes x 500 frames (key frames sampled
// for every node and frame, written into the hierarchy's sequences, packed save)
// beside Assimp importing the same glTF file, in the same run. The exporter works on
// the scene already read (as inside the modelling host); its figure includes loading
// the target KIF and saving it. Assimp's import runs on the calling thread; the export
// makes its key frames, and its packed save packs a file of more than 4 MiB, on the
// hardware threads (printed). Wall time is reported, and the ratio of medians is
// printed at the end.
//
// Measured on the 2-core build machine under load (other builds and benchmarks running;
// runs of 7, several runs, this program beside the one before the work below): export
// 16.8-22 ms (was 23.9-31 ms), Assimp's import 3.4-3.9 ms: 4.0-6.3x (was 6.6-8.9x). Where
// the export's time goes now: the 100,000 key frames ~2.5 ms (each node's frames sampled
// in one pass over its keys, nodes shared among the threads, frames carved from pooled
// storage); the save ~10.5 ms: preparing, sizing and serialising the chunks ~2.1 ms and
// ~1.8 ms of first touches of the new 5.6 MB image, packing ~4.9 ms, the write and the
// fsync; deleting the tree ~1.1 ms; the export's set-up ~1 ms. The goal of at most 1.0x
// is out of reach by the format and data safety alone: the save's floor (printed last:
// the same 5.6 MB image packed, written and synced) takes 7.7-9.7 ms, 2.0-2.7x the
// import, since every key frame is 56 bytes in the file and a safe save packs the
// image, writes it and waits for the disk. Of the written file, packing alone takes
// 4.7-5.0 ms (1.3-1.5x the import), its plain image 2.4-2.8 ms, deleting its tree
// 1.2-1.4 ms.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "kif/document.h"
#include "kif/packer.h"
#include "kif_exp/settings.h"
#include "kif_exp/shape_export.h"
#include "maxhost/scene.h"
#include "platform/interaction.h"
#include "platform/parallel.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kNodes = 200; // nucleus and 199 animated nodes in chains of ten
constexpr int kFrames = 500;

struct Fixture {
  std::filesystem::path dir, scene, base, target;
  std::unique_ptr<maxhost::Scene> host;

  Fixture() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kif_anim_bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    ::setenv("DSK_REGISTRY", (dir / "registry").c_str(), 1);
    kif_exp::exporterState().logPath = dir / "LOGFILE.TXT";
    kif_exp::exporterState().iniPath = dir / "KorTools.INI";
    writeScene();
    std::string error;
    host = maxhost::openScene(scene, {}, &error);
    if (!host) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    kif_exp::ensureExporterSetUp();
    kif_exp::exporterState().paths.sequences = dir / "Sequences.txt";
    std::ofstream(dir / "Sequences.txt") << "Walk 1\n\tForward 0\n\tEnd -1\nEnd -1\n";
    base = dir / "base.kif";
    target = dir / "anim.kif";
    run(base, placedAndHierarchy(1));
    run(base, placedAndHierarchy(2));
  }

  static kif_exp::ScriptedExportUi::Script placedAndHierarchy(int mode) {
    kif_exp::ScriptedExportUi::Script s;
    s.mode = mode;
    s.texts = {"Bench"};
    return s;
  }
  kif_exp::ExportResult run(const std::filesystem::path& file,
                            kif_exp::ScriptedExportUi::Script script) {
    platform::ScriptedInteraction box;
    kif_exp::ScriptedExportUi ui{box, std::move(script)};
    kif_exp::ExportResult r = kif_exp::exportScene(file, *host, ui, true);
    if (r.status != kif_exp::ExportResult::Status::Saved) {
      std::fprintf(stderr, "export failed: %s\n", r.error.c_str());
      std::abort();
    }
    return r;
  }

  // glTF with its buffer beside it: a tall scale reference, the nucleus, and 199 nodes,
  // each with linear rotation and translation channels of kFrames keys at 30 a second.
  void writeScene() {
    std::vector<float> buf;
    std::ostringstream views, accessors, channels, samplers, nodes;
    int view = 0;
    auto addView = [&](const std::vector<float>& data) {
      const std::size_t offset = buf.size() * 4;
      buf.insert(buf.end(), data.begin(), data.end());
      views << (view ? "," : "") << R"({"buffer":0,"byteOffset":)" << offset << R"(,"byteLength":)"
            << data.size() * 4 << "}";
      return view++;
    };
    // The scale reference: one triangle 2000 tall.
    const int pos = addView({0, 0, 0, 10, 0, 0, 0, 2000, 0});
    accessors
        << R"({"bufferView":)" << pos
        << R"(,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[10,2000,0]})";
    int accessor = 1;
    std::vector<float> times(kFrames);
    for (int f = 0; f < kFrames; ++f) times[static_cast<std::size_t>(f)] = f / 30.0f;
    const int timeView = addView(times);
    accessors << R"(,{"bufferView":)" << timeView << R"(,"componentType":5126,"count":)" << kFrames
              << R"(,"type":"SCALAR","min":[0],"max":[)" << times.back() << "]}";
    const int timeAccessor = accessor++;
    nodes << R"({"name":"dravik","mesh":0},{"name":"nucleus","children":[)";
    for (int c = 0; c < (kNodes - 1) / 10 + 1; ++c) nodes << (c ? "," : "") << 2 + 10 * c;
    nodes << "]}";
    int channel = 0;
    for (int n = 0; n < kNodes - 1; ++n) {
      const int index = 2 + n;
      nodes << R"(,{"name":"N)" << n << R"(","translation":[0,10,0])";
      if (n % 10 != 9 && n + 1 < kNodes - 1) nodes << R"(,"children":[)" << index + 1 << "]";
      nodes << "}";
      std::vector<float> rot, tr;
      for (int f = 0; f < kFrames; ++f) {
        const float a = 0.01f * static_cast<float>(f + n);
        rot.insert(rot.end(), {0, std::sin(a / 2), 0, std::cos(a / 2)});
        tr.insert(tr.end(), {0, 10, 0.01f * static_cast<float>(f)});
      }
      const int rv = addView(rot), tv = addView(tr);
      accessors << R"(,{"bufferView":)" << rv << R"(,"componentType":5126,"count":)" << kFrames
                << R"(,"type":"VEC4"},{"bufferView":)" << tv << R"(,"componentType":5126,"count":)"
                << kFrames << R"(,"type":"VEC3"})";
      for (int k = 0; k < 2; ++k) {
        samplers << (channel ? "," : "") << R"({"input":)" << timeAccessor << R"(,"output":)"
                 << accessor + k << R"(,"interpolation":"LINEAR"})";
        channels << (channel ? "," : "") << R"({"sampler":)" << channel << R"(,"target":{"node":)"
                 << index << R"(,"path":")" << (k ? "translation" : "rotation") << "\"}}";
        ++channel;
      }
      accessor += 2;
    }
    std::ofstream(dir / "anim.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(buf.data()),
               static_cast<std::streamsize>(buf.size() * 4));
    scene = dir / "anim.gltf";
    std::ofstream(scene) << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],)"
                         << R"("nodes":[)" << nodes.str() << R"(],"meshes":[{"primitives":[{)"
                         << R"("attributes":{"POSITION":0}}]}],"accessors":[)" << accessors.str()
                         << R"(],"bufferViews":[)" << views.str()
                         << R"(],"buffers":[{"uri":"anim.bin","byteLength":)" << buf.size() * 4
                         << R"(}],"animations":[{"channels":[)" << channels.str()
                         << R"(],"samplers":[)" << samplers.str() << "]}]}";
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::vector<double> g_import, g_export;

void BM_AssimpImport(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    Assimp::Importer importer;
    const aiScene* s = importer.ReadFile(f.scene.string(), aiProcess_ValidateDataStructure);
    benchmark::DoNotOptimize(s);
    if (!s || !s->mNumAnimations) state.SkipWithError("import failed");
    g_import.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

void BM_AnimationExport(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(f.base, f.target, std::filesystem::copy_options::overwrite_existing);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    kif_exp::ScriptedExportUi::Script s;
    s.mode = 3;
    s.startFrame = 0;
    s.endFrame = kFrames - 1;
    const kif_exp::ExportResult r = f.run(f.target, s);
    benchmark::DoNotOptimize(r);
    g_export.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["keyframes"] = static_cast<double>(kNodes) * kFrames;
}

BENCHMARK(BM_AssimpImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);
BENCHMARK(BM_AnimationExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Where the export's time goes that is not key frames: the file it wrote loaded again,
// its plain image built (tree walk and serialisation), that image packed alone, and
// the tree deleted; medians of 7 (packing as the save packs: on the hardware threads).
// Then the part of the save that no work on chunks can shorten, since the format fixes
// the image (56 bytes a key frame) and a safe save must pack it, write it and wait for
// the disk: the same image packed with each block written at its place in a new file,
// then fsync.
void printSaveSteps() {
  Fixture& f = fixture();
  std::vector<double> load, image, pack, floor, destroy;
  std::size_t plainBytes = 0, packedBytes = 0;
  for (int i = 0; i < 7; ++i) {
    auto t = std::chrono::steady_clock::now();
    auto lap = [&t](std::vector<double>& into) {
      const auto now = std::chrono::steady_clock::now();
      into.push_back(std::chrono::duration<double>(now - t).count());
      t = now;
    };
    auto doc = std::make_unique<kif::KifDocument>(f.target);
    lap(load);
    const std::vector<std::uint8_t> plain = doc->buildPlainImage();
    lap(image);
    std::size_t packedSize = 0;
    kif::KifPacker::packPlaced(
        plain,
        [&packedSize](std::uint64_t offset, std::span<const std::uint8_t> block) {
          packedSize = std::max(packedSize, static_cast<std::size_t>(offset) + block.size());
          return true;
        },
        platform::hardwareThreads());
    lap(pack);
    const std::filesystem::path sink = f.dir / "floor.kif";
    const int fd = ::open(sink.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    const bool packed = kif::KifPacker::packPlaced(
        plain,
        [fd](std::uint64_t offset, std::span<const std::uint8_t> block) {
          for (std::size_t done = 0; done < block.size();) {
            const ssize_t n = ::pwrite(fd, block.data() + done, block.size() - done,
                                       static_cast<off_t>(offset + done));
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
          }
          return true;
        },
        platform::hardwareThreads());
    if (!packed || ::fsync(fd) != 0) std::abort();
    ::close(fd);
    lap(floor);
    doc.reset();
    lap(destroy);
    plainBytes = plain.size();
    packedBytes = packedSize;
  }
  std::printf("the written file (%zu bytes plain, %zu packed): load %.1f ms; plain image %.1f "
              "ms; packing alone %.1f ms (%.2fx Assimp's import); tree deleted %.1f ms\n",
              plainBytes, packedBytes, median(load) * 1e3, median(image) * 1e3, median(pack) * 1e3,
              median(pack) / median(g_import), median(destroy) * 1e3);
  std::printf("the save's floor: that image packed, written and synced to disk %.1f ms (%.2fx "
              "Assimp's import)\n",
              median(floor) * 1e3, median(floor) / median(g_import));
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_import.empty() && !g_export.empty())
    std::printf("animation export %d nodes x %d frames: %.1f ms; Assimp import %.1f ms; "
                "ratio %.2f (medians of %zu, wall time; the save packs on up to %u threads)\n",
                kNodes, kFrames, median(g_export) * 1e3, median(g_import) * 1e3,
                median(g_export) / median(g_import), g_export.size(), platform::hardwareThreads());
  if (!g_import.empty()) printSaveSteps();
  return 0;
}
