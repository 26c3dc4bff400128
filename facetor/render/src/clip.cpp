// clip.cpp: near-plane and screen-edge clipping of screen vertices.
#include <cstdint>

#include "render/primitives.h"

namespace render {

namespace {

// Interpolates each of the four bytes on its own, truncating toward zero and clamping to 0-255.
// For example, bytes 255 and 0 at t = 0.5 give 255 + int(-127.5) = 128.
std::uint32_t lerpBytes(std::uint32_t a, std::uint32_t b, float t) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFF);
    const int cb = static_cast<int>((b >> shift) & 0xFF);
    int c = ca + static_cast<int>(t * static_cast<float>(cb - ca));
    c = c < 0 ? 0 : (c > 255 ? 255 : c);
    out |= static_cast<std::uint32_t>(c) << shift;
  }
  return out;
}

// Crossing of a screen edge at parameter t (screen space): linear x/y and rhw,
// perspective-correct u, v, depth recomputed from the new rhw.
D3DTLVERTEX screenCrossing(const D3DTLVERTEX& a, const D3DTLVERTEX& b, float t) {
  // u and v are premultiplied by rhw, interpolated, then divided by the new rhw, because only
  // u·rhw and v·rhw vary linearly in screen space. The depth works out to gTrans33 * (1 - rhw). A
  // zero rhw gives inv = 0 instead of dividing.
  const PipelineGlobals& g = pipeline();
  D3DTLVERTEX o;
  o.sx = a.sx + t * (b.sx - a.sx);
  o.sy = a.sy + t * (b.sy - a.sy);
  o.rhw = a.rhw + t * (b.rhw - a.rhw);
  const float ua = a.tu * a.rhw, va = a.tv * a.rhw;
  const float ub = b.tu * b.rhw, vb = b.tv * b.rhw;
  const float inv = o.rhw != 0.0f ? 1.0f / o.rhw : 0.0f;
  o.tu = (ua + t * (ub - ua)) * inv;
  o.tv = (va + t * (vb - va)) * inv;
  o.sz = (g.gTrans33 * inv - g.gTrans33) * o.rhw;
  o.color = lerpBytes(a.color, b.color, t);
  o.specular = a.specular;
  return o;
}

enum class Edge { Top, Bottom, Left, Right };

// The boundaries are inclusive, so a vertex exactly on a clip edge counts as inside and is kept.
template <Edge E>
bool inside(const D3DTLVERTEX& v) {
  const PipelineGlobals& g = pipeline();
  if constexpr (E == Edge::Top) return v.sy >= g.gClipMinY;
  if constexpr (E == Edge::Bottom) return v.sy <= g.gClipMaxY;
  if constexpr (E == Edge::Left) return v.sx >= g.gClipMinX;
  return v.sx <= g.gClipMaxX;
}

// This is only called when the two ends lie on opposite sides, so the coordinate difference in the
// denominator is never zero.
template <Edge E>
float crossingT(const D3DTLVERTEX& a, const D3DTLVERTEX& b) {
  const PipelineGlobals& g = pipeline();
  if constexpr (E == Edge::Top) return (g.gClipMinY - a.sy) / (b.sy - a.sy);
  if constexpr (E == Edge::Bottom) return (g.gClipMaxY - a.sy) / (b.sy - a.sy);
  if constexpr (E == Edge::Left) return (g.gClipMinX - a.sx) / (b.sx - a.sx);
  return (g.gClipMaxX - a.sx) / (b.sx - a.sx);
}

// This is one Sutherland-Hodgman step. It emits a if a is inside, plus the crossing if the edge
// changes side; b is emitted by the next edge's call. There are never more than two outputs, which
// is why callers use a two-element tmp.
template <Edge E>
int clipEdge(const D3DTLVERTEX& a, const D3DTLVERTEX& b, D3DTLVERTEX* out) {
  const bool ain = inside<E>(a), bin = inside<E>(b);
  int n = 0;
  if (ain) out[n++] = a;
  if (ain != bin) out[n++] = screenCrossing(a, b, crossingT<E>(a, b));
  return n;
}

// One polygon stage: every edge including the closing one. Returns the output count,
// or -1 when the output would not fit in `capacity`.
template <Edge E>
int clipStage(const D3DTLVERTEX* in, int n, D3DTLVERTEX* out, int capacity) {
  int count = 0;
  D3DTLVERTEX tmp[2];
  for (int i = 0; i < n; ++i) {
    const int k = clipEdge<E>(in[i], in[i + 1 == n ? 0 : i + 1], tmp);
    if (count + k > capacity) return -1;
    for (int j = 0; j < k; ++j) out[count++] = tmp[j];
  }
  return count;
}

// Clips against the near plane in eye space first, then against the top, bottom, left and right
// edges, alternating between bufA and bufB. The last stage writes straight into out + count. Any
// stage left with fewer than 3 vertices, or any overflow, returns 0 with count unchanged;
// otherwise count grows by the returned vertex count. A triangle with one corner past the right
// edge comes back as 4 vertices.
int clipPolygon(const D3DTLVERTEX* v, const Eye3* e, int n, D3DTLVERTEX* out, int& count,
                int capacity) {
  D3DTLVERTEX bufA[kClipVertices];
  D3DTLVERTEX bufB[kClipVertices];
  D3DTLVERTEX tmp[2];
  int na = 0;
  for (int i = 0; i < n; ++i) {
    const int j = i + 1 == n ? 0 : i + 1;
    const int k = clipZminEdge(v[i], v[j], e[i], e[j], tmp);
    if (na + k > kClipVertices) return 0;
    for (int m = 0; m < k; ++m) bufA[na++] = tmp[m];
  }
  if (na < 3) return 0;
  int nb = clipStage<Edge::Top>(bufA, na, bufB, kClipVertices);
  if (nb < 3) return 0;
  na = clipStage<Edge::Bottom>(bufB, nb, bufA, kClipVertices);
  if (na < 3) return 0;
  nb = clipStage<Edge::Left>(bufA, na, bufB, kClipVertices);
  if (nb < 3) return 0;
  // count is checked before room is computed, so the right-edge stage is never given a negative
  // capacity.
  if (count < 0 || count > capacity) return 0;
  const int room = capacity - count;
  const int nr = clipStage<Edge::Right>(bufB, nb, out + count, room);
  if (nr < 3) return 0;
  count += nr;
  return nr;
}

// A line stage: the edge emits a (if inside) and the crossing; b is kept when inside.
template <Edge E>
int clipLine(D3DTLVERTEX* v) {
  D3DTLVERTEX out[3];
  int n = clipEdge<E>(v[0], v[1], out);
  if (inside<E>(v[1])) out[n++] = v[1];
  if (n < 2) return 0;
  v[0] = out[0];
  v[1] = out[1];
  return 2;
}

} // namespace

int clipZminEdge(const D3DTLVERTEX& a, const D3DTLVERTEX& b, const Eye3& ea, const Eye3& eb,
                 D3DTLVERTEX* out) {
  // Eye-space z of 1 or more is in front of the near plane, and exactly 1 counts as inside.
  const bool ain = ea.z >= 1.0f, bin = eb.z >= 1.0f;
  int n = 0;
  if (ain) out[n++] = a;
  if (ain == bin) return n;
  const PipelineGlobals& g = pipeline();
  // One end is at or past z = 1 and the other is not, so eb.z - ea.z is never zero.
  const float t = (1.0f - ea.z) / (eb.z - ea.z);
  D3DTLVERTEX& o = out[n++];
  // The crossing lies on the z = 1 plane, so it is projected by dividing eye x and y by
  // nearClipConst and adding the screen offset. Its u and v are linear in t.
  o.sx = (ea.x + t * (eb.x - ea.x)) / g.nearClipConst + g.gXoffset;
  o.sy = (ea.y + t * (eb.y - ea.y)) / g.nearClipConst + g.gYoffset;
  o.sz = 0.0f;
  o.rhw = 1.0f;
  o.tu = a.tu + t * (b.tu - a.tu);
  o.tv = a.tv + t * (b.tv - a.tv);
  o.color = lerpBytes(a.color, b.color, t);
  // Interpolated alpha byte in the top byte of the specular colour; nothing reads it.
  const int sa = static_cast<int>(a.specular >> 24), sb = static_cast<int>(b.specular >> 24);
  const int alpha = sa + static_cast<int>(t * static_cast<float>(sb - sa));
  o.specular = static_cast<std::uint32_t>(alpha & 0xFF) << 24;
  return n;
}

// Thin wrappers that expose each edge's template instantiation under a plain name.
int clipTopEdge(const D3DTLVERTEX& a, const D3DTLVERTEX& b, D3DTLVERTEX* out) {
  return clipEdge<Edge::Top>(a, b, out);
}
int clipBottomEdge(const D3DTLVERTEX& a, const D3DTLVERTEX& b, D3DTLVERTEX* out) {
  return clipEdge<Edge::Bottom>(a, b, out);
}
int clipLeftEdge(const D3DTLVERTEX& a, const D3DTLVERTEX& b, D3DTLVERTEX* out) {
  return clipEdge<Edge::Left>(a, b, out);
}
int clipRightEdge(const D3DTLVERTEX& a, const D3DTLVERTEX& b, D3DTLVERTEX* out) {
  return clipEdge<Edge::Right>(a, b, out);
}

// Triangles and quads share clipPolygon and differ only in the vertex count.
int clip_tri_zmin(const D3DTLVERTEX* v, const Eye3* e, D3DTLVERTEX* out, int& count, int capacity) {
  return clipPolygon(v, e, 3, out, count, capacity);
}
int clip_quad_zmin(const D3DTLVERTEX* v, const Eye3* e, D3DTLVERTEX* out, int& count,
                   int capacity) {
  return clipPolygon(v, e, 4, out, count, capacity);
}

int clip_line_top(D3DTLVERTEX* v) {
  return clipLine<Edge::Top>(v);
}
int clip_line_bottom(D3DTLVERTEX* v) {
  return clipLine<Edge::Bottom>(v);
}
int clip_line_left(D3DTLVERTEX* v) {
  return clipLine<Edge::Left>(v);
}
int clip_line_right(D3DTLVERTEX* v) {
  return clipLine<Edge::Right>(v);
}

// Clips against the near plane, then the top, bottom, left and right edges in that order; any
// stage that leaves nothing rejects the line. out is written even when a later stage rejects it,
// so callers must go by the return value.
int clip_line_zmin(const D3DTLVERTEX* v, const Eye3* e, D3DTLVERTEX* out) {
  D3DTLVERTEX tmp[3];
  int n = clipZminEdge(v[0], v[1], e[0], e[1], tmp);
  // b is kept only when it is in front of the near plane; clipZminEdge emits just a and the
  // crossing.
  if (e[1].z >= 1.0f) tmp[n++] = v[1];
  if (n < 2) return 0;
  out[0] = tmp[0];
  out[1] = tmp[1];
  if (!clip_line_top(out) || !clip_line_bottom(out) || !clip_line_left(out) ||
      !clip_line_right(out))
    return 0;
  return 2;
}

} // namespace render
