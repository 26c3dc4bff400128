// primitives.h: the software geometry pipeline: projection of eye-space points,
// clipping against the near plane (eye z = 1) and the screen window, and the drawing
// primitives the editor uses both to draw and to pick (drawPoly, drawLine,
// drawVertex, projectVertex, linePointTest).
//
// Contract shared by every primitive: the view transform T maps world points to eye
// space (already scaled to pixels by the application's perspective matrix); with
// k = e.z / gTransC the screen position is (e.x / k + xo, e.y / k + yo); the depth
// numerator is Z = e.z gTrans33 - gTrans33 and the screen depth Z / e.z (0 at the
// near plane, towards 1 at the far plane); rhw = 1 / e.z. Float-to-integer results
// truncate toward zero and saturate to the 16-bit range. Nothing is allocated.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "render/device.h"
#include "render/maths.h"

namespace render {

inline constexpr int kWorkVertices = 2048;
// Room for any polygon the clippers can produce. A convex quadrilateral clipped
// against all five planes yields at most 9 vertices; a self-crossing (non-planar)
// one can yield more, and a clip stage that would exceed this room drops the face.
inline constexpr int kClipVertices = 16;

struct SCREEN_EXTENTS {
  std::int16_t minX, maxX, minY, maxY;
  std::int16_t sortZ;      // truncated mean screen depth
  std::int16_t zOK;        // 128 x depth numerator (drawVertex, drawPoly)
  std::int16_t ignoreData; // -1: wholly outside the view volume (drawVertex, drawLine)
};

struct DRAWPOLYRESULT {
  SCREEN_EXTENTS extents;
  std::uint8_t success;                  // the face was drawn (n other than 3, 4: not back-facing)
  std::uint8_t backFacing;               // E2 . (E1 x E0) < 0 in eye space
  std::int16_t outputVertCnt;            // vertices in outputVert (0 when rejected)
  D3DTLVERTEX outputVert[kClipVertices]; // the clipped outline, screen space
};

struct XYZRESULT {
  float x, y, z;
};

// Eye-space position of a vertex, carried beside its screen vertex for the near plane.
struct Eye3 {
  float x, y, z;
};

// One projected point: what the work arrays hold per vertex.
struct ProjectedVertex {
  float ex, ey, ez; // eye space
  float sx, sy;     // screen position before the offset
  float Z;          // depth numerator
};

// Process-wide pipeline state: projection constants (set by SetProjectionMatrixGlobals),
// clip window (set by setClipWindow), the offsets of the call in progress, shading.
struct PipelineGlobals {
  float gTransS = 0, gTransC = 1, gTransQ = 0, gTrans33 = 1, gTrans34 = 0, nearClipConst = 1;
  float gClipMinX = 0, gClipMinY = 0, gClipMaxX = 639.999999f, gClipMaxY = 479.999999f;
  float gRangeX = 640, gRangeY = 480;
  float gXoffset = 0, gYoffset = 0;
  float gFarClipPlane = 125.0f;
  bool gEnablePolyShading = true;
  vector_4 LightSourceDirection1{0, 0, -1};
  // Work arrays of the call in progress (eye x, y, z, unshifted screen x, y, Z).
  std::array<ProjectedVertex, kWorkVertices> aWorkVertices{};
};
PipelineGlobals& pipeline();
void resetPipeline();
// The clip window of a render target: [0, w - 1e-6] x [0, h - 1e-6], ranges w, h.
void setClipWindow(int width, int height);

// Projects p with T (no offset). Inline: it runs once per vertex of every frame.
inline ProjectedVertex projectPoint(const matrix_4x4& T, const quadruple& p) {
  const PipelineGlobals& g = pipeline();
  const vector_4 e = T * p;
  ProjectedVertex v;
  v.ex = e.aElements[0];
  v.ey = e.aElements[1];
  v.ez = e.aElements[2];
  const float invK = g.gTransC / v.ez;
  v.sx = v.ex * invK;
  v.sy = v.ey * invK;
  v.Z = v.ez * g.gTrans33 - g.gTrans33;
  return v;
}

// Truncates toward zero into the 16-bit range (NaN gives 0).
inline std::int16_t truncToShort(float v) {
  if (!(v == v)) return 0;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(v);
}

XYZRESULT projectVertex(const point_4& p, RenderDevice& device, float xo, float yo,
                        const view_transform& T);
SCREEN_EXTENTS drawVertex(const point_4& p, int r, int g, int b, RenderDevice& device, float xo,
                          float yo, const view_transform& T);
SCREEN_EXTENTS drawLine(const point_4& p0, const point_4& p1, int r, int g, int b,
                        RenderDevice& device, float xo, float yo, const view_transform& T);
// flags bit 0: flat colour (no shading). Vertex counts other than 3 and 4 are
// projected for their extents only (at most kWorkVertices are looked at).
DRAWPOLYRESULT drawPoly(const point_4* vertices, int n, int r, int g, int b, RenderDevice& device,
                        float xo, float yo, const view_transform& T, std::uint16_t flags);
// Squared screen distance from (mx, my) to the clipped projected edge; 9999.9 when
// nothing of the edge is in view.
float linePointTest(const point_4& p0, const point_4& p1, RenderDevice& device, float xo, float yo,
                    const view_transform& T, std::int16_t mx, std::int16_t my);

// Shared-vertex form of drawPoly for drawing a whole object: project every vertex
// once (projectVertices), then draw each face by vertex indices. The results are
// identical to drawPoly on the same vertices. `world` and `projected` must stay
// valid for the draw calls; indices must be valid for both (checked by the caller).
void projectVertices(std::span<const point_4> world, const view_transform& T,
                     std::span<ProjectedVertex> out);
DRAWPOLYRESULT drawPolyIndexed(const point_4* world, const ProjectedVertex* projected,
                               const int* indices, int n, int r, int g, int b, RenderDevice& device,
                               float xo, float yo, std::uint16_t flags);

// Outcodes: which side of each clip plane a projected vertex lies on. A face with a
// screen bit set in every corner lies wholly beyond that edge; a face whose corners
// have no bit at all needs no clipping.
inline constexpr std::uint8_t kOutLeft = 1, kOutRight = 2, kOutTop = 4, kOutBottom = 8;
inline constexpr std::uint8_t kOutNear = 16;   // eye z < 1 (or not a number)
inline constexpr std::uint8_t kOutFar = 32;    // screen z >= 1
inline constexpr std::uint8_t kOutBehind = 64; // screen z < 0
inline constexpr std::uint8_t kOutScreen = kOutLeft | kOutRight | kOutTop | kOutBottom;
inline constexpr std::uint8_t kOutClip = kOutScreen | kOutNear; // the planes a face is clipped to

// One vertex of an object projected for drawing at a given screen offset: what
// drawPoly computes per corner, computed once per vertex instead of once per face.
struct ScreenVertex {
  float sx, sy;     // screen position, offset applied
  float sz, rhw;    // screen depth Z / e.z and reciprocal w 1 / e.z
  float ex, ey, ez; // eye space
  float Z;          // depth numerator
};

// The vertices of one object projected once per frame (structure of arrays: the
// outcodes apart, so the face loop's rejection tests touch one byte per corner).
// Storage grows with the largest object seen and is reused; nothing is allocated
// while the vertex count does not grow.
class ScreenProjection {
public:
  // Projects world[i] with T at the screen offset (xo, yo) into vertex i.
  void project(std::span<const point_4> world, const view_transform& T, float xo, float yo);

  std::size_t size() const { return m_size; }
  const ScreenVertex* vertices() const { return m_vertices.data(); }
  const std::uint8_t* outcodes() const { return m_outcodes.data(); }
  float xOffset() const { return m_xo; }
  float yOffset() const { return m_yo; }

private:
  std::vector<ScreenVertex> m_vertices;
  std::vector<std::uint8_t> m_outcodes;
  std::size_t m_size = 0;
  float m_xo = 0, m_yo = 0;
};

// drawPoly on the vertices world[indices[0..n)] projected by `screen` (with the
// view transform and offsets given to its project call): identical results and
// draw calls. Indices must be below screen.size() (checked by the caller).
DRAWPOLYRESULT drawPolyIndexed(const point_4* world, const ScreenProjection& screen,
                               const int* indices, int n, int r, int g, int b, RenderDevice& device,
                               std::uint16_t flags);

// Draws a run of faces of `corners` (3 or 4) vertices each, indices taken `corners`
// at a time, when no picking result is wanted: the device receives exactly the
// fans that drawPolyIndexed would hand it face by face, in the same order, through
// drawTriangleFans (setTexture(0) before each batch).
void drawPolysIndexed(const point_4* world, const ScreenProjection& screen,
                      std::span<const int> indices, int corners, int r, int g, int b,
                      RenderDevice& device, std::uint16_t flags);

// An object's faces of one corner count (3 or 4) folded into runs: face k of a run
// has the corners first[0] + k, ..., first[corners - 1] + k. A grid patch (ground,
// a subdivided wall) is one run per row, so a frame reads a few bytes per row where
// a plain index list costs 4 bytes per corner. A run is 20 bytes, so a mesh whose
// faces do not line up is better drawn from its index list. Built when the faces
// change, not per frame; the faces keep their order.
class FaceRuns {
public:
  struct Run {
    std::int32_t first[4]; // corners of the run's first face (first[3] unused for 3)
    std::int32_t count;    // faces in the run, at least 1
  };
  FaceRuns() = default;
  // Folds indices (taken `corners` at a time; a trailing partial face is ignored).
  // Corner counts other than 3 and 4 give no runs.
  FaceRuns(std::span<const int> indices, int corners) { build(indices, corners); }
  void build(std::span<const int> indices, int corners);

  int corners() const { return m_corners; }
  std::size_t faces() const { return m_faces; }
  std::span<const Run> runs() const { return m_runs; }

private:
  std::vector<Run> m_runs;
  std::size_t m_faces = 0;
  int m_corners = 0;
};

// The vertices of one object projected for a batched draw that returns no picking
// results. project() computes every vertex's outcode (a byte per vertex) and keeps
// nothing else; the draw computes the screen vertex of a vertex only when a face
// that survives rejection uses it (with its array neighbours, four at a time;
// bit-identical to ScreenProjection's), so a frame
// where most faces are off screen or behind the viewer writes almost nothing per
// vertex. `world` must stay valid and unchanged, and the projection constants and
// clip window unchanged, until the draws that use this projection are done.
class LazyScreenProjection {
public:
  void project(std::span<const point_4> world, const view_transform& T, float xo, float yo);

  std::size_t size() const { return m_size; }
  // Outcodes of every vertex (bit 7 is the projection's own: vertex filled).
  const std::uint8_t* outcodes() const { return m_outcodes.data(); }
  float xOffset() const { return m_xo; }
  float yOffset() const { return m_yo; }
  // The screen vertex i, computed on first use. i must be below size().
  const ScreenVertex& vertex(std::size_t i) {
    if (!(m_outcodes[i] & kFilled)) fill(i);
    return m_vertices[i];
  }
  // The screen vertex i when its outcode has kFilled.
  const ScreenVertex& filled(std::size_t i) const { return m_vertices[i]; }
  const point_4* world() const { return m_world; }

  static constexpr std::uint8_t kFilled = 0x80;

private:
  void fill(std::size_t i);
  // Left uninitialised: only the vertices a drawn face uses are ever written.
  std::unique_ptr<ScreenVertex[]> m_vertices;
  std::size_t m_capacity = 0;
  std::vector<std::uint8_t> m_outcodes;
  matrix_4x4 m_T{DoNotInitialize{}};
  const point_4* m_world = nullptr;
  std::size_t m_size = 0;
  float m_xo = 0, m_yo = 0;
};

// drawPolysIndexed on a lazy projection (its world vertices), by index list or by
// runs: exactly the same fans in the same order. Indices must be below screen.size()
// (checked by the caller); a run that reaches beyond it is skipped whole.
void drawPolysIndexed(LazyScreenProjection& screen, std::span<const int> indices, int corners,
                      int r, int g, int b, RenderDevice& device, std::uint16_t flags);
void drawPolysIndexed(LazyScreenProjection& screen, const FaceRuns& faces, int r, int g, int b,
                      RenderDevice& device, std::uint16_t flags);
// The same over an eagerly projected object, by runs.
void drawPolysIndexed(const point_4* world, const ScreenProjection& screen, const FaceRuns& faces,
                      int r, int g, int b, RenderDevice& device, std::uint16_t flags);

// Clippers. Each emits 0-2 vertices into out (which must have room for 2) and returns
// how many: the first vertex when it is inside, and the crossing when the edge
// crosses the plane.
int clipZminEdge(const D3DTLVERTEX& a, const D3DTLVERTEX& b, const Eye3& ea, const Eye3& eb,
                 D3DTLVERTEX* out);
int clipTopEdge(const D3DTLVERTEX& a, const D3DTLVERTEX& b, D3DTLVERTEX* out);
int clipBottomEdge(const D3DTLVERTEX& a, const D3DTLVERTEX& b, D3DTLVERTEX* out);
int clipLeftEdge(const D3DTLVERTEX& a, const D3DTLVERTEX& b, D3DTLVERTEX* out);
int clipRightEdge(const D3DTLVERTEX& a, const D3DTLVERTEX& b, D3DTLVERTEX* out);

// Clip a triangle / quadrilateral through the near plane, then the top, bottom, left
// and right edges. The result is appended to out at `count` (count grows by it);
// `capacity` is the size of out. Returns the clipped vertex count, or 0 when fewer
// than three vertices survive or the result does not fit.
int clip_tri_zmin(const D3DTLVERTEX* v, const Eye3* e, D3DTLVERTEX* out, int& count, int capacity);
int clip_quad_zmin(const D3DTLVERTEX* v, const Eye3* e, D3DTLVERTEX* out, int& count, int capacity);
// Line forms: clip two vertices in place (out receives 2); return 2 or 0.
int clip_line_zmin(const D3DTLVERTEX* v, const Eye3* e, D3DTLVERTEX* out);
int clip_line_top(D3DTLVERTEX* v);
int clip_line_bottom(D3DTLVERTEX* v);
int clip_line_left(D3DTLVERTEX* v);
int clip_line_right(D3DTLVERTEX* v);

// Vertex colour of r, g, b (0-255 each, clamped): (r << 16) | (g << 8) | b.
inline std::uint32_t packColour(int r, int g, int b) {
  auto c = [](int v) { return static_cast<std::uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  return (c(r) << 16) | (c(g) << 8) | c(b);
}

} // namespace render
