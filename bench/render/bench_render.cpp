// bench_render.cpp: projection and clipping of a 1001 x 1001 grid of quads
// (1,000,000 faces) through drawPoly into a device that discards, beside the
// reference: one streaming pass (memcpy) over the same vertex array.
//
// DrawPolyIndexed projects the 1002 x 1002 shared vertices once per frame, as the
// editor draws an object; DrawPolyPerFace is plain drawPoly (four projections per
// face). DrawPolyProjected is the per-face path with full picking results;
// DrawPolysBatch, DrawPolysLazy and DrawPolysLazyRuns draw the frame in batches
// without them (eager projection; lazy projection by index list; lazy projection
// by runs of faces). Compare each time per iteration with MemcpyVertices in the
// same run: the machine's load moves all of them together.
#include <benchmark/benchmark.h>

#include <cstring>
#include <numbers>
#include <vector>

#include "render/display.h"
#include "render/primitives.h"

using namespace render;

namespace {
constexpr int kCells = 1001, kSide = kCells + 1;

struct Grid {
  std::vector<point_4> vertices;
  std::vector<int> indices; // 4 per face
  std::vector<ProjectedVertex> projected;
  view_transform view;
  Grid() {
    vertices.reserve(kSide * kSide);
    for (int z = 0; z < kSide; ++z)
      for (int x = 0; x < kSide; ++x)
        vertices.emplace_back(static_cast<float>(x - kCells / 2) * 0.25f, 0.0f,
                              static_cast<float>(z - kCells / 2) * 0.25f);
    indices.reserve(static_cast<std::size_t>(kCells) * kCells * 4);
    for (int z = 0; z < kCells; ++z)
      for (int x = 0; x < kCells; ++x) {
        const int i = z * kSide + x;
        indices.insert(indices.end(), {i, i + 1, i + kSide + 1, i + kSide});
      }
    projected.resize(vertices.size());
    setClipWindow(640, 480);
    D3DMATRIX m;
    SetProjectionMatrixGlobals(m, std::numbers::pi_v<float> / 2, 1.0f, 1.0f, 125.0f);
    // Looking down at the grid from above its centre: most of it on screen.
    vector_4 dir{0, -1, 0.35f};
    dir.Normalize();
    const view_transform cam(point_4{0, 140, -40}, dir, vector_4{0, 0, 1});
    matrix_4x4 persp;
    persp.aElements = {240, 0, 0, 0, 0, 240, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    view.from_matrix(persp * cam);
  }
};

// Discards like NullDevice, counting the fans of batched draws.
class CountingDevice final : public RenderDevice {
public:
  int width() const override { return 640; }
  int height() const override { return 480; }
  void clear(int, int, int, int, std::uint32_t, float) override {}
  TextureHandle createTexture(const Image&) override { return 0; }
  bool updateTexture(TextureHandle, const Image&) override { return true; }
  void releaseTexture(TextureHandle) override {}
  bool textureValid(TextureHandle) const override { return false; }
  void setTexture(TextureHandle) override {}
  void setBlend(BlendMode) override {}
  void setDepth(bool, bool) override {}
  void setColorKey(bool) override {}
  void drawTriangleFan(std::span<const D3DTLVERTEX>) override { ++fans; }
  void drawLineList(std::span<const D3DTLVERTEX>) override {}
  void drawPointList(std::span<const D3DTLVERTEX>) override {}
  void drawTriangleFans(std::span<const D3DTLVERTEX>,
                        std::span<const std::uint16_t> counts) override {
    fans += static_cast<std::int64_t>(counts.size());
  }
  std::int64_t fans = 0;
};

Grid& grid() {
  static Grid g;
  return g;
}

void MemcpyVertices(benchmark::State& state) {
  Grid& g = grid();
  std::vector<point_4> copy(g.vertices.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), g.vertices.data(), g.vertices.size() * sizeof(point_4));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(g.vertices.size() * sizeof(point_4)));
}

void DrawPolyIndexed(benchmark::State& state) {
  Grid& g = grid();
  NullDevice dev;
  int drawn = 0;
  for (auto _ : state) {
    projectVertices(g.vertices, g.view, g.projected);
    for (std::size_t f = 0; f < g.indices.size(); f += 4) {
      const DRAWPOLYRESULT r = drawPolyIndexed(g.vertices.data(), g.projected.data(), &g.indices[f],
                                               4, 128, 128, 128, dev, 320, 240, 0);
      drawn += r.success;
    }
    benchmark::DoNotOptimize(drawn);
  }
  state.counters["drawn/frame"] =
      static_cast<double>(drawn) / static_cast<double>(state.iterations());
}

// The object path: vertices projected once per frame at the screen offset (outcodes
// included), each face drawn with its full picking result.
void DrawPolyProjected(benchmark::State& state) {
  Grid& g = grid();
  NullDevice dev;
  ScreenProjection screen;
  int drawn = 0;
  for (auto _ : state) {
    screen.project(g.vertices, g.view, 320, 240);
    for (std::size_t f = 0; f < g.indices.size(); f += 4) {
      const DRAWPOLYRESULT r =
          drawPolyIndexed(g.vertices.data(), screen, &g.indices[f], 4, 128, 128, 128, dev, 0);
      drawn += r.success;
    }
    benchmark::DoNotOptimize(drawn);
  }
  state.counters["drawn/frame"] =
      static_cast<double>(drawn) / static_cast<double>(state.iterations());
}

// The same frame drawn in one batch, without picking results.
void DrawPolysBatch(benchmark::State& state) {
  Grid& g = grid();
  CountingDevice dev;
  ScreenProjection screen;
  for (auto _ : state) {
    screen.project(g.vertices, g.view, 320, 240);
    drawPolysIndexed(g.vertices.data(), screen, g.indices, 4, 128, 128, 128, dev, 0);
    benchmark::DoNotOptimize(dev.fans);
  }
  state.counters["drawn/frame"] =
      static_cast<double>(dev.fans) / static_cast<double>(state.iterations());
}

// The batch on a lazy projection: outcodes for every vertex, the screen vertex only
// for the vertices a surviving face uses, faces read from the index list.
void DrawPolysLazy(benchmark::State& state) {
  Grid& g = grid();
  CountingDevice dev;
  LazyScreenProjection screen;
  for (auto _ : state) {
    screen.project(g.vertices, g.view, 320, 240);
    drawPolysIndexed(screen, g.indices, 4, 128, 128, 128, dev, 0);
    benchmark::DoNotOptimize(dev.fans);
  }
  state.counters["drawn/frame"] =
      static_cast<double>(dev.fans) / static_cast<double>(state.iterations());
}

// The same with the faces folded into runs (built once, as when the object's faces
// change): one run per row of the grid instead of 16 bytes of indices per face.
void DrawPolysLazyRuns(benchmark::State& state) {
  Grid& g = grid();
  CountingDevice dev;
  LazyScreenProjection screen;
  const FaceRuns runs(g.indices, 4);
  for (auto _ : state) {
    screen.project(g.vertices, g.view, 320, 240);
    drawPolysIndexed(screen, runs, 128, 128, 128, dev, 0);
    benchmark::DoNotOptimize(dev.fans);
  }
  state.counters["drawn/frame"] =
      static_cast<double>(dev.fans) / static_cast<double>(state.iterations());
  state.counters["runs"] = static_cast<double>(runs.runs().size());
}

void DrawPolyPerFace(benchmark::State& state) {
  Grid& g = grid();
  NullDevice dev;
  int drawn = 0;
  for (auto _ : state) {
    for (std::size_t f = 0; f < g.indices.size(); f += 4) {
      const point_4 q[4] = {g.vertices[static_cast<std::size_t>(g.indices[f])],
                            g.vertices[static_cast<std::size_t>(g.indices[f + 1])],
                            g.vertices[static_cast<std::size_t>(g.indices[f + 2])],
                            g.vertices[static_cast<std::size_t>(g.indices[f + 3])]};
      drawn += drawPoly(q, 4, 128, 128, 128, dev, 320, 240, g.view, 0).success;
    }
    benchmark::DoNotOptimize(drawn);
  }
}
} // namespace

BENCHMARK(MemcpyVertices)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawPolyIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawPolyProjected)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawPolysBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawPolysLazy)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawPolysLazyRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawPolyPerFace)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
