// frame.cpp: engine objects, the ordering table and RenderFrame.
#include "render/frame.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"
#include "render/display.h"
#include "render/overlay.h"

namespace render {

FrameGlobals& frame() {
  // The globals are allocated once and never deleted, so they remain valid through static
  // destruction. The large per-frame arrays are sized here, and resetFrame leaves their storage
  // alone.
  static FrameGlobals* globals = [] {
    auto* g = new FrameGlobals;
    g->TransformedVertices.resize(kMaxTransformedVertices);
    g->ProjectedVertices.resize(kMaxTransformedVertices);
    g->TransformedVertexLight.resize(kMaxTransformedVertices);
    g->TransformedVertexOrgLight.resize(kMaxTransformedVertices);
    g->aTLVertices.resize(kMaxTLVertices);
    g->OT_Prim_barrel.resize(kBarrelSize);
    return g;
  }();
  return *globals;
}

void setViewPerspective(int height) {
  matrix_4x4& m = frame().ViewPerspective;
  // Sets the screen scale to half the height on x and y and 1 on z; for 480 lines both x and y get
  // 240.
  m.aElements.fill(0.0f);
  m.aElements[0] = static_cast<float>(height) / 2.0f;
  m.aElements[5] = static_cast<float>(height) / 2.0f;
  m.aElements[10] = 1.0f;
}

void resetFrame() {
  FrameGlobals& f = frame();
  // Field by field: the shared arrays keep their storage.
  for (auto& o : f.game_object) o = object3D{};
  f.FINAL_base_object = 0;
  f.lTLVertCnt = 0;
  f.current_barrel_prim = 0;
  f.primsThisFrame = 0;
  // Every bucket is emptied; -1 ends a bucket's list.
  f.OT_table.fill(-1);
  f.loggedVertexLimit = f.loggedPrimLimit = f.loggedVertexBase = false;
  // Default lighting is ambient 64 on each channel and one light at 191; the second light is off,
  // with its direction straight down.
  f.AmbientR = f.AmbientG = f.AmbientB = 64;
  f.LightSource1Active = true;
  f.LightSource2Active = false;
  f.LightSource1R = f.LightSource1G = f.LightSource1B = 191;
  f.LightSource2R = f.LightSource2G = f.LightSource2B = 0;
  f.LightSourceDirection2 = vector_4{0, -1, 0};
  f.doPlayerOmni = false;
  f.forceSoftwareRendering = 0;
  f.Origin = point_4{0, 0, -10};
  f.Viewpoint = point_4{0, 0, 0};
  f.Up = vector_4{0, 1, 0};
  setViewPerspective(480);
  f.SecondCamera = matrix_4x4{};
  f.GameView = 0;
  f.debug_mode = f.edit_mode = 0;
  f.testCamera = point_4{0, 0, 0};
  f.cameraView = view_transform{};
  f.softwareView = view_transform{};
  f.deviceView = D3DMATRIX{};
  f.FrameCount = 0;
  f.FrameTime = f.oldFrameTime = f.FrameTime0 = f.FrameCount0 = 0;
  f.FrameRate = f.frameClicks = f.fpu = 0;
  f.FPUf = 0.0f;
  f.cycleCount4f = 0.0f;
  f.cycleCount4 = 0;
  f.gCpuTime = f.gLastCpuTime = 0;
  f.ft = 0.0f;
  f.timeSource = nullptr;
  f.cycleSource = nullptr;
  f.hooks = FrameHooks{};
}

void Init_GameObjects() {
  for (auto& o : frame().game_object) o = object3D{};
}

int FindFreeGameObject() {
  FrameGlobals& f = frame();
  // The search starts at FINAL_base_object (treated as 0 when negative), so slots below it are
  // never handed out. -1 means every slot from there on is active.
  for (int i = std::max(0, f.FINAL_base_object); i < kMaxGameObjects; ++i)
    if (!f.game_object[static_cast<std::size_t>(i)].active) return i;
  return -1;
}

void Process_GameObjects() {}

void ClearOT() {
  FrameGlobals& f = frame();
  // Empties the buckets and the per-frame counts but leaves current_barrel_prim where it was, so
  // the ring carries on from the last slot used.
  f.OT_table.fill(-1);
  f.lTLVertCnt = 0;
  f.primsThisFrame = 0;
}

namespace {

// The next ring slot, or -1 when this frame already holds a full ring (reusing a
// slot still linked in a bucket would corrupt that bucket's list).
int takePrim() {
  FrameGlobals& f = frame();
  // primsThisFrame counts pushes since ClearOT; once it reaches kBarrelSize, every slot is linked
  // into some bucket.
  if (f.primsThisFrame >= kBarrelSize) {
    if (!f.loggedPrimLimit) {
      engineLog(
          "NOTE : ordering table full (%d primitives): further primitives dropped this frame\n",
          kBarrelSize);
      f.loggedPrimLimit = true;
    }
    return -1;
  }
  // The slot is claimed only by pushPrim. If the caller abandons the primitive, the same slot is
  // handed out again.
  return f.current_barrel_prim;
}

void pushPrim(int slot, int bucket) {
  FrameGlobals& f = frame();
  OT_Prim& p = f.OT_Prim_barrel[static_cast<std::size_t>(slot)];
  // Pushes at the head. Each bucket is a singly linked list of ring indices, so a bucket is walked
  // newest first.
  p.link = f.OT_table[static_cast<std::size_t>(bucket)];
  f.OT_table[static_cast<std::size_t>(bucket)] = slot;
  // The mask wrap needs kBarrelSize to be a power of two.
  f.current_barrel_prim = (f.current_barrel_prim + 1) & (kBarrelSize - 1);
  ++f.primsThisFrame;
}

// Room for n more screen vertices, or false (logged once) at the bound.
bool reserveVertices(int n) {
  FrameGlobals& f = frame();
  // lTLVertCnt is the next free index in aTLVertices.
  if (f.lTLVertCnt + n <= kMaxTLVertices) return true;
  if (!f.loggedVertexLimit) {
    engineLog(
        "NOTE : screen vertex array full (%d vertices): further primitives dropped this frame\n",
        kMaxTLVertices);
    f.loggedVertexLimit = true;
  }
  return false;
}

} // namespace

void BeginDraw(RenderDevice& device) {
  device.beginScene();
}
void EndDraw(RenderDevice& device) {
  device.endScene();
}

void DrawOT(RenderDevice& device) {
  FrameGlobals& f = frame();
  DisplayGlobals& d = display();
  // Blending starts off and colour keying on. Blend state changes only when a primitive's flag
  // differs from the current state.
  device.setBlend(BlendMode::Off);
  device.setColorKey(true);
  bool blending = false;
  // Buckets are drawn in index order, so higher buckets paint over lower ones. 3D faces are kept
  // below kInterfaceBucket, so interface primitives land over them.
  for (int bucket = 0; bucket < kOTBuckets; ++bucket) {
    // At most a ring's worth of links per bucket: the walk ends on any list.
    int guard = kBarrelSize;
    for (int i = f.OT_table[static_cast<std::size_t>(bucket)];
         i >= 0 && i < kBarrelSize && guard-- > 0;
         i = f.OT_Prim_barrel[static_cast<std::size_t>(i)].link) {
      const OT_Prim& p = f.OT_Prim_barrel[static_cast<std::size_t>(i)];
      TextureHandle tex = 0;
      // Out-of-range pages, including -1 for untextured faces, draw with texture handle 0.
      if (p.prim_tpage >= 0 && p.prim_tpage < static_cast<int>(d.Texture.size()))
        tex = d.Texture[static_cast<std::size_t>(p.prim_tpage)].GetHandle();
      device.setTexture(tex);
      // Flag bit 0 enables blending, and bit 1 picks multiplicative over additive.
      if (p.flags & 1) {
        device.setBlend((p.flags & 2) ? BlendMode::Multiplicative : BlendMode::Additive);
        blending = true;
      } else if (blending) {
        device.setBlend(BlendMode::Off);
        blending = false;
      }
      const int first = p.prim_vertInd[0];
      // Skips primitives with fewer than 3 vertices or with indices outside this frame's written
      // range.
      if (first < 0 || p.prim_numvertex < 3 || first + p.prim_numvertex > f.lTLVertCnt) continue;
      device.drawTriangleFan({&f.aTLVertices[static_cast<std::size_t>(first)],
                              static_cast<std::size_t>(p.prim_numvertex)});
    }
  }
  // Leaves blending off for whatever is drawn next.
  if (blending) device.setBlend(BlendMode::Off);
}

namespace {
void push2D(const D3DTLVERTEX (&v)[4], int flags, int page) {
  FrameGlobals& f = frame();
  const int slot = takePrim();
  // The slot check runs first; if vertices then run out, the slot is left unclaimed.
  if (slot < 0 || !reserveVertices(4)) return;
  const int first = f.lTLVertCnt;
  std::copy(v, v + 4, f.aTLVertices.begin() + first);
  f.lTLVertCnt += 4;
  OT_Prim& p = f.OT_Prim_barrel[static_cast<std::size_t>(slot)];
  // page is 1-based, so page 0 becomes -1 and draws untextured.
  p.prim_tpage = page - 1;
  p.prim_numvertex = 4;
  // Index entries past the fourth repeat the last vertex, so all eight stay valid.
  for (int k = 0; k < 8; ++k) p.prim_vertInd[k] = first + (k < 4 ? k : 3);
  p.prim_otz = 0.0f;
  p.flags = flags & 3;
  pushPrim(slot, kInterfaceBucket);
}

D3DTLVERTEX flatVertex(float x, float y, float u, float v, std::uint32_t colour) {
  // z 0 and rhw 1 mean the point is already in screen space, with no perspective applied.
  return D3DTLVERTEX{x, y, 0.0f, 1.0f, colour, 0, u, v};
}
} // namespace

void Draw_2D_Prim(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
                  float u0, float v0, float u1, float v1, float u2, float v2, float u3, float v3,
                  int r, int g, int b, int flags, int page) {
  const std::uint32_t c = packColour(r, g, b);
  // Fan order: second corner, first, fourth, third.
  const D3DTLVERTEX v[4] = {flatVertex(x1, y1, u1, v1, c), flatVertex(x0, y0, u0, v0, c),
                            flatVertex(x3, y3, u3, v3, c), flatVertex(x2, y2, u2, v2, c)};
  push2D(v, flags, page);
}

void Draw_2D_Object(float cx, float cy, int page, float tx0, float ty0, float tx1, float ty1, int r,
                    int g, int b, int flags, float scale) {
  DisplayGlobals& d = display();
  float uu = 0.0f, vu = 0.0f;
  // Page p reads texture slot p-1. An out-of-range page leaves both units at 0, so every u and v
  // becomes 0.
  if (page >= 1 && page <= static_cast<int>(d.Texture.size())) {
    uu = d.Texture[static_cast<std::size_t>(page - 1)].Get_U_unit();
    vu = d.Texture[static_cast<std::size_t>(page - 1)].Get_V_unit();
  }
  // Half sizes of the texel rectangle after scaling: tx0 0, tx1 32 and scale 2 give hw 32, so the
  // quad spans cx-32 to cx+32.
  const float hw = (tx1 - tx0) * scale / 2.0f, hh = (ty1 - ty0) * scale / 2.0f;
  const std::uint32_t c = packColour(r, g, b);
  const float u0 = tx0 * uu, v0 = ty0 * vu, u1 = tx1 * uu, v1 = ty1 * vu;
  // Corners go (+hw,-hh), (-hw,-hh), (-hw,+hh), (+hw,+hh), with u1 on the +hw side and v1 on the
  // +hh side.
  const D3DTLVERTEX v[4] = {
      flatVertex(cx + hw, cy - hh, u1, v0, c), flatVertex(cx - hw, cy - hh, u0, v0, c),
      flatVertex(cx - hw, cy + hh, u0, v1, c), flatVertex(cx + hw, cy + hh, u1, v1, c)};
  push2D(v, flags, page);
}

namespace {
float triple(const float* a, const float* b, const float* c) {
  // c . (b x a)
  const float x = b[1] * a[2] - b[2] * a[1];
  const float y = b[2] * a[0] - b[0] * a[2];
  const float z = b[0] * a[1] - b[1] * a[0];
  return c[0] * x + c[1] * y + c[2] * z;
}
} // namespace

bool FacesIn2(const float* v) {
  // The sign of the triple product of the first three points decides facing. ProjectAndDraw drops
  // a face when this is true for its first three eye-space corners.
  return triple(v, v + 3, v + 6) < 0.0f;
}
bool FacesIn(const float* v) {
  // A quad of twelve floats is split into triangles 0-1-2 and 0-2-3, and both must pass.
  const float t0[9] = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
  const float t1[9] = {v[0], v[1], v[2], v[6], v[7], v[8], v[9], v[10], v[11]};
  return FacesIn2(t0) && FacesIn2(t1);
}

namespace {
bool objectFits(const object3D& obj, const SC1header_t& model) {
  FrameGlobals& f = frame();
  // Written as count <= limit - base so that the sum cannot overflow. The error is logged only
  // once until resetFrame clears the flag.
  const bool ok = obj.tvert_base_index >= 0 && obj.shades_base_index >= 0 &&
                  model.num_vertices <= kMaxTransformedVertices - obj.tvert_base_index &&
                  model.num_vertices <= kMaxTransformedVertices - obj.shades_base_index;
  if (!ok && !f.loggedVertexBase) {
    engineLog("ERROR : engine object vertices do not fit the transformed-vertex array\n");
    f.loggedVertexBase = true;
  }
  return ok;
}

void transformModel(const matrix_4x4& m, object3D& obj, float scale, const SC1header_t& model) {
  FrameGlobals& f = frame();
  if (!objectFits(obj, model)) return;
  point_4* out = &f.TransformedVertices[static_cast<std::size_t>(obj.tvert_base_index)];
  auto* shade = &f.TransformedVertexOrgLight[static_cast<std::size_t>(obj.shades_base_index)];
  const auto ambient = std::array<std::int16_t, 3>{static_cast<std::int16_t>(f.AmbientR),
                                                   static_cast<std::int16_t>(f.AmbientG),
                                                   static_cast<std::int16_t>(f.AmbientB)};
  for (int i = 0; i < model.num_vertices; ++i) {
    point_4 p = model.vertices[i];
    // A hot-wired entry replaces its vertex's model position before scaling. If several entries
    // name the same vertex, the last one wins.
    for (const HotWire& h : obj.HotWired_Vertex)
      if (h.vertex == i) p = h.position;
    p = point_4{p.GetX() * scale, p.GetY() * scale, p.GetZ() * scale, 1.0f};
    out[i] = point_4(m * p);
    // Each vertex shade starts at ambient, and the faces below can only raise it.
    shade[i] = ambient;
  }
  for (int fi = 0; fi < model.num_faces; ++fi) {
    const SC1face_t& face = model.faces[fi];
    if (face.num_vertices < 3 || face.num_vertices > 4) continue;
    bool linksOk = true;
    for (int k = 0; k < face.num_vertices; ++k)
      linksOk = linksOk && face.links[k] >= 0 && face.links[k] < model.num_vertices;
    if (!linksOk) continue;
    const point_4& p0 = out[face.links[0]];
    const point_4& p1 = out[face.links[1]];
    // The normal comes from the first edge and the edge to the last corner (corner 3 for quads,
    // corner 2 for triangles).
    const point_4& q = out[face.links[face.num_vertices == 4 ? 3 : 2]];
    vector_4 n =
        cross(vector_4{p1.GetX() - p0.GetX(), p1.GetY() - p0.GetY(), p1.GetZ() - p0.GetZ()},
              vector_4{q.GetX() - p0.GetX(), q.GetY() - p0.GetY(), q.GetZ() - p0.GetZ()});
    n.Normalize();
    float light[3] = {0, 0, 0};
    if (f.LightSource1Active) {
      // Each light contributes its colour times the clamped cosine; a face at 0.5 to light 1 gets
      // 95.5 per channel.
      const float i1 = std::clamp(dot3(n, pipeline().LightSourceDirection1), 0.0f, 1.0f);
      light[0] += i1 * static_cast<float>(f.LightSource1R);
      light[1] += i1 * static_cast<float>(f.LightSource1G);
      light[2] += i1 * static_cast<float>(f.LightSource1B);
    }
    if (f.LightSource2Active) {
      const float i2 = std::clamp(dot3(n, f.LightSourceDirection2), 0.0f, 1.0f);
      light[0] += i2 * static_cast<float>(f.LightSource2R);
      light[1] += i2 * static_cast<float>(f.LightSource2G);
      light[2] += i2 * static_cast<float>(f.LightSource2B);
    }
    // Shared vertices keep the brightest face's value rather than a sum. With ambient 64 and faces
    // giving 95.5 and 30, the vertex ends at 95.
    for (int k = 0; k < face.num_vertices; ++k) {
      auto& s = shade[face.links[k]];
      for (int c = 0; c < 3; ++c)
        s[static_cast<std::size_t>(c)] =
            std::max<std::int16_t>(s[static_cast<std::size_t>(c)],
                                   static_cast<std::int16_t>(std::min(light[c], 32767.0f)));
    }
  }
}
} // namespace

void Transform_SC1Game_Object(const matrix_4x4& m, object3D& obj, const SC1header_t& model, int) {
  transformModel(m, obj, 1.0f, model);
}

void ScaleTransform_SC1Game_Object(const matrix_4x4& m, object3D& obj, float scale,
                                   const SC1header_t& model, int) {
  transformModel(m, obj, scale, model);
}

void MovingLight_SC1Game_Object(object3D& obj, const SC1header_t& model) {
  FrameGlobals& f = frame();
  if (!objectFits(obj, model)) return;
  const auto base = static_cast<std::size_t>(obj.shades_base_index);
  const point_4* verts = &f.TransformedVertices[static_cast<std::size_t>(obj.tvert_base_index)];
  for (int i = 0; i < model.num_vertices; ++i) {
    // Starts from the stored base lighting on each call, so the omni term never builds up across
    // frames. transformModel must already have run for this object.
    auto s = f.TransformedVertexOrgLight[base + static_cast<std::size_t>(i)];
    if (f.doPlayerOmni) {
      const float dx = verts[i].GetX() - f.testCamera.GetX();
      const float dy = verts[i].GetY() - f.testCamera.GetY();
      const float dz = verts[i].GetZ() - f.testCamera.GetZ();
      // Light falls off with the squared distance (1/32768 per square unit).
      const float term =
          std::max(0.0f, 255.0f - (dx * dx + dy * dy + dz * dz) * (1.0f / 32768.0f) * 255.0f);
      // Adds the same term to all three channels, capped at 32767. At 64 units the loss is
      // 4096/32768*255 ≈ 31.9, so the vertex gains about 223; beyond about 181 units it gains
      // nothing.
      for (auto& c : s) c = static_cast<std::int16_t>(std::min(32767.0f, c + term));
    }
    f.TransformedVertexLight[base + static_cast<std::size_t>(i)] = s;
  }
}

void ProjectAndDraw_SC1Game_Object(RenderDevice&, float xo, float yo, const view_transform& T,
                                   object3D& obj, const SC1header_t& model) {
  FrameGlobals& f = frame();
  PipelineGlobals& g = pipeline();
  if (!objectFits(obj, model)) return;
  g.gXoffset = xo;
  g.gYoffset = yo;
  const auto vbase = static_cast<std::size_t>(obj.tvert_base_index);
  const auto sbase = static_cast<std::size_t>(obj.shades_base_index);
  ProjectedVertex* pv = &f.ProjectedVertices[vbase];
  // Projects this object's slice of transformed vertices into the matching slice of
  // ProjectedVertices, at the same base index.
  projectVertices({&f.TransformedVertices[vbase], static_cast<std::size_t>(model.num_vertices)}, T,
                  {pv, static_cast<std::size_t>(model.num_vertices)});

  for (int fi = 0; fi < model.num_faces; ++fi) {
    const SC1face_t& face = model.faces[fi];
    const int n = face.num_vertices;
    if (n < 3 || n > 4 || face.material_id < 0 || face.material_id >= model.num_exp_mats ||
        !model.Matdefs)
      continue;
    bool linksOk = true;
    for (int k = 0; k < n; ++k)
      linksOk = linksOk && face.links[k] >= 0 && face.links[k] < model.num_vertices;
    if (!linksOk) continue;
    const int slot = takePrim();
    // A full ring or a full vertex array ends the whole object, not only this face.
    if (slot < 0) return;
    // Room for the four input corners plus the clipper's output is reserved up front, so clipping
    // cannot write past aTLVertices.
    if (!reserveVertices(4 + kClipVertices)) return;
    const int mark = f.lTLVertCnt;
    D3DTLVERTEX* in = &f.aTLVertices[static_cast<std::size_t>(mark)];
    // The input corners take four slots at mark, and the clipped output goes after them.
    f.lTLVertCnt += 4;

    int left = 0, right = 0, top = 0, bottom = 0;
    for (int k = 0; k < n; ++k) {
      const ProjectedVertex& p = pv[face.links[k]];
      in[k].sx = p.sx + xo;
      in[k].sy = p.sy + yo;
      left += in[k].sx < g.gClipMinX;
      right += in[k].sx > g.gClipMaxX;
      top += in[k].sy < g.gClipMinY;
      bottom += in[k].sy > g.gClipMaxY;
    }
    // Trivial reject when every corner is beyond the same clip edge. Each rejection rewinds
    // lTLVertCnt to mark and leaves the ring slot unclaimed.
    if (left == n || right == n || top == n || bottom == n) {
      f.lTLVertCnt = mark;
      continue;
    }
    const ProjectedVertex& a = pv[face.links[0]];
    const ProjectedVertex& b = pv[face.links[1]];
    const ProjectedVertex& c = pv[face.links[2]];
    const float eyes[9] = {a.ex, a.ey, a.ez, b.ex, b.ey, b.ez, c.ex, c.ey, c.ez};
    // Back-face cull on the eye-space positions of the first three corners.
    if (FacesIn2(eyes)) {
      f.lTLVertCnt = mark;
      continue;
    }
    const MatDef& mat = model.Matdefs[face.material_id];
    // A face is textured only when its material asks for it and UVs exist. Its page is the
    // material offset plus the object's base page, never below 0.
    const bool textured = mat.Type != 0 && model.UVfs;
    OT_Prim& prim = f.OT_Prim_barrel[static_cast<std::size_t>(slot)];
    prim.prim_tpage = textured ? std::max(0, mat.TexOff + obj.base_page) : -1;
    // Transparency above 0.25 sets bit 0 only, which gives additive blending.
    prim.flags = mat.Trans > 0.25f ? 1 : 0;

    Eye3 eye[4];
    bool allFar = true, allNear = true;
    for (int k = 0; k < n; ++k) {
      const ProjectedVertex& p = pv[face.links[k]];
      const auto& s = f.TransformedVertexLight[sbase + static_cast<std::size_t>(face.links[k])];
      float rgb[3] = {static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[2])};
      if (model.num_color_vertex > 0 && model.ColorVx && face.CVlinks[k] >= 0 &&
          face.CVlinks[k] < model.num_color_vertex) {
        const RGBf& cv = model.ColorVx[face.CVlinks[k]];
        rgb[0] *= cv.r / 255.0f;
        rgb[1] *= cv.g / 255.0f;
        rgb[2] *= cv.b / 255.0f;
      }
      // GO_Red tints only the red channel; all three channels are capped at 255 before packing.
      rgb[0] += static_cast<float>(obj.GO_Red);
      in[k].color = packColour(static_cast<int>(std::min(rgb[0], 255.0f)),
                               static_cast<int>(std::min(rgb[1], 255.0f)),
                               static_cast<int>(std::min(rgb[2], 255.0f)));
      in[k].specular = 0;
      if (textured && face.UVlinks[k] >= 0 && face.UVlinks[k] < model.num_uvs) {
        in[k].tu = model.UVfs[face.UVlinks[k]].Uf;
        in[k].tv = 1.0f - model.UVfs[face.UVlinks[k]].Vf;
      } else {
        in[k].tu = in[k].tv = 0.0f;
      }
      // rhw is 1 / eye depth, and sz is the projected Z times rhw.
      in[k].rhw = 1.0f / p.ez;
      in[k].sz = p.Z * in[k].rhw;
      eye[k] = Eye3{p.ex, p.ey, p.ez};
      allFar = allFar && in[k].sz >= 1.0f;
      allNear = allNear && in[k].sz < 0.0f;
    }
    // Faces wholly at or beyond the far plane (sz ≥ 1) or wholly behind the near plane (sz < 0)
    // are dropped before clipping.
    if (allFar || allNear) {
      f.lTLVertCnt = mark;
      continue;
    }
    int count = f.lTLVertCnt;
    const int first = count;
    // The clipper appends the clipped polygon at count, advances count, and returns the polygon's
    // vertex count.
    const int clipped = n == 3
                            ? clip_tri_zmin(in, eye, f.aTLVertices.data(), count, kMaxTLVertices)
                            : clip_quad_zmin(in, eye, f.aTLVertices.data(), count, kMaxTLVertices);
    if (clipped < 3) {
      f.lTLVertCnt = mark;
      continue;
    }
    f.lTLVertCnt = count;
    float minZ = f.aTLVertices[static_cast<std::size_t>(first)].sz;
    for (int k = 1; k < clipped; ++k)
      minZ = std::min(minZ, f.aTLVertices[static_cast<std::size_t>(first + k)].sz);
    // The sort key comes from the nearest clipped vertex: minZ 0.25 gives 256. Blended faces halve
    // it, which moves them toward the front buckets.
    float key = 1024.0f * minZ;
    if (prim.flags & 1) key *= 0.5f;
    // The negated test also rejects NaN.
    if (!(key >= 0.0f && key < 1024.0f)) {
      f.lTLVertCnt = mark;
      continue;
    }
    prim.prim_numvertex = clipped;
    // Unused index entries repeat the last clipped vertex.
    for (int k = 0; k < 8; ++k) prim.prim_vertInd[k] = first + std::min(k, clipped - 1);
    prim.prim_otz = key;
    // The front bucket belongs to the interface: 3D primitives stop one short of it.
    const int bucket = std::min(1024 - static_cast<int>(key), kInterfaceBucket - 1);
    // Key 256 goes to bucket 768 and key 768 to bucket 256, so nearer faces land in higher buckets
    // and are painted later.
    pushPrim(slot, bucket);
  }
}

const SC1header_t* chooseDetailModel(const object3D& obj, const point_4& camera) {
  const float dx = obj.x - camera.GetX(), dy = obj.y - camera.GetY(), dz = obj.z - camera.GetZ();
  const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Beyond 25 units the second low-detail model is used and beyond 15 the first, each only when
  // set. At 20 units with no model_base_low1, the full model is used.
  if (dist > 25.0f && obj.model_base_low2) return obj.model_base_low2;
  if (dist > 15.0f && obj.model_base_low1) return obj.model_base_low1;
  return obj.model_base;
}

namespace {
void drawObject(RenderDevice& device, object3D& obj, float xo, float yo) {
  FrameGlobals& f = frame();
  // render_type 1 always takes the software path, and 2 takes it only when forced, when the device
  // has no mesh path or when the object has no vertex buffer. Any other type takes the mesh path.
  const bool software = obj.render_type == 1 ||
                        (obj.render_type == 2 && (f.forceSoftwareRendering == 1 ||
                                                  !device.hasMeshPath() || !obj.lpvbModelBase));
  const SC1header_t* model = chooseDetailModel(obj, f.testCamera);
  if (!model) return;
  if (software) {
    const bool moved = obj.x != obj.old_x || obj.y != obj.old_y || obj.z != obj.old_z ||
                       obj.angle_x != obj.old_angle_x || obj.angle_y != obj.old_angle_y ||
                       obj.angle_z != obj.old_angle_z;
    // changed_orient caches the transform. It is cleared when the position, an angle or the chosen
    // model differs from last time, and only then are the transform and base lighting rebuilt.
    if (moved || model != obj.old_model_base) obj.changed_orient = 0;
    if (!obj.changed_orient) {
      obj.old_x = obj.x;
      obj.old_y = obj.y;
      obj.old_z = obj.z;
      obj.old_angle_x = obj.angle_x;
      obj.old_angle_y = obj.angle_y;
      obj.old_angle_z = obj.angle_z;
      obj.changed_orient = 1;
      matrix_4x4 m;
      if (obj.typeflags & 0x1000) {
        // Faces the camera: transpose of the camera's rotation, then the z angle.
        matrix_4x4 r{DoNotInitialize{}};
        const auto& c = f.cameraView.aElements;
        r.aElements = {c[0], c[4], c[8], 0, c[1], c[5], c[9], 0, c[2], c[6], c[10], 0, 0, 0, 0, 1};
        r.ConcatenateZRotation2(obj.angle_z);
        m = r;
        // Translation goes into the fourth column after the rotation is built.
        m.aElements[3] = obj.x;
        m.aElements[7] = obj.y;
        m.aElements[11] = obj.z;
      } else {
        // The translation is concatenated first, then the rotations about x, y and z.
        m.ConcatenateXTranslation(obj.x);
        m.ConcatenateYTranslation(obj.y);
        m.ConcatenateZTranslation(obj.z);
        m.ConcatenateXRotation2(obj.angle_x);
        m.ConcatenateYRotation2(obj.angle_y);
        m.ConcatenateZRotation2(obj.angle_z);
      }
      if (obj.scale == 1.0f)
        Transform_SC1Game_Object(m, obj, *model, 0);
      else
        ScaleTransform_SC1Game_Object(m, obj, obj.scale, *model, 0);
    }
    // Lighting and projection run every frame even when the transform is cached, since the camera
    // and the omni light can move.
    MovingLight_SC1Game_Object(obj, *model);
    ProjectAndDraw_SC1Game_Object(device, xo, yo, f.softwareView, obj, *model);
  } else {
    D3DMATRIX world;
    D3DUtil_SetIdentityMatrix(world);
    // The mesh path applies only the y angle and the position; the x and z angles and the scale
    // are not used.
    d3dYRotation(world, static_cast<float>(obj.angle_y));
    world._41 = obj.x;
    world._42 = obj.y;
    world._43 = obj.z;
    device.setTransform(TransformKind::World, world);
    for (int fi = 0; fi < model->num_faces; ++fi) {
      const SC1face_t& face = model->faces[fi];
      if (face.num_vertices < 3 || face.num_vertices > 4) continue;
      TextureHandle tex = 0;
      if (face.material_id >= 0 && face.material_id < model->num_exp_mats && model->Matdefs &&
          model->Matdefs[face.material_id].Type != 0) {
        const int page = model->Matdefs[face.material_id].TexOff + obj.base_page;
        // Only pages 0–3 map to loaded textures; any other page draws untextured.
        if (page >= 0 && page < 4)
          tex = display().Texture[static_cast<std::size_t>(page)].GetHandle();
      }
      device.drawMeshFan(*obj.lpvbModelBase,
                         {face.d3dVLinks, static_cast<std::size_t>(face.num_vertices)}, tex);
    }
  }
  // Recorded after drawing, so the next call can detect a change of detail model.
  obj.old_model_base = model;
}
} // namespace

void advanceFrameClock() {
  FrameGlobals& f = frame();
  // A timeSource, when set, replaces the system millisecond clock.
  const std::uint32_t now = f.timeSource ? f.timeSource() : platform::timeGetTime();
  ++f.FrameCount;
  f.FrameTime = now;
  // Unsigned subtraction stays correct across counter wrap-around.
  const std::uint32_t elapsed = f.FrameTime - f.oldFrameTime;
  // fpu counts whole 16 ms steps: 50 ms gives 3.
  f.fpu = elapsed / 16;
  f.frameClicks = elapsed;
  // Once more than a second has passed, the rate is frames over that span: 120 frames in 2000 ms
  // gives 60. frameClicks reads 1000 on that frame.
  if (f.FrameTime - f.FrameTime0 > 1000) {
    f.FrameRate = (f.FrameCount - f.FrameCount0) * 1000 / (f.FrameTime - f.FrameTime0);
    f.FrameCount0 = f.FrameCount;
    f.FrameTime0 = f.FrameTime;
    f.frameClicks = 1000;
  }
  const std::int64_t freq = display().rdtsc_freq;
  if (freq > 0) {
    f.gLastCpuTime = f.gCpuTime;
    f.gCpuTime = f.cycleSource ? f.cycleSource() : readTimeStampCounter();
    const auto ms = [freq](std::uint64_t c) {
      return static_cast<std::int64_t>(static_cast<long double>(c) * 1000.0L /
                                       static_cast<long double>(freq));
    };
    // Each reading is converted to milliseconds before subtracting.
    f.FPUf = static_cast<float>(ms(f.gCpuTime) - ms(f.gLastCpuTime));
  } else {
    // Without a time-stamp counter: the millisecond clock, scaled and capped.
    f.FPUf = std::min(static_cast<float>(elapsed) * 0.06f, 8.0f);
  }
  f.oldFrameTime = f.FrameTime;
}

void RenderFrame(RenderDevice& device) {
  FrameGlobals& f = frame();
  PipelineGlobals& g = pipeline();

  // cycleCount4 steps through 0–3 as FPUf accumulates, one step per 4 units: 13.0 gives 3.
  // Subtracting 64 keeps the float small without changing the phase, since 64 is a multiple of 16.
  f.cycleCount4f += f.FPUf;
  f.cycleCount4 = static_cast<int>(f.cycleCount4f * 0.25f) & 3;
  if (f.cycleCount4f > 64.0f) f.cycleCount4f -= 64.0f;

  // A lost device is restored, together with every texture, before anything is drawn.
  if (device.isLost()) {
    engineLog("RenderFrame - Need to Restore Surfaces...\n");
    device.restore();
    for (auto& t : display().Texture) t.Restore(device);
  }

  device.clear(0, 0, static_cast<int>(g.gRangeX), static_cast<int>(g.gRangeY), 0x000000, 1.0f);
  // Must precede every queueing call below, because all 2D and 3D primitives go into the ordering
  // table this empties.
  ClearOT();

  vector_4 dir{f.Viewpoint.GetX() - f.Origin.GetX(), f.Viewpoint.GetY() - f.Origin.GetY(),
               f.Viewpoint.GetZ() - f.Origin.GetZ()};
  dir.Normalize();
  // GameView 1 or 2 takes the camera from SecondCamera. Otherwise it is built from Origin, the
  // normalised direction to Viewpoint, and Up.
  if (f.GameView == 1 || f.GameView == 2)
    f.cameraView.from_matrix(f.SecondCamera);
  else
    f.cameraView = view_transform(f.Origin, dir, f.Up);
  // The device view always uses Origin and Viewpoint with world y up, while the software view
  // combines ViewPerspective with cameraView.
  D3DUtil_SetViewMatrix(f.deviceView, vector_4(f.Origin), vector_4(f.Viewpoint), vector_4{0, 1, 0});
  device.setTransform(TransformKind::View, f.deviceView);
  f.softwareView.from_matrix(f.ViewPerspective * f.cameraView);
  // testCamera feeds level-of-detail choice and the omni light in drawObject.
  f.testCamera = f.Origin;

  BeginDraw(device);
  const float xo = g.gRangeX / 2.0f, yo = g.gRangeY / 2.0f;
  for (auto& obj : f.game_object)
    if (obj.active) drawObject(device, obj, xo, yo);

  showConsoleMessages();
  drawToolCursor();
  drawToolBar();
  if (f.hooks.drawDragBox) f.hooks.drawDragBox(device);
  drawEditGrid(device, xo, yo, f.softwareView);
  if (f.hooks.drawEditorGeometry) f.hooks.drawEditorGeometry(device, xo, yo, f.softwareView);
  if (f.hooks.beforeDrawOT) f.hooks.beforeDrawOT(device);
  // The queued table is drawn only after every queueing call above; EndDraw then closes the scene.
  DrawOT(device);
  EndDraw(device);

  // The clock advances after drawing, so the FPUf used at the top of the next frame reflects this
  // frame's duration.
  advanceFrameClock();
}

} // namespace render
