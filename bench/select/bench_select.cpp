// bench_select.cpp: one whole editor frame (frame task, object pass, draw pass with a
// face pick on the selected object, overlays and ordering table) over 100 objects of
// 10,000 quads each, into a device that discards, beside the bare projection and
// clipping of the same 1,000,000 faces (projectVertices + drawPolyIndexed per object,
// as bench_render measures it).
//
// Read EditorFrame / BareProjectAndClip: the cost of selection and the editor's
// drawing on top of the pipeline; EditorFrameNothingSelected / BareProjectAndClip:
// the drawing alone. Both draw the same world-space faces with the same
// camera, projection and clip window.
#include <benchmark/benchmark.h>

#include <vector>

#include "facetor_model/geom_table.h"
#include "render/device.h"
#include "render/frame.h"
#include "render/primitives.h"
#include "select/camera.h"
#include "select/editor_session.h"
#include "select/input.h"
#include "select/select_state.h"

using namespace facetor;

namespace {
constexpr int kObjectsPerSide = 10; // 100 objects
constexpr int kCells = 100;         // 100 x 100 quads per object
constexpr int kSide = kCells + 1;
constexpr float kSpacing = 0.1f; // an object is 10 units wide
constexpr float kObjectPitch = 10.5f;

// Fills the table with the grid objects (object space grids, positions in a 10 x 10
// layout around the origin).
void buildScene() {
  for (int oz = 0; oz < kObjectsPerSide; ++oz)
    for (int ox = 0; ox < kObjectsPerSide; ++ox) {
      const std::int16_t i = findAvailableGeomObj();
      GEOMOBJ& o = geomTool().geomObj[static_cast<std::size_t>(i)];
      allocGeomObjArrays(o, 16384, 16384);
      o.red = 96;
      o.green = 160;
      o.blue = 224;
      o.x = (static_cast<float>(ox) - (kObjectsPerSide - 1) / 2.0f) * kObjectPitch;
      o.z = (static_cast<float>(oz) - (kObjectsPerSide - 1) / 2.0f) * kObjectPitch;
      for (int z = 0; z < kSide; ++z)
        for (int x = 0; x < kSide; ++x)
          o.vertexBuffer[static_cast<std::size_t>(o.numVertex++)] =
              point_4{(static_cast<float>(x) - kCells / 2.0f) * kSpacing, 0.0f,
                      (static_cast<float>(z) - kCells / 2.0f) * kSpacing};
      for (int z = 0; z < kCells; ++z)
        for (int x = 0; x < kCells; ++x) {
          const int v = z * kSide + x;
          GEOMFACE f;
          f.numVert = 4;
          f.links[0] = v;
          f.links[1] = v + 1;
          f.links[2] = v + kSide + 1;
          f.links[3] = v + kSide;
          o.faceBuffer[static_cast<std::size_t>(o.numFaces++)] = f;
        }
    }
}

// Camera above the scene looking down and forward, every object within the far clip.
void placeCamera() {
  select::GEOM_CAMERA& c = select::selectState().testCamera;
  c.x = 0;
  c.y = 70;
  c.z = -40;
  render::matrix_4x4 pitch;
  pitch.ConcatenateXRotation2(1024 - 170); // looking down by about 60 degrees
  c.matrix = pitch;
  select::applyCameraView();
}

struct Scene {
  render::NullDevice device{640, 480};
  select::EditorSession session{device};
  Scene() {
    geomTool().gDoVertexSnap = true; // the default: the vertex pass visits every object
    buildScene();
    placeCamera();
    session.runFrame();
    // The newest object is selected at quad level; every frame clicks on it.
    geomTool().gSelectedObject = geomTool().lastGeomObjUsed;
    session.setLevel(kLevelQuad);
    session.mouseMove(320, 300);
    session.runFrame();
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void EditorFrame(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    s.session.leftDown();
    s.session.leftUp();
    s.session.runFrame();
  }
  int drawn = 0;
  for (std::int16_t i : geomObjWalk())
    drawn += geomTool().geomObj[static_cast<std::size_t>(i)].scrExt.zOK;
  state.counters["objects in view"] = drawn;
}

// The same frame with nothing selected: no pick, no handles, every object drawn as
// lines, so what is left is the drawing of the world alone.
void EditorFrameNothingSelected(benchmark::State& state) {
  Scene& s = scene();
  const std::int16_t selected = geomTool().gSelectedObject;
  geomTool().gSelectedObject = -1;
  for (auto _ : state) s.session.runFrame();
  geomTool().gSelectedObject = selected;
}

void BareProjectAndClip(benchmark::State& state) {
  Scene& s = scene();
  // The same faces in world space, projected with the view the editor frame used.
  struct Mesh {
    std::vector<render::point_4> world;
    std::vector<int> indices;
  };
  std::vector<Mesh> meshes;
  for (std::int16_t i : geomObjWalk()) {
    const GEOMOBJ& o = geomTool().geomObj[static_cast<std::size_t>(i)];
    Mesh m;
    for (int v = 0; v < o.numVertex; ++v) {
      const point_4& p = o.vertexBuffer[static_cast<std::size_t>(v)];
      m.world.emplace_back(p.aElements[0] + o.x, p.aElements[1] + o.y, p.aElements[2] + o.z);
    }
    for (int f = 0; f < o.numFaces; ++f)
      for (int k = 0; k < 4; ++k)
        m.indices.push_back(o.faceBuffer[static_cast<std::size_t>(f)].links[k]);
    meshes.push_back(std::move(m));
  }
  const render::view_transform view = render::frame().softwareView;
  std::vector<render::ProjectedVertex> projected(kSide * kSide);
  int drawn = 0;
  for (auto _ : state) {
    for (const Mesh& m : meshes) {
      render::projectVertices(m.world, view, projected);
      for (std::size_t f = 0; f < m.indices.size(); f += 4)
        drawn += render::drawPolyIndexed(m.world.data(), projected.data(), &m.indices[f], 4, 128,
                                         128, 128, s.device, 320, 240, 0)
                     .success;
    }
    benchmark::DoNotOptimize(drawn);
  }
  state.counters["drawn/frame"] =
      static_cast<double>(drawn) / static_cast<double>(state.iterations());
}
} // namespace

BENCHMARK(BareProjectAndClip)->Unit(benchmark::kMillisecond);
BENCHMARK(EditorFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(EditorFrameNothingSelected)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
