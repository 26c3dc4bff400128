// primitives.cpp: drawPoly, drawLine, drawVertex, projectVertex, linePointTest.
#include "render/primitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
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

// Face shading. The intensity depends only on the face's unnormalised normal
// N = (p1 - p0) x (q - p0) and the light, so the last pair and its intensity are
// kept: neighbouring faces of a flat or regularly subdivided surface share N bit for
// bit and skip the square root and the divisions. Keys are compared as bits, so a
// hit gives exactly what the computation would (NaN never matches itself, -0 is not
// +0: both only cost a recomputation).
struct ShadeMemo {
  float key[6] = {};
  float intensity = 0.0f;
  bool valid = false;
};

// normal.Normalize(); dot3(normal, light); clamp to [0.25, 1] (NaN gives 0.25).
inline float shadeIntensity(float nx, float ny, float nz, const vector_4& light) {
  const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (len != 0.0f) {
#if defined(__SSE2__)
    // The three divisions in one: each lane is the same IEEE quotient as a divss.
    float q[4];
    _mm_storeu_ps(q, _mm_div_ps(_mm_setr_ps(nx, ny, nz, 0.0f), _mm_set1_ps(len)));
    nx = q[0];
    ny = q[1];
    nz = q[2];
#else
    nx /= len;
    ny /= len;
    nz /= len;
#endif
  }
  float intensity = nx * light.aElements[0] + ny * light.aElements[1] + nz * light.aElements[2];
  intensity = std::clamp(intensity, 0.25f, 1.0f);
  if (!(intensity == intensity)) intensity = 0.25f;
  return intensity;
}

// The unnormalised normal (p1 - p0) x (q - p0), as cross() computes it.
inline void faceNormal(const quadruple& p0, const quadruple& p1, const quadruple& q, float* n) {
  const float e1x = p1.aElements[0] - p0.aElements[0], e1y = p1.aElements[1] - p0.aElements[1],
              e1z = p1.aElements[2] - p0.aElements[2];
  const float e2x = q.aElements[0] - p0.aElements[0], e2y = q.aElements[1] - p0.aElements[1],
              e2z = q.aElements[2] - p0.aElements[2];
  n[0] = e1y * e2z - e1z * e2y;
  n[1] = e1z * e2x - e1x * e2z;
  n[2] = e1x * e2y - e1y * e2x;
}

inline std::uint32_t litColour(int r, int g, int b, float intensity) {
  return packColour(static_cast<int>(static_cast<float>(r) * intensity),
                    static_cast<int>(static_cast<float>(g) * intensity),
                    static_cast<int>(static_cast<float>(b) * intensity));
}

// Flat or shaded face colour of a face with corners p0, p1 and q (the fourth corner
// of a quadrilateral, else the third). Only a face that is clipped or drawn uses it,
// so the callers compute it after the cheap rejections.
inline std::uint32_t shadedColour(const quadruple& p0, const quadruple& p1, const quadruple& q,
                                  int r, int g, int b, const vector_4& light, ShadeMemo& memo) {
  float key[6];
  faceNormal(p0, p1, q, key);
  key[3] = light.aElements[0];
  key[4] = light.aElements[1];
  key[5] = light.aElements[2];
  if (!memo.valid || std::memcmp(key, memo.key, sizeof key) != 0) {
    std::memcpy(memo.key, key, sizeof key);
    memo.intensity = shadeIntensity(key[0], key[1], key[2], light);
    memo.valid = true;
  }
  return litColour(r, g, b, memo.intensity);
}

// The memo of the face-by-face paths (one per thread: the pipeline's callers may
// pick on another thread than the one drawing).
ShadeMemo& faceShadeMemo() {
  thread_local ShadeMemo memo;
  return memo;
}

inline std::uint32_t faceColour(const quadruple* const* world, int n, int r, int g, int b,
                                std::uint16_t flags, const PipelineGlobals& gl) {
  if (gl.gEnablePolyShading && !(flags & 1))
    return shadedColour(*world[0], *world[1], *world[n == 4 ? 3 : 2], r, g, b,
                        gl.LightSourceDirection1, faceShadeMemo());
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
#if defined(__SSE2__)
    // sx, sy, sz, rhw lead both records: one 16-byte move each, then colour,
    // specular 0 and u, v 0.0f (all-zero bits).
    const __m128i tail = _mm_cvtsi32_si128(static_cast<int>(colour));
    for (int i = 0; i < n; ++i) {
      _mm_storeu_ps(&out[i].sx, _mm_loadu_ps(&v[i]->sx));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&out[i].color), tail);
    }
#else
    for (int i = 0; i < n; ++i) out[i] = tlVertex(*v[i], colour);
#endif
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

// minX, maxX, minY, maxY of the corners' screen positions, each truncated as
// truncToShort does. The comparisons are std::min's and std::max's, NaN included:
// std::min(acc, x) is x < acc ? x : acc, which is minps(x, acc), and std::max(acc, x)
// is acc < x ? x : acc, which is maxps(x, acc). Truncation: NaN to 0, clamp to the
// 16-bit range, then truncate (in range, so the pack does not saturate again).
inline void truncExtents(const ScreenVertex* const* v, int n, SCREEN_EXTENTS& e) {
#if defined(__SSE2__)
  auto xy = [&](int i) { // sx, sy in the two low lanes
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v[i]->sx)));
  };
  __m128 lo = xy(0), hi = lo;
  for (int i = 1; i < n; ++i) {
    const __m128 p = xy(i);
    lo = _mm_min_ps(p, lo);
    hi = _mm_max_ps(p, hi);
  }
  __m128 ext = _mm_unpacklo_ps(lo, hi); // minX, maxX, minY, maxY
  ext = _mm_and_ps(ext, _mm_cmpord_ps(ext, ext));
  ext = _mm_min_ps(_mm_max_ps(ext, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
  const __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(ext), _mm_setzero_si128());
  e.minX = static_cast<std::int16_t>(_mm_extract_epi16(words, 0));
  e.maxX = static_cast<std::int16_t>(_mm_extract_epi16(words, 1));
  e.minY = static_cast<std::int16_t>(_mm_extract_epi16(words, 2));
  e.maxY = static_cast<std::int16_t>(_mm_extract_epi16(words, 3));
#else
  float minX = v[0]->sx, maxX = minX, minY = v[0]->sy, maxY = minY;
  for (int i = 1; i < n; ++i) {
    minX = std::min(minX, v[i]->sx);
    maxX = std::max(maxX, v[i]->sx);
    minY = std::min(minY, v[i]->sy);
    maxY = std::max(maxY, v[i]->sy);
  }
  e.minX = truncToShort(minX);
  e.maxX = truncToShort(maxX);
  e.minY = truncToShort(minY);
  e.maxY = truncToShort(maxY);
#endif
}

// drawPoly for a face of N (3 or 4) corners projected already; codes[i] is the
// outcode of v[i]. Inlined into each caller with N fixed: the picking path runs it
// for every face of the selected object every frame.
template <int N>
[[gnu::always_inline]] inline DRAWPOLYRESULT
drawFaceN(const quadruple* const* world, const ScreenVertex* const* v, const unsigned* codes, int r,
          int g, int b, RenderDevice& device, float xo, float yo, std::uint16_t flags) {
  PipelineGlobals& gl = pipeline();
  gl.gXoffset = xo;
  gl.gYoffset = yo;
  DRAWPOLYRESULT res;
  res.extents = SCREEN_EXTENTS{0, 0, 0, 0, 0, 0, 0};
  res.success = 0;
  res.backFacing = 0;
  res.outputVertCnt = 0;
  res.extents.zOK = truncToShort(128.0f * (v[0]->Z + v[1]->Z + v[2]->Z) / 3.0f);

  unsigned all = codes[0], any = codes[0];
  for (int i = 1; i < N; ++i) {
    all &= codes[i];
    any |= codes[i];
  }
  truncExtents(v, N, res.extents);
  if (all & kOutScreen) return res;

  res.backFacing = backFacingEye(*v[0], *v[1], *v[2]) ? 1 : 0;

  float zSum = 0.0f;
  for (int i = 0; i < N; ++i) zSum += v[i]->sz;
  res.extents.sortZ = truncToShort(zSum / static_cast<float>(N));
  // Every corner beyond the far plane (screen z >= 1) or every one behind the viewer
  // (screen z < 0): the outcodes hold exactly those two comparisons.
  if (all & (kOutFar | kOutBehind)) return res;

  const int count = clipFace(v, N, any, faceColour(world, N, r, g, b, flags, gl), res.outputVert);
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
  unsigned codes[4];
  for (int i = 0; i < n; ++i) {
    sv[i] = screenVertex(*pv[i], xo, yo);
    v[i] = &sv[i];
    codes[i] = outcode(sv[i], gl);
  }
  return n == 3 ? drawFaceN<3>(world, v, codes, r, g, b, device, xo, yo, flags)
                : drawFaceN<4>(world, v, codes, r, g, b, device, xo, yo, flags);
}

} // namespace

namespace {
#if defined(__SSE2__)
// Four vertices at a time, lane by lane the same operations in the same order as
// projectPoint, screenVertex and outcode (the sums of the matrix product left to
// right, two true divisions), so every lane is bit-identical to the scalar path.
// Returns how many vertices it did (a multiple of four). Without kStoreVertices only
// the outcodes are written (the lazy projection's first pass).
template <bool kStoreVertices, bool kUnitC>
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
    __m128 rhw = _mm_div_ps(one, ez);
    const __m128 invK = kUnitC ? rhw : _mm_div_ps(transC, ez);
    __m128 sx = _mm_add_ps(_mm_mul_ps(ex, invK), vxo);
    __m128 sy = _mm_add_ps(_mm_mul_ps(ey, invK), vyo);
    __m128 Z = _mm_sub_ps(_mm_mul_ps(ez, trans33), trans33);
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
    if constexpr (!kStoreVertices) continue;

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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RENDER_PROJECT_AVX2 1
// projectFour eight vertices at a time where the processor has AVX2 (chosen at run
// time; the build assumes SSE2 only). The target adds no FMA, so no multiply-add
// is fused and every lane stays bit-identical to the scalar path. The vertices come
// in as x, y, z, w rows and leave, when stored, as one 32-byte ScreenVertex each.
#define RENDER_AVX2 __attribute__((target("avx2"), always_inline)) inline
RENDER_AVX2 __m256i bit8(__m256 mask, int b) {
  return _mm256_and_si256(_mm256_castps_si256(mask), _mm256_set1_epi32(b));
}
// Row r of T times the column (x, y, z, w), summed left to right as operator* does.
RENDER_AVX2 __m256 row8(const __m256* mm, __m256 x, __m256 y, __m256 z, __m256 w, int r) {
  return _mm256_add_ps(
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(mm[4 * r], x), _mm256_mul_ps(mm[4 * r + 1], y)),
                    _mm256_mul_ps(mm[4 * r + 2], z)),
      _mm256_mul_ps(mm[4 * r + 3], w));
}
// Vertex 0 in the low half, vertex 4 in the high.
RENDER_AVX2 __m256 pair8(const point_4* p) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p[0].aElements)),
                              _mm_loadu_ps(p[4].aElements), 1);
}

template <bool kStoreVertices, bool kUnitC>
__attribute__((target("avx2"))) std::size_t
projectEight(const point_4* world, std::size_t n, const matrix_4x4& T, float xo, float yo,
             const PipelineGlobals& g, ScreenVertex* out, std::uint8_t* codes) {
  const float* m = T.aElements.data();
  __m256 mm[12];
  for (int k = 0; k < 12; ++k) mm[k] = _mm256_set1_ps(m[k]);
  const __m256 transC = _mm256_set1_ps(g.gTransC), trans33 = _mm256_set1_ps(g.gTrans33);
  const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
  const __m256 vxo = _mm256_set1_ps(xo), vyo = _mm256_set1_ps(yo);
  const __m256 minX = _mm256_set1_ps(g.gClipMinX), maxX = _mm256_set1_ps(g.gClipMaxX);
  const __m256 minY = _mm256_set1_ps(g.gClipMinY), maxY = _mm256_set1_ps(g.gClipMaxY);
  const std::size_t end = n & ~static_cast<std::size_t>(7);
  for (std::size_t i = 0; i < end; i += 8) {
    const __m256 r0 = pair8(world + i), r1 = pair8(world + i + 1), r2 = pair8(world + i + 2),
                 r3 = pair8(world + i + 3);
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);
    const __m256 x = _mm256_shuffle_ps(t0, t1, 0x44), y = _mm256_shuffle_ps(t0, t1, 0xEE);
    const __m256 z = _mm256_shuffle_ps(t2, t3, 0x44), w = _mm256_shuffle_ps(t2, t3, 0xEE);
    const __m256 ex = row8(mm, x, y, z, w, 0), ey = row8(mm, x, y, z, w, 1),
                 ez = row8(mm, x, y, z, w, 2);
    const __m256 rhw = _mm256_div_ps(one, ez);
    const __m256 invK = kUnitC ? rhw : _mm256_div_ps(transC, ez);
    const __m256 sx = _mm256_add_ps(_mm256_mul_ps(ex, invK), vxo);
    const __m256 sy = _mm256_add_ps(_mm256_mul_ps(ey, invK), vyo);
    const __m256 Z = _mm256_sub_ps(_mm256_mul_ps(ez, trans33), trans33);
    const __m256 sz = _mm256_mul_ps(Z, rhw);

    const __m256i code = _mm256_or_si256(
        _mm256_or_si256(_mm256_or_si256(bit8(_mm256_cmp_ps(sx, minX, _CMP_LT_OQ), kOutLeft),
                                        bit8(_mm256_cmp_ps(sx, maxX, _CMP_GT_OQ), kOutRight)),
                        _mm256_or_si256(bit8(_mm256_cmp_ps(sy, minY, _CMP_LT_OQ), kOutTop),
                                        bit8(_mm256_cmp_ps(sy, maxY, _CMP_GT_OQ), kOutBottom))),
        _mm256_or_si256(_mm256_or_si256(bit8(_mm256_cmp_ps(ez, one, _CMP_NGE_UQ), kOutNear),
                                        bit8(_mm256_cmp_ps(sz, one, _CMP_GE_OQ), kOutFar)),
                        bit8(_mm256_cmp_ps(sz, zero, _CMP_LT_OQ), kOutBehind)));
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(code), _mm256_extracti128_si256(code, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(codes + i), _mm_packus_epi16(words, words));
    if constexpr (kStoreVertices) {
      // Structure of arrays (sx, sy, sz, rhw, ex, ey, ez, Z) to one ScreenVertex a lane.
      const __m256 a0 = _mm256_unpacklo_ps(sx, sy), a1 = _mm256_unpackhi_ps(sx, sy);
      const __m256 a2 = _mm256_unpacklo_ps(sz, rhw), a3 = _mm256_unpackhi_ps(sz, rhw);
      const __m256 a4 = _mm256_unpacklo_ps(ex, ey), a5 = _mm256_unpackhi_ps(ex, ey);
      const __m256 a6 = _mm256_unpacklo_ps(ez, Z), a7 = _mm256_unpackhi_ps(ez, Z);
      const __m256 u0 = _mm256_shuffle_ps(a0, a2, 0x44), u1 = _mm256_shuffle_ps(a0, a2, 0xEE);
      const __m256 u2 = _mm256_shuffle_ps(a1, a3, 0x44), u3 = _mm256_shuffle_ps(a1, a3, 0xEE);
      const __m256 u4 = _mm256_shuffle_ps(a4, a6, 0x44), u5 = _mm256_shuffle_ps(a4, a6, 0xEE);
      const __m256 u6 = _mm256_shuffle_ps(a5, a7, 0x44), u7 = _mm256_shuffle_ps(a5, a7, 0xEE);
      float* o = &out[i].sx;
      _mm256_storeu_ps(o + 0, _mm256_permute2f128_ps(u0, u4, 0x20));
      _mm256_storeu_ps(o + 8, _mm256_permute2f128_ps(u1, u5, 0x20));
      _mm256_storeu_ps(o + 16, _mm256_permute2f128_ps(u2, u6, 0x20));
      _mm256_storeu_ps(o + 24, _mm256_permute2f128_ps(u3, u7, 0x20));
      _mm256_storeu_ps(o + 32, _mm256_permute2f128_ps(u0, u4, 0x31));
      _mm256_storeu_ps(o + 40, _mm256_permute2f128_ps(u1, u5, 0x31));
      _mm256_storeu_ps(o + 48, _mm256_permute2f128_ps(u2, u6, 0x31));
      _mm256_storeu_ps(o + 56, _mm256_permute2f128_ps(u3, u7, 0x31));
    }
  }
  return end;
}

bool hasAvx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

// The vectorised head of a projection: how many of the n vertices it did. With
// gTransC 1 the scale gTransC / e.z is the very division 1 / e.z that gives rhw
// (the same operands, so the same IEEE result), and one division does for both.
template <bool kStoreVertices, bool kUnitC>
std::size_t projectVectorised(const point_4* world, std::size_t n, const matrix_4x4& T, float xo,
                              float yo, const PipelineGlobals& g, ScreenVertex* out,
                              std::uint8_t* codes) {
  std::size_t done = 0;
#if defined(RENDER_PROJECT_AVX2)
  if (hasAvx2()) done = projectEight<kStoreVertices, kUnitC>(world, n, T, xo, yo, g, out, codes);
#endif
#if defined(__SSE2__)
  done += projectFour<kStoreVertices, kUnitC>(world + done, n - done, T, xo, yo, g,
                                              kStoreVertices ? out + done : nullptr, codes + done);
#endif
  return done;
}

template <bool kStoreVertices>
std::size_t projectVectorised(const point_4* world, std::size_t n, const matrix_4x4& T, float xo,
                              float yo, const PipelineGlobals& g, ScreenVertex* out,
                              std::uint8_t* codes) {
  return g.gTransC == 1.0f
             ? projectVectorised<kStoreVertices, true>(world, n, T, xo, yo, g, out, codes)
             : projectVectorised<kStoreVertices, false>(world, n, T, xo, yo, g, out, codes);
}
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
  i = projectVectorised<true>(world.data(), world.size(), T, xo, yo, g, out, codes);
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
  unsigned codes[4];
  auto face = [&]<int N>() {
    for (int i = 0; i < N; ++i) {
      w[i] = &world[indices[i]];
      v[i] = &screen.vertices()[indices[i]];
      codes[i] = screen.outcodes()[indices[i]];
    }
    return drawFaceN<N>(w, v, codes, r, g, b, device, screen.xOffset(), screen.yOffset(), flags);
  };
  return n == 4 ? face.template operator()<4>() : face.template operator()<3>();
}

namespace {
// Corner sources of the batched face loop: an eagerly projected object, or a lazy
// one that computes a vertex on first use.
// `code` is the vertex's outcode byte, read already by the face loop.
struct EagerCorners {
  const ScreenVertex* vertices;
  const ScreenVertex& vertex(std::size_t i, unsigned) const { return vertices[i]; }
};
struct LazyCorners {
  LazyScreenProjection* screen;
  const ScreenVertex& vertex(std::size_t i, unsigned code) const {
    return code & LazyScreenProjection::kFilled ? screen->filled(i) : screen->vertex(i);
  }
};

// The drawing half of drawPolysIndexed for faces of N corners that passed the
// outcode rejection: back-face test, colour, clip, and fans gathered and handed over
// in batches. A face is only started with room for the most any clip can give, so no
// face is split across batches. Per-object constants (shading on or off, the flat
// colour, the light) are settled once here rather than per face.
template <int N, class Corners>
class FanBatcher {
public:
  FanBatcher(Corners corners, const point_4* world, int r, int g, int b, std::uint16_t flags,
             RenderDevice& device)
      : m_corners{corners}, m_world{world}, m_device{device}, m_r{r}, m_g{g}, m_b{b},
        m_shade{pipeline().gEnablePolyShading && !(flags & 1)},
        m_light{pipeline().LightSourceDirection1}, m_flat{packColour(r, g, b)} {}
  FanBatcher(const FanBatcher&) = delete;
  FanBatcher& operator=(const FanBatcher&) = delete;
  ~FanBatcher() { flush(); }

  // A face whose corners have the outcodes `codes` (ORing to `any`), none of them
  // sharing a rejecting bit.
  void face(const int* c, const unsigned* codes, unsigned any) {
    const ScreenVertex* v[N];
    for (int i = 0; i < N; ++i) v[i] = &m_corners.vertex(static_cast<std::size_t>(c[i]), codes[i]);
    if (backFacingEye(*v[0], *v[1], *v[2])) return;
    if (m_nVerts + kClipVertices > kBatchVertices || m_nFans == kBatchFans) flush();
    const std::uint32_t colour = m_shade ? shade(c) : m_flat;
    const int count = clipFace(v, N, any, colour, m_batch + m_nVerts);
    if (count == 0) return;
    m_nVerts += count;
    m_counts[m_nFans++] = static_cast<std::uint16_t>(count);
  }

private:
  static constexpr int kBatchVertices = 1024;
  static constexpr int kBatchFans = kBatchVertices / 3;

  // The light and the colour are fixed for the draw, so the last normal alone keys
  // the packed colour (compared as bits, as ShadeMemo).
  std::uint32_t shade(const int* c) {
    float normal[3];
    faceNormal(m_world[c[0]], m_world[c[1]], m_world[c[N - 1]], normal);
    if (!m_memoValid || std::memcmp(normal, m_memoNormal, sizeof normal) != 0) {
      std::memcpy(m_memoNormal, normal, sizeof normal);
      m_memoColour =
          litColour(m_r, m_g, m_b, shadeIntensity(normal[0], normal[1], normal[2], m_light));
      m_memoValid = true;
    }
    return m_memoColour;
  }

  void flush() {
    if (m_nFans == 0) return;
    m_device.setTexture(0);
    m_device.drawTriangleFans({m_batch, static_cast<std::size_t>(m_nVerts)},
                              {m_counts, static_cast<std::size_t>(m_nFans)});
    m_nVerts = 0;
    m_nFans = 0;
  }

  Corners m_corners;
  const point_4* m_world;
  RenderDevice& m_device;
  int m_r, m_g, m_b;
  bool m_shade;
  vector_4 m_light;
  std::uint32_t m_flat;
  float m_memoNormal[3] = {};
  std::uint32_t m_memoColour = 0;
  bool m_memoValid = false;
  int m_nVerts = 0, m_nFans = 0;
  D3DTLVERTEX m_batch[kBatchVertices];
  std::uint16_t m_counts[kBatchFans];
};

// Wholly beyond one screen edge, beyond the far plane or behind the viewer.
constexpr unsigned kOutReject = kOutScreen | kOutFar | kOutBehind;

// The face loop over an index list, N corners a face.
template <int N, class Corners>
void drawIndexList(FanBatcher<N, Corners>& batch, const std::uint8_t* oc,
                   std::span<const int> indices) {
  const std::size_t faces = indices.size() / N;
  const int* idx = indices.data();
  for (std::size_t f = 0; f < faces; ++f, idx += N) {
    unsigned codes[N];
    codes[0] = oc[idx[0]];
    unsigned all = codes[0], any = codes[0];
    for (int i = 1; i < N; ++i) {
      codes[i] = oc[idx[i]];
      all &= codes[i];
      any |= codes[i];
    }
    if (all & kOutReject) [[likely]]
      continue;
    batch.face(idx, codes, any);
  }
}

// The face loop over runs. Within a run the corners' outcodes are N contiguous byte
// streams, so sixteen faces are rejected at a time with a few vector operations and
// only the survivors are looked at one by one.
template <int N, class Corners>
void drawRuns(FanBatcher<N, Corners>& batch, const std::uint8_t* oc, std::size_t size,
              const FaceRuns& faces) {
  for (const FaceRuns::Run& run : faces.runs()) {
    bool inRange = run.count > 0;
    for (int i = 0; i < N; ++i)
      inRange =
          inRange && run.first[i] >= 0 &&
          static_cast<std::uint64_t>(run.first[i]) + static_cast<std::uint64_t>(run.count) <= size;
    if (!inRange) continue;
    int c[N];
    auto visit = [&](int k) {
      unsigned codes[N], any = 0;
      for (int i = 0; i < N; ++i) {
        c[i] = run.first[i] + k;
        codes[i] = oc[c[i]];
        any |= codes[i];
      }
      batch.face(c, codes, any);
    };
    int k = 0;
#if defined(__SSE2__)
    const __m128i reject = _mm_set1_epi8(static_cast<char>(kOutReject));
    const __m128i zero = _mm_setzero_si128();
    for (; k + 16 <= run.count; k += 16) {
      __m128i all = _mm_loadu_si128(reinterpret_cast<const __m128i*>(oc + run.first[0] + k));
      for (int i = 1; i < N; ++i)
        all = _mm_and_si128(
            all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(oc + run.first[i] + k)));
      unsigned keep = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(all, reject), zero)));
      while (keep) {
        visit(k + __builtin_ctz(keep));
        keep &= keep - 1;
      }
    }
#endif
    for (; k < run.count; ++k) {
      unsigned all = oc[run.first[0] + k];
      for (int i = 1; i < N; ++i) all &= oc[run.first[i] + k];
      if (!(all & kOutReject)) visit(k);
    }
  }
}

void setOffsets(float xo, float yo) {
  PipelineGlobals& gl = pipeline();
  gl.gXoffset = xo;
  gl.gYoffset = yo;
}
} // namespace

void drawPolysIndexed(const point_4* world, const ScreenProjection& screen,
                      std::span<const int> indices, int corners, int r, int g, int b,
                      RenderDevice& device, std::uint16_t flags) {
  setOffsets(screen.xOffset(), screen.yOffset());
  const EagerCorners src{screen.vertices()};
  if (corners == 3) {
    FanBatcher<3, EagerCorners> batch(src, world, r, g, b, flags, device);
    drawIndexList(batch, screen.outcodes(), indices);
  } else if (corners == 4) {
    FanBatcher<4, EagerCorners> batch(src, world, r, g, b, flags, device);
    drawIndexList(batch, screen.outcodes(), indices);
  }
  // Other corner counts are never drawn.
}

void drawPolysIndexed(const point_4* world, const ScreenProjection& screen, const FaceRuns& faces,
                      int r, int g, int b, RenderDevice& device, std::uint16_t flags) {
  setOffsets(screen.xOffset(), screen.yOffset());
  const EagerCorners src{screen.vertices()};
  if (faces.corners() == 3) {
    FanBatcher<3, EagerCorners> batch(src, world, r, g, b, flags, device);
    drawRuns(batch, screen.outcodes(), screen.size(), faces);
  } else if (faces.corners() == 4) {
    FanBatcher<4, EagerCorners> batch(src, world, r, g, b, flags, device);
    drawRuns(batch, screen.outcodes(), screen.size(), faces);
  }
}

void drawPolysIndexed(LazyScreenProjection& screen, std::span<const int> indices, int corners,
                      int r, int g, int b, RenderDevice& device, std::uint16_t flags) {
  setOffsets(screen.xOffset(), screen.yOffset());
  const LazyCorners src{&screen};
  if (corners == 3) {
    FanBatcher<3, LazyCorners> batch(src, screen.world(), r, g, b, flags, device);
    drawIndexList(batch, screen.outcodes(), indices);
  } else if (corners == 4) {
    FanBatcher<4, LazyCorners> batch(src, screen.world(), r, g, b, flags, device);
    drawIndexList(batch, screen.outcodes(), indices);
  }
}

void drawPolysIndexed(LazyScreenProjection& screen, const FaceRuns& faces, int r, int g, int b,
                      RenderDevice& device, std::uint16_t flags) {
  setOffsets(screen.xOffset(), screen.yOffset());
  const LazyCorners src{&screen};
  if (faces.corners() == 3) {
    FanBatcher<3, LazyCorners> batch(src, screen.world(), r, g, b, flags, device);
    drawRuns(batch, screen.outcodes(), screen.size(), faces);
  } else if (faces.corners() == 4) {
    FanBatcher<4, LazyCorners> batch(src, screen.world(), r, g, b, flags, device);
    drawRuns(batch, screen.outcodes(), screen.size(), faces);
  }
}

void FaceRuns::build(std::span<const int> indices, int corners) {
  m_runs.clear();
  m_faces = 0;
  m_corners = corners == 3 || corners == 4 ? corners : 0;
  if (m_corners == 0) return;
  const std::size_t n = static_cast<std::size_t>(corners);
  for (std::size_t f = 0; f + n <= indices.size(); f += n) {
    ++m_faces;
    if (!m_runs.empty()) {
      Run& last = m_runs.back();
      bool extends = last.count < INT32_MAX;
      for (std::size_t i = 0; i < n && extends; ++i)
        extends = static_cast<std::int64_t>(last.first[i]) + last.count == indices[f + i];
      if (extends) {
        ++last.count;
        continue;
      }
    }
    Run run{{0, 0, 0, 0}, 1};
    for (std::size_t i = 0; i < n; ++i) run.first[i] = indices[f + i];
    m_runs.push_back(run);
  }
}

// Fills the aligned group of four around i at once: the faces that use a vertex
// mostly use its neighbours in the array too (the next faces of a row), and four
// lanes cost little more than one. Groups are filled whole, so a group is either
// filled or not; the tail past the last whole group is filled by project().
void LazyScreenProjection::fill(std::size_t i) {
  const std::size_t first = i & ~static_cast<std::size_t>(3);
#if defined(__SSE2__)
  if (first + 4 <= m_size) {
    std::uint8_t codes[4];
    const PipelineGlobals& g = pipeline();
    if (g.gTransC == 1.0f)
      projectFour<true, true>(m_world + first, 4, m_T, m_xo, m_yo, g, &m_vertices[first], codes);
    else
      projectFour<true, false>(m_world + first, 4, m_T, m_xo, m_yo, g, &m_vertices[first], codes);
    for (std::size_t k = first; k < first + 4; ++k) m_outcodes[k] |= kFilled;
    return;
  }
#endif
  m_vertices[i] = screenVertex(projectPoint(m_T, m_world[i]), m_xo, m_yo);
  m_outcodes[i] |= kFilled;
}

void LazyScreenProjection::project(std::span<const point_4> world, const view_transform& T,
                                   float xo, float yo) {
  const PipelineGlobals& g = pipeline();
  if (m_capacity < world.size()) {
    m_vertices = std::make_unique_for_overwrite<ScreenVertex[]>(world.size());
    m_capacity = world.size();
    m_outcodes.resize(world.size());
  }
  m_size = world.size();
  m_world = world.data();
  m_T.aElements = T.aElements;
  m_xo = xo;
  m_yo = yo;
  std::uint8_t* codes = m_outcodes.data();
  std::size_t i = 0;
  i = projectVectorised<false>(world.data(), world.size(), T, xo, yo, g, nullptr, codes);
  for (; i < world.size(); ++i) {
    codes[i] = 0;
    fill(i);
    codes[i] = static_cast<std::uint8_t>(outcode(m_vertices[i], g) | kFilled);
  }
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
