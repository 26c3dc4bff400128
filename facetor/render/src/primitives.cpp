// primitives.cpp: drawPoly, drawLine, drawVertex, projectVertex, linePointTest.
#include "render/primitives.h"

#include <algorithm>
#include <cmath>

namespace render {

PipelineGlobals& pipeline() {
  static PipelineGlobals globals;
  return globals;
}

void resetPipeline() {
  pipeline() = PipelineGlobals{};
}

void setClipWindow(int width, int height) {
  PipelineGlobals& g = pipeline();
  g.gClipMinX = 0.0f;
  g.gClipMinY = 0.0f;
  g.gClipMaxX = static_cast<float>(width) - 0.000001f;
  g.gClipMaxY = static_cast<float>(height) - 0.000001f;
  g.gRangeX = static_cast<float>(width);
  g.gRangeY = static_cast<float>(height);
}

std::int16_t truncToShort(float v) {
  if (!(v == v)) return 0;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(v);
}

namespace {

// The screen vertex of a projected point: offset position, rhw, depth.
inline D3DTLVERTEX completeVertex(const ProjectedVertex& p, float xo, float yo,
                                  std::uint32_t colour) {
  D3DTLVERTEX v;
  v.sx = p.sx + xo;
  v.sy = p.sy + yo;
  v.rhw = 1.0f / p.ez;
  v.sz = p.Z * v.rhw;
  v.color = colour;
  v.specular = 0;
  v.tu = 0.0f;
  v.tv = 0.0f;
  return v;
}

// The body of drawPoly over n projected vertices (pointers, so both the per-call
// work array and a shared per-object array serve).
DRAWPOLYRESULT drawPolyCore(const quadruple* const* world, const ProjectedVertex* const* pv, int n,
                            int r, int g, int b, RenderDevice& device, float xo, float yo,
                            std::uint16_t flags) {
  PipelineGlobals& gl = pipeline();
  gl.gXoffset = xo;
  gl.gYoffset = yo;
  DRAWPOLYRESULT res;
  res.extents = SCREEN_EXTENTS{0, 0, 0, 0, 0, 0, 0};
  res.success = 0;
  res.backFacing = 0;
  res.outputVertCnt = 0;
  if (n < 3) return res; // no face: nothing to shade, test or draw

  res.extents.zOK = truncToShort(128.0f * (pv[0]->Z + pv[1]->Z + pv[2]->Z) / 3.0f);

  if (gl.gEnablePolyShading && !(flags & 1)) {
    const quadruple& p0 = *world[0];
    const quadruple& p1 = *world[1];
    const quadruple& q = *world[n == 4 ? 3 : 2];
    const vector_4 e1{p1.aElements[0] - p0.aElements[0], p1.aElements[1] - p0.aElements[1],
                      p1.aElements[2] - p0.aElements[2]};
    const vector_4 e2{q.aElements[0] - p0.aElements[0], q.aElements[1] - p0.aElements[1],
                      q.aElements[2] - p0.aElements[2]};
    vector_4 normal = cross(e1, e2);
    normal.Normalize();
    float intensity = dot3(normal, gl.LightSourceDirection1);
    intensity = std::clamp(intensity, 0.25f, 1.0f);
    if (!(intensity == intensity)) intensity = 0.25f;
    r = static_cast<int>(static_cast<float>(r) * intensity);
    g = static_cast<int>(static_cast<float>(g) * intensity);
    b = static_cast<int>(static_cast<float>(b) * intensity);
  }
  const std::uint32_t colour = packColour(r, g, b);

  const int work = std::min(n, kWorkVertices);
  int left = 0, right = 0, top = 0, bottom = 0;
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < work; ++i) {
    const float x = pv[i]->sx + xo, y = pv[i]->sy + yo;
    left += x < gl.gClipMinX;
    right += x > gl.gClipMaxX;
    top += y < gl.gClipMinY;
    bottom += y > gl.gClipMaxY;
    if (i == 0) {
      minX = maxX = x;
      minY = maxY = y;
    } else {
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  }
  res.extents.minX = truncToShort(minX);
  res.extents.maxX = truncToShort(maxX);
  res.extents.minY = truncToShort(minY);
  res.extents.maxY = truncToShort(maxY);
  if (left == work || right == work || top == work || bottom == work) return res;

  {
    const ProjectedVertex &a = *pv[0], &bb = *pv[1], &c = *pv[2];
    // E2 . (E1 x E0)
    const float cx = bb.ey * a.ez - bb.ez * a.ey;
    const float cy = bb.ez * a.ex - bb.ex * a.ez;
    const float cz = bb.ex * a.ey - bb.ey * a.ex;
    res.backFacing = (c.ex * cx + c.ey * cy + c.ez * cz) < 0.0f ? 1 : 0;
  }

  if (n != 3 && n != 4) {
    res.success = res.backFacing ? 0 : 1;
    return res;
  }

  D3DTLVERTEX screen[4];
  Eye3 eye[4];
  bool allFar = true, allNear = true, allInFront = true;
  float zSum = 0.0f;
  for (int i = 0; i < n; ++i) {
    screen[i] = completeVertex(*pv[i], xo, yo, colour);
    eye[i] = Eye3{pv[i]->ex, pv[i]->ey, pv[i]->ez};
    allFar = allFar && screen[i].sz >= 1.0f;
    allNear = allNear && screen[i].sz < 0.0f;
    allInFront = allInFront && pv[i]->ez >= 1.0f;
    zSum += screen[i].sz;
  }
  res.extents.sortZ = truncToShort(zSum / static_cast<float>(n));
  if (allFar || allNear) return res;

  int count = 0;
  if (allInFront && left + right + top + bottom == 0) {
    // Wholly inside every plane: clipping would return the vertices unchanged.
    std::copy(screen, screen + n, res.outputVert);
    count = n;
  } else {
    const int clipped = n == 3 ? clip_tri_zmin(screen, eye, res.outputVert, count, kClipVertices)
                               : clip_quad_zmin(screen, eye, res.outputVert, count, kClipVertices);
    if (clipped < 3) return res;
  }
  if (!res.backFacing) {
    device.setTexture(0);
    device.drawTriangleFan({res.outputVert, static_cast<std::size_t>(count)});
    res.success = 1;
  }
  res.outputVertCnt = static_cast<std::int16_t>(count);
  return res;
}

} // namespace

void projectVertices(std::span<const point_4> world, const view_transform& T,
                     std::span<ProjectedVertex> out) {
  const std::size_t n = std::min(world.size(), out.size());
  for (std::size_t i = 0; i < n; ++i) out[i] = projectPoint(T, world[i]);
}

DRAWPOLYRESULT drawPolyIndexed(const point_4* world, const ProjectedVertex* projected,
                               const int* indices, int n, int r, int g, int b, RenderDevice& device,
                               float xo, float yo, std::uint16_t flags) {
  constexpr int kMax = 64; // faces of the shared-vertex path have at most this many corners
  const quadruple* w[kMax];
  const ProjectedVertex* p[kMax];
  const int m = std::min(n, kMax);
  for (int i = 0; i < m; ++i) {
    w[i] = &world[indices[i]];
    p[i] = &projected[indices[i]];
  }
  return drawPolyCore(w, p, m, r, g, b, device, xo, yo, flags);
}

DRAWPOLYRESULT drawPoly(const point_4* vertices, int n, int r, int g, int b, RenderDevice& device,
                        float xo, float yo, const view_transform& T, std::uint16_t flags) {
  PipelineGlobals& gl = pipeline();
  const int work = std::clamp(n, 0, kWorkVertices);
  // Pointer tables for the core; faces beyond the small table are extents-only and go
  // through the work array in chunks of pointers as well.
  static const quadruple* w[kWorkVertices];
  static const ProjectedVertex* p[kWorkVertices];
  for (int i = 0; i < work; ++i) {
    gl.aWorkVertices[static_cast<std::size_t>(i)] = projectPoint(T, vertices[i]);
    w[i] = &vertices[i];
    p[i] = &gl.aWorkVertices[static_cast<std::size_t>(i)];
  }
  return drawPolyCore(w, p, work, r, g, b, device, xo, yo, flags);
}

XYZRESULT projectVertex(const point_4& pt, RenderDevice&, float xo, float yo,
                        const view_transform& T) {
  const ProjectedVertex p = projectPoint(T, pt);
  return XYZRESULT{p.sx + xo, p.sy + yo, p.Z / p.ez};
}

SCREEN_EXTENTS drawVertex(const point_4& pt, int r, int g, int b, RenderDevice& device, float xo,
                          float yo, const view_transform& T) {
  PipelineGlobals& gl = pipeline();
  gl.gXoffset = xo;
  gl.gYoffset = yo;
  const ProjectedVertex p = projectPoint(T, pt);
  const D3DTLVERTEX v = completeVertex(p, xo, yo, packColour(r, g, b));
  SCREEN_EXTENTS ext;
  ext.zOK = truncToShort(128.0f * p.Z);
  ext.minX = ext.maxX = truncToShort(v.sx);
  ext.minY = ext.maxY = truncToShort(v.sy);
  ext.sortZ = truncToShort(v.sz);
  ext.ignoreData = 0;
  if (v.sz >= 0.0f && v.sz < 1.0f) {
    device.setTexture(0);
    device.drawPointList({&v, 1});
  }
  return ext;
}

namespace {
// Projects and completes both ends of an edge; fills eye vectors.
void projectEdge(const point_4& p0, const point_4& p1, float xo, float yo, const view_transform& T,
                 std::uint32_t colour, D3DTLVERTEX* v, Eye3* e) {
  PipelineGlobals& gl = pipeline();
  gl.gXoffset = xo;
  gl.gYoffset = yo;
  const ProjectedVertex a = projectPoint(T, p0), b = projectPoint(T, p1);
  v[0] = completeVertex(a, xo, yo, colour);
  v[1] = completeVertex(b, xo, yo, colour);
  e[0] = Eye3{a.ex, a.ey, a.ez};
  e[1] = Eye3{b.ex, b.ey, b.ez};
}
} // namespace

SCREEN_EXTENTS drawLine(const point_4& p0, const point_4& p1, int r, int g, int b,
                        RenderDevice& device, float xo, float yo, const view_transform& T) {
  D3DTLVERTEX v[2];
  Eye3 e[2];
  projectEdge(p0, p1, xo, yo, T, packColour(r, g, b), v, e);
  SCREEN_EXTENTS ext{};
  ext.minX = truncToShort(std::min(v[0].sx, v[1].sx));
  ext.maxX = truncToShort(std::max(v[0].sx, v[1].sx));
  ext.minY = truncToShort(std::min(v[0].sy, v[1].sy));
  ext.maxY = truncToShort(std::max(v[0].sy, v[1].sy));
  ext.sortZ = truncToShort((v[0].sz + v[1].sz) / 2.0f);
  ext.ignoreData = 0;
  // Both ends beyond the far plane or behind the near plane: flagged for picking. The
  // line is still clipped and drawn; the depth test keeps what lies beyond the far
  // plane off the screen (long grid lines pass through the view with both ends out).
  if ((v[0].sz >= 1.0f && v[1].sz >= 1.0f) || (v[0].sz < 0.0f && v[1].sz < 0.0f))
    ext.ignoreData = -1;
  D3DTLVERTEX out[2];
  if (clip_line_zmin(v, e, out) < 2) {
    ext.ignoreData = -1;
    return ext;
  }
  // Edges win the depth test against the face they lie on.
  out[0].sz -= 0.0005f;
  out[1].sz -= 0.0005f;
  device.setTexture(0);
  device.drawLineList({out, 2});
  return ext;
}

float linePointTest(const point_4& p0, const point_4& p1, RenderDevice&, float xo, float yo,
                    const view_transform& T, std::int16_t mx, std::int16_t my) {
  D3DTLVERTEX v[2];
  Eye3 e[2];
  projectEdge(p0, p1, xo, yo, T, 0, v, e);
  D3DTLVERTEX out[2];
  if (clip_line_zmin(v, e, out) < 2) return 9999.9f;
  const float ax = out[0].sx, ay = out[0].sy;
  const float dx = out[1].sx - ax, dy = out[1].sy - ay;
  const float fx = static_cast<float>(mx), fy = static_cast<float>(my);
  const float len2 = dx * dx + dy * dy;
  float nx = ax, ny = ay;
  if (len2 > 0.0f) {
    const float t = ((fx - ax) * dx + (fy - ay) * dy) / len2;
    if (t >= 1.0f) {
      nx = out[1].sx;
      ny = out[1].sy;
    } else if (t > 0.0f) {
      nx = ax + t * dx;
      ny = ay + t * dy;
    }
  }
  return (fx - nx) * (fx - nx) + (fy - ny) * (fy - ny);
}

} // namespace render
