// primitives.cpp: drawPoly, drawLine, drawVertex, projectVertex, linePointTest.
#include "render/primitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The same numbers as completeVertex, kept per vertex with the eye vector.
inline ScreenVertex screenVertex(const ProjectedVertex& p, float xo, float yo) {
  ScreenVertex v;
  v.sx = p.sx + xo;
  v.sy = p.sy + yo;
  v.rhw = 1.0f / p.ez;
  v.sz = p.Z * v.rhw;
  v.ex = p.ex;
  v.ey = p.ey;
  v.ez = p.ez;
  v.Z = p.Z;
  return v;
}

// Comparisons written as drawPoly's tests are: NaN sets no screen, far or behind
// bit and sets the near bit (it is not in front of the near plane).
inline std::uint8_t outcode(const ScreenVertex& v, const PipelineGlobals& g) {
  return static_cast<std::uint8_t>(
      (v.sx < g.gClipMinX ? kOutLeft : 0) | (v.sx > g.gClipMaxX ? kOutRight : 0) |
      (v.sy < g.gClipMinY ? kOutTop : 0) | (v.sy > g.gClipMaxY ? kOutBottom : 0) |
      (v.ez >= 1.0f ? 0 : kOutNear) | (v.sz >= 1.0f ? kOutFar : 0) |
      (v.sz < 0.0f ? kOutBehind : 0));
}

// Flat or shaded face colour. Only a face that is clipped or drawn uses it, so the
// callers compute it after the cheap rejections.
inline std::uint32_t faceColour(const quadruple* const* world, int n, int r, int g, int b,
                                std::uint16_t flags, const PipelineGlobals& gl) {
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
  return packColour(r, g, b);
}

// E2 . (E1 x E0) < 0 over the eye vectors of the first three corners.
inline bool backFacingEye(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
  const float cx = b.ey * a.ez - b.ez * a.ey;
  const float cy = b.ez * a.ex - b.ex * a.ez;
  const float cz = b.ex * a.ey - b.ey * a.ex;
  return (c.ex * cx + c.ey * cy + c.ez * cz) < 0.0f;
}

inline D3DTLVERTEX tlVertex(const ScreenVertex& v, std::uint32_t colour) {
  return D3DTLVERTEX{v.sx, v.sy, v.sz, v.rhw, colour, 0, 0.0f, 0.0f};
}

// Clips a triangle or quadrilateral whose corners have outcodes OR-ed into `any`
// into out (room for kClipVertices); returns the vertex count, 0 when nothing is
// left. A face with no outcode bit lies inside every plane and is copied as is.
inline int clipFace(const ScreenVertex* const* v, int n, unsigned any, std::uint32_t colour,
                    D3DTLVERTEX* out) {
  if (!(any & kOutClip)) {
    for (int i = 0; i < n; ++i) out[i] = tlVertex(*v[i], colour);
    return n;
  }
  D3DTLVERTEX screen[4];
  Eye3 eye[4];
  for (int i = 0; i < n; ++i) {
    screen[i] = tlVertex(*v[i], colour);
    eye[i] = Eye3{v[i]->ex, v[i]->ey, v[i]->ez};
  }
  int count = 0;
  const int clipped = n == 3 ? clip_tri_zmin(screen, eye, out, count, kClipVertices)
                             : clip_quad_zmin(screen, eye, out, count, kClipVertices);
  return clipped < 3 ? 0 : count;
}

// drawPoly for a triangle or quadrilateral whose corners are projected already.
// codes[i] is the outcode of v[i].
DRAWPOLYRESULT drawFace(const quadruple* const* world, const ScreenVertex* const* v,
                        const std::uint8_t* codes, int n, int r, int g, int b, RenderDevice& device,
                        float xo, float yo, std::uint16_t flags) {
  PipelineGlobals& gl = pipeline();
  gl.gXoffset = xo;
  gl.gYoffset = yo;
  DRAWPOLYRESULT res;
  res.extents = SCREEN_EXTENTS{0, 0, 0, 0, 0, 0, 0};
  res.success = 0;
  res.backFacing = 0;
  res.outputVertCnt = 0;
  res.extents.zOK = truncToShort(128.0f * (v[0]->Z + v[1]->Z + v[2]->Z) / 3.0f);

  float minX = v[0]->sx, maxX = minX, minY = v[0]->sy, maxY = minY;
  unsigned all = codes[0], any = codes[0];
  for (int i = 1; i < n; ++i) {
    minX = std::min(minX, v[i]->sx);
    maxX = std::max(maxX, v[i]->sx);
    minY = std::min(minY, v[i]->sy);
    maxY = std::max(maxY, v[i]->sy);
    all &= codes[i];
    any |= codes[i];
  }
  res.extents.minX = truncToShort(minX);
  res.extents.maxX = truncToShort(maxX);
  res.extents.minY = truncToShort(minY);
  res.extents.maxY = truncToShort(maxY);
  if (all & kOutScreen) return res;

  res.backFacing = backFacingEye(*v[0], *v[1], *v[2]) ? 1 : 0;

  bool allFar = true, allNear = true;
  float zSum = 0.0f;
  for (int i = 0; i < n; ++i) {
    allFar = allFar && v[i]->sz >= 1.0f;
    allNear = allNear && v[i]->sz < 0.0f;
    zSum += v[i]->sz;
  }
  res.extents.sortZ = truncToShort(zSum / static_cast<float>(n));
  if (allFar || allNear) return res;

  const int count = clipFace(v, n, any, faceColour(world, n, r, g, b, flags, gl), res.outputVert);
  if (count == 0) return res;
  if (!res.backFacing) {
    device.setTexture(0);
    device.drawTriangleFan({res.outputVert, static_cast<std::size_t>(count)});
    res.success = 1;
  }
  res.outputVertCnt = static_cast<std::int16_t>(count);
  return res;
}

// drawPoly for vertex counts other than 3 and 4: extents, zOK and the back-face flag
// only (such a face is neither clipped nor drawn, so it has no colour either).
// corner(i) gives the ScreenVertex of corner i.
template <class Corner>
DRAWPOLYRESULT drawOtherPoly(Corner corner, int n, float xo, float yo) {
  PipelineGlobals& gl = pipeline();
  gl.gXoffset = xo;
  gl.gYoffset = yo;
  DRAWPOLYRESULT res;
  res.extents = SCREEN_EXTENTS{0, 0, 0, 0, 0, 0, 0};
  res.success = 0;
  res.backFacing = 0;
  res.outputVertCnt = 0;
  if (n < 3) return res; // no face: nothing to test or draw

  res.extents.zOK = truncToShort(128.0f * (corner(0).Z + corner(1).Z + corner(2).Z) / 3.0f);
  int left = 0, right = 0, top = 0, bottom = 0;
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < n; ++i) {
    const ScreenVertex v = corner(i);
    const float x = v.sx, y = v.sy;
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
  if (left == n || right == n || top == n || bottom == n) return res;
  res.backFacing = backFacingEye(corner(0), corner(1), corner(2)) ? 1 : 0;
  res.success = res.backFacing ? 0 : 1;
  return res;
}

// The shared tail of drawPoly and the ProjectedVertex form of drawPolyIndexed.
DRAWPOLYRESULT drawProjected(const quadruple* const* world, const ProjectedVertex* const* pv, int n,
                             int r, int g, int b, RenderDevice& device, float xo, float yo,
                             std::uint16_t flags) {
  if (n != 3 && n != 4)
    return drawOtherPoly([&](int i) { return screenVertex(*pv[i], xo, yo); }, n, xo, yo);
  const PipelineGlobals& gl = pipeline();
  ScreenVertex sv[4];
  const ScreenVertex* v[4];
  std::uint8_t codes[4];
  for (int i = 0; i < n; ++i) {
    sv[i] = screenVertex(*pv[i], xo, yo);
    v[i] = &sv[i];
    codes[i] = outcode(sv[i], gl);
  }
  return drawFace(world, v, codes, n, r, g, b, device, xo, yo, flags);
}

} // namespace

namespace {
#if defined(__SSE2__)
// Four vertices at a time, lane by lane the same operations in the same order as
// projectPoint, screenVertex and outcode (the sums of the matrix product left to
// right, two true divisions), so every lane is bit-identical to the scalar path.
// Returns how many vertices it did (a multiple of four).
std::size_t projectFour(const point_4* world, std::size_t n, const matrix_4x4& T, float xo,
                        float yo, const PipelineGlobals& g, ScreenVertex* out,
                        std::uint8_t* codes) {
  const float* m = T.aElements.data();
  const __m128 m0 = _mm_set1_ps(m[0]), m1 = _mm_set1_ps(m[1]), m2 = _mm_set1_ps(m[2]),
               m3 = _mm_set1_ps(m[3]);
  const __m128 m4 = _mm_set1_ps(m[4]), m5 = _mm_set1_ps(m[5]), m6 = _mm_set1_ps(m[6]),
               m7 = _mm_set1_ps(m[7]);
  const __m128 m8 = _mm_set1_ps(m[8]), m9 = _mm_set1_ps(m[9]), m10 = _mm_set1_ps(m[10]),
               m11 = _mm_set1_ps(m[11]);
  const __m128 transC = _mm_set1_ps(g.gTransC), trans33 = _mm_set1_ps(g.gTrans33);
  const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
  const __m128 vxo = _mm_set1_ps(xo), vyo = _mm_set1_ps(yo);
  const __m128 minX = _mm_set1_ps(g.gClipMinX), maxX = _mm_set1_ps(g.gClipMaxX);
  const __m128 minY = _mm_set1_ps(g.gClipMinY), maxY = _mm_set1_ps(g.gClipMaxY);
  auto bit = [](__m128 mask, int b) {
    return _mm_and_si128(_mm_castps_si128(mask), _mm_set1_epi32(b));
  };
  const std::size_t end = n & ~static_cast<std::size_t>(3);
  for (std::size_t i = 0; i < end; i += 4) {
    __m128 x = _mm_loadu_ps(world[i].aElements), y = _mm_loadu_ps(world[i + 1].aElements),
           z = _mm_loadu_ps(world[i + 2].aElements), w = _mm_loadu_ps(world[i + 3].aElements);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    const __m128 ex =
        _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m0, x), _mm_mul_ps(m1, y)), _mm_mul_ps(m2, z)),
                   _mm_mul_ps(m3, w));
    const __m128 ey =
        _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m4, x), _mm_mul_ps(m5, y)), _mm_mul_ps(m6, z)),
                   _mm_mul_ps(m7, w));
    const __m128 ez =
        _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m8, x), _mm_mul_ps(m9, y)), _mm_mul_ps(m10, z)),
                   _mm_mul_ps(m11, w));
    const __m128 invK = _mm_div_ps(transC, ez);
    __m128 sx = _mm_add_ps(_mm_mul_ps(ex, invK), vxo);
    __m128 sy = _mm_add_ps(_mm_mul_ps(ey, invK), vyo);
    __m128 Z = _mm_sub_ps(_mm_mul_ps(ez, trans33), trans33);
    __m128 rhw = _mm_div_ps(one, ez);
    __m128 sz = _mm_mul_ps(Z, rhw);

    const __m128i code =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(bit(_mm_cmplt_ps(sx, minX), kOutLeft),
                                               bit(_mm_cmpgt_ps(sx, maxX), kOutRight)),
                                  _mm_or_si128(bit(_mm_cmplt_ps(sy, minY), kOutTop),
                                               bit(_mm_cmpgt_ps(sy, maxY), kOutBottom))),
                     _mm_or_si128(_mm_or_si128(bit(_mm_cmpnge_ps(ez, one), kOutNear),
                                               bit(_mm_cmpge_ps(sz, one), kOutFar)),
                                  bit(_mm_cmplt_ps(sz, zero), kOutBehind)));
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(code, code), code);
    const int four = _mm_cvtsi128_si32(packed);
    std::memcpy(codes + i, &four, 4);

    __m128 ex2 = ex, ey2 = ey, ez2 = ez;
    _MM_TRANSPOSE4_PS(sx, sy, sz, rhw);
    _MM_TRANSPOSE4_PS(ex2, ey2, ez2, Z);
    float* o = &out[i].sx;
    _mm_storeu_ps(o + 0, sx);
    _mm_storeu_ps(o + 4, ex2);
    _mm_storeu_ps(o + 8, sy);
    _mm_storeu_ps(o + 12, ey2);
    _mm_storeu_ps(o + 16, sz);
    _mm_storeu_ps(o + 20, ez2);
    _mm_storeu_ps(o + 24, rhw);
    _mm_storeu_ps(o + 28, Z);
  }
  return end;
}
#endif
} // namespace

void ScreenProjection::project(std::span<const point_4> world, const view_transform& T, float xo,
                               float yo) {
  const PipelineGlobals& g = pipeline();
  if (m_vertices.size() < world.size()) {
    m_vertices.resize(world.size());
    m_outcodes.resize(world.size());
  }
  m_size = world.size();
  m_xo = xo;
  m_yo = yo;
  ScreenVertex* out = m_vertices.data();
  std::uint8_t* codes = m_outcodes.data();
  std::size_t i = 0;
#if defined(__SSE2__)
  i = projectFour(world.data(), world.size(), T, xo, yo, g, out, codes);
#endif
  for (; i < world.size(); ++i) {
    out[i] = screenVertex(projectPoint(T, world[i]), xo, yo);
    codes[i] = outcode(out[i], g);
  }
}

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
  return drawProjected(w, p, m, r, g, b, device, xo, yo, flags);
}

DRAWPOLYRESULT drawPolyIndexed(const point_4* world, const ScreenProjection& screen,
                               const int* indices, int n, int r, int g, int b, RenderDevice& device,
                               std::uint16_t flags) {
  if (n != 3 && n != 4) {
    constexpr int kMax = 64; // as the ProjectedVertex form
    return drawOtherPoly([&](int i) { return screen.vertices()[indices[i]]; }, std::min(n, kMax),
                         screen.xOffset(), screen.yOffset());
  }
  const quadruple* w[4];
  const ScreenVertex* v[4];
  std::uint8_t codes[4];
  for (int i = 0; i < n; ++i) {
    w[i] = &world[indices[i]];
    v[i] = &screen.vertices()[indices[i]];
    codes[i] = screen.outcodes()[indices[i]];
  }
  return drawFace(w, v, codes, n, r, g, b, device, screen.xOffset(), screen.yOffset(), flags);
}

namespace {
// The face loop of drawPolysIndexed for faces of N corners (unrolled: the rejection
// of a face costs a few loads and bit operations).
template <int N>
void drawRun(const point_4* world, const ScreenProjection& screen, std::span<const int> indices,
             int r, int g, int b, RenderDevice& device, std::uint16_t flags,
             const PipelineGlobals& gl) {
  // Fans are gathered and handed over in batches; a face is only started with room
  // for the most any clip can give, so no face is split across batches.
  constexpr int kBatchVertices = 1024;
  constexpr int kBatchFans = kBatchVertices / 3;
  D3DTLVERTEX batch[kBatchVertices];
  std::uint16_t counts[kBatchFans];
  int nVerts = 0, nFans = 0;
  auto flush = [&] {
    if (nFans == 0) return;
    device.setTexture(0);
    device.drawTriangleFans({batch, static_cast<std::size_t>(nVerts)},
                            {counts, static_cast<std::size_t>(nFans)});
    nVerts = 0;
    nFans = 0;
  };
  const ScreenVertex* sv = screen.vertices();
  const std::uint8_t* oc = screen.outcodes();
  const std::size_t faces = indices.size() / N;
  const int* idx = indices.data();
  for (std::size_t f = 0; f < faces; ++f, idx += N) {
    unsigned all = oc[idx[0]], any = all;
    for (int i = 1; i < N; ++i) {
      all &= oc[idx[i]];
      any |= oc[idx[i]];
    }
    // Wholly beyond one screen edge, beyond the far plane or behind the viewer.
    if (all & (kOutScreen | kOutFar | kOutBehind)) [[likely]]
      continue;
    const ScreenVertex* v[4];
    for (int i = 0; i < N; ++i) v[i] = &sv[idx[i]];
    if (backFacingEye(*v[0], *v[1], *v[2])) continue;
    if (nVerts + kClipVertices > kBatchVertices || nFans == kBatchFans) flush();
    const quadruple* w[4];
    for (int i = 0; i < N; ++i) w[i] = &world[idx[i]];
    const int count = clipFace(v, N, any, faceColour(w, N, r, g, b, flags, gl), batch + nVerts);
    if (count == 0) continue;
    nVerts += count;
    counts[nFans++] = static_cast<std::uint16_t>(count);
  }
  flush();
}
} // namespace

void drawPolysIndexed(const point_4* world, const ScreenProjection& screen,
                      std::span<const int> indices, int corners, int r, int g, int b,
                      RenderDevice& device, std::uint16_t flags) {
  PipelineGlobals& gl = pipeline();
  gl.gXoffset = screen.xOffset();
  gl.gYoffset = screen.yOffset();
  if (corners == 3) drawRun<3>(world, screen, indices, r, g, b, device, flags, gl);
  if (corners == 4) drawRun<4>(world, screen, indices, r, g, b, device, flags, gl);
  // Other corner counts are never drawn.
}

DRAWPOLYRESULT drawPoly(const point_4* vertices, int n, int r, int g, int b, RenderDevice& device,
                        float xo, float yo, const view_transform& T, std::uint16_t flags) {
  PipelineGlobals& gl = pipeline();
  const int work = std::clamp(n, 0, kWorkVertices);
  static const quadruple* w[kWorkVertices];
  static const ProjectedVertex* p[kWorkVertices];
  for (int i = 0; i < work; ++i) {
    gl.aWorkVertices[static_cast<std::size_t>(i)] = projectPoint(T, vertices[i]);
    w[i] = &vertices[i];
    p[i] = &gl.aWorkVertices[static_cast<std::size_t>(i)];
  }
  return drawProjected(w, p, work, r, g, b, device, xo, yo, flags);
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
