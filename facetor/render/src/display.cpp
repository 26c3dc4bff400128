// display.cpp: projection utilities, palette, mode menu, clock probe, model fix-up.
#include "render/display.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include "platform/clock.h"
#include "render/primitives.h"

namespace render {

// A function-local static, built on first call and shared by every caller, so resetDisplay, not
// reconstruction, returns it to its defaults.
DisplayGlobals& display() {
  static DisplayGlobals globals;
  return globals;
}

void resetDisplay() {
  DisplayGlobals& d = display();
  // Textures are released while the device pointer is still set; the pointer is cleared only
  // afterwards.
  for (auto& t : d.Texture) t.Release();
  d.d3dDevice = nullptr;
  d.log = nullptr;
  d.ScreenSize[0] = 640;
  d.ScreenSize[1] = 480;
  d.gUserWidth = 640;
  d.gUserHeight = 480;
  d.gUserBitDepth = 16;
  d.WantZBuffer = 1;
  d.HaveZBuffer = 0;
  d.bGotTLHal = 1;
  d.CullMode = 1;
  d.TextureDither = 0;
  d.TexturePerspective = 1;
  d.TextureLinear = 0;
  d.d3dName = "RGB";
  d.rdtsc_freq = 0;
  d.pauseApplication = nullptr;
}

// Does nothing until display().log is set. Messages longer than 1023 characters are cut off by
// vsnprintf.
void engineLog(const char* format, ...) {
  platform::LogFile* log = display().log;
  if (!log) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  log->write(buffer);
}

int Init3DState(RenderDevice& device) {
  DisplayGlobals& d = display();
  // Depth testing and depth writing both follow HaveZBuffer, so it must be set before this runs;
  // setUpDemoScene sets it to 1 ahead of attachRenderDevice.
  device.setDepth(d.HaveZBuffer != 0, d.HaveZBuffer != 0);
  // Slot numbers matter, not load order. Draw_2D_Object's page p uses Texture[p-1], and 3D faces
  // index slots directly, so the tools, number, console and cursor pages sit at slots 0, 1, 2 and
  // 3.
  d.Texture[0].Load(device, "toolbar\\tools1.bmp", 1);
  d.Texture[3].Load(device, "toolbar\\cursors1.bmp", 1);
  d.Texture[1].Load(device, "toolbar\\num1.bmp", 1);
  d.Texture[2].Load(device, "toolbar\\console.bmp", 1);
  return 1;
}

int attachRenderDevice(RenderDevice& device) {
  DisplayGlobals& d = display();
  // The device and screen size are recorded before the clip window, Init3DState and init_tables
  // run, so all of them see the new device.
  d.d3dDevice = &device;
  d.ScreenSize[0] = device.width();
  d.ScreenSize[1] = device.height();
  setClipWindow(device.width(), device.height());
  Init3DState(device);
  init_tables();
  return 1;
}

void D3DUtil_SetIdentityMatrix(D3DMATRIX& m) {
  m = D3DMATRIX{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

long D3DUtil_SetProjectionMatrix(D3DMATRIX& m, float fov, float aspect, float nearPlane,
                                 float farPlane) {
  // Rejects a near plane equal to the far plane, where q would divide by zero, and a field of view
  // whose half-angle sine is near zero, where the cotangent would blow up.
  if (std::fabs(farPlane - nearPlane) < 0.01f) return kE_INVALIDARG;
  if (std::fabs(std::sin(fov / 2)) < 0.01f) return kE_INVALIDARG;
  // Both scales are the cotangent of the half-angle, with x also multiplied by aspect. For fov
  // pi/2, cos/sin of pi/4 is 1, so w = aspect and h = 1.
  const float w = aspect * (std::cos(fov / 2) / std::sin(fov / 2));
  const float h = 1.0f * (std::cos(fov / 2) / std::sin(fov / 2));
  // q maps view depth so that near lands on 0 and far on 1 after the divide by w. With near 1 and
  // far 101, q = 1.01 and _43 = -1.01: z = 1 gives 0/1 and z = 101 gives 101/101.
  const float q = farPlane / (farPlane - nearPlane);
  std::memset(&m, 0, sizeof m);
  m._11 = w;
  m._22 = h;
  m._33 = q;
  // _34 = 1 copies view-space z into w, which gives the perspective divide.
  m._34 = 1.0f;
  m._43 = -q * nearPlane;
  return kS_OK;
}

long D3DUtil_SetProjectionMatrixTL(D3DMATRIX& m, float fov, float aspect, float nearPlane,
                                   float farPlane) {
  return D3DUtil_SetProjectionMatrix(m, fov, aspect, nearPlane, farPlane);
}

long SetProjectionMatrixGlobals(D3DMATRIX& m, float fov, float aspect, float nearPlane,
                                float farPlane) {
  const long hr = D3DUtil_SetProjectionMatrix(m, fov, aspect, nearPlane, farPlane);
  if (hr != kS_OK) return hr;
  PipelineGlobals& g = pipeline();
  // The software pipeline keeps the raw sine beside the derived terms. For fov pi/2, near 1 and
  // far 101, gTransS ≈ 0.7071 and gTransQ ≈ 0.7071 / 0.9901 ≈ 0.714; nearClipConst is the
  // reciprocal of the x scale.
  g.gTransS = std::sin(fov / 2);
  g.gTransC = m._11;
  g.gTransQ = g.gTransS / (1.0f - nearPlane / farPlane);
  g.gTrans33 = m._33;
  g.gTrans34 = m._43;
  g.nearClipConst = 1.0f / g.gTransC;
  return kS_OK;
}

float SquareMagnitude(const vector_4& v) {
  return dot3(v, v);
}
float DotProduct(const vector_4& a, const vector_4& b) {
  return dot3(a, b);
}

long D3DUtil_SetViewMatrix(D3DMATRIX& m, const vector_4& from, const vector_4& at,
                           const vector_4& worldUp) {
  // view becomes the unit forward vector. When from equals at there is no direction, and the call
  // is rejected.
  vector_4 view{at.GetX() - from.GetX(), at.GetY() - from.GetY(), at.GetZ() - from.GetZ()};
  const float length = std::sqrt(SquareMagnitude(view));
  if (length < 1e-6f) return kE_INVALIDARG;
  view = vector_4{view.GetX() / length, view.GetY() / length, view.GetZ() / length};

  // Removes the forward component from a candidate, so the up axis comes out perpendicular to
  // view.
  auto upFrom = [&](const vector_4& candidate) {
    const float d = DotProduct(candidate, view);
    return vector_4{candidate.GetX() - d * view.GetX(), candidate.GetY() - d * view.GetY(),
                    candidate.GetZ() - d * view.GetZ()};
  };
  vector_4 up = upFrom(worldUp);
  // When worldUp is parallel to view its projection vanishes, and the world y axis and then the z
  // axis are tried in turn. For example, looking straight down with worldUp (0,1,0) falls through
  // to (0,0,1).
  if (SquareMagnitude(up) < 1e-6f) {
    up = upFrom(vector_4{0, 1, 0});
    if (SquareMagnitude(up) < 1e-6f) {
      up = upFrom(vector_4{0, 0, 1});
      if (SquareMagnitude(up) < 1e-6f) return kE_INVALIDARG;
    }
  }
  up.Normalize();
  // right = up × view completes the basis. The axes go in as columns and the bottom row holds
  // -from·axis, so the point at from maps to the origin.
  const vector_4 right = cross(up, view);
  D3DUtil_SetIdentityMatrix(m);
  m._11 = right.GetX();
  m._12 = up.GetX();
  m._13 = view.GetX();
  m._21 = right.GetY();
  m._22 = up.GetY();
  m._23 = view.GetY();
  m._31 = right.GetZ();
  m._32 = up.GetZ();
  m._33 = view.GetZ();
  m._41 = -DotProduct(from, right);
  m._42 = -DotProduct(from, up);
  m._43 = -DotProduct(from, view);
  return kS_OK;
}

int set_wbuffer_planes(RenderDevice& device, float nearPlane, float farPlane) {
  // Returns 1 without touching the device when far does not exceed near, and 0 on success.
  if (farPlane <= nearPlane) return 1;
  D3DMATRIX m;
  D3DUtil_SetIdentityMatrix(m);
  device.setTransform(TransformKind::World, m);
  device.setTransform(TransformKind::View, m);
  // Only _33 differs from identity, so w stays 1 and no perspective divide happens.
  m._33 = farPlane / (farPlane - nearPlane);
  device.setTransform(TransformKind::Projection, m);
  return 0;
}

std::array<BmpRgb, 256> buildPalette8(std::span<const BmpRgb, 20> systemColours) {
  std::array<BmpRgb, 256> p{};
  // Entries 0–9 take the first ten system colours and entries 246–255 take the last ten.
  for (int i = 0; i < 10; ++i) {
    p[static_cast<std::size_t>(i)] = systemColours[static_cast<std::size_t>(i)];
    p[static_cast<std::size_t>(246 + i)] = systemColours[static_cast<std::size_t>(10 + i)];
  }
  // Three 64-step ramps fill 10–73 with red, 74–137 with green and 138–201 with blue; (255*k)/63
  // runs 0, 4, 8 … 255. Entries 202–245 stay black from the zero-initialised array.
  for (int k = 0; k < 64; ++k) {
    const auto v = static_cast<std::uint8_t>((255 * k) / 63);
    p[static_cast<std::size_t>(10 + k)] = BmpRgb{v, 0, 0};
    p[static_cast<std::size_t>(74 + k)] = BmpRgb{0, v, 0};
    p[static_cast<std::size_t>(138 + k)] = BmpRgb{0, 0, v};
  }
  return p;
}

std::uint32_t packDisplayMode(const DisplayMode& mode) {
  // Width goes in bits 0–11, height in bits 12–23 and bits per pixel in bits 24–31. Each is masked
  // first, so a width above 4095 wraps. 640x480x16 packs to 0x101E0280.
  return (static_cast<std::uint32_t>(mode.width) & 0xFFF) |
         ((static_cast<std::uint32_t>(mode.height) & 0xFFF) << 12) |
         ((static_cast<std::uint32_t>(mode.bitsPerPixel) & 0xFF) << 24);
}

DisplayMode unpackDisplayMode(std::uint32_t data) {
  return DisplayMode{static_cast<int>(data & 0xFFF), static_cast<int>((data >> 12) & 0xFFF),
                     static_cast<int>((data >> 24) & 0xFF)};
}

bool modeListedInMenu(const DisplayMode& mode) {
  // Modes of 8 bits or fewer, and any mode smaller than 640x480, stay out of the menu.
  return mode.bitsPerPixel > 8 && mode.width >= 640 && mode.height >= 480;
}

std::string modeMenuText(const DisplayMode& mode) {
  char text[48];
  std::snprintf(text, sizeof text, "%dx%dx%d", mode.width, mode.height, mode.bitsPerPixel);
  return text;
}

std::uint64_t readTimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
  // Reads the time-stamp counter on x86. Elsewhere it returns 0, and hasTimeStampCounter reports
  // false, so GetProcessorSpeed stops before using it.
  return __rdtsc();
#else
  return 0;
#endif
}

namespace {
bool hasTimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  // CPUID leaf 1 reports the time-stamp counter in EDX bit 4.
  return (edx & (1u << 4)) != 0;
#else
  return false;
#endif
}
} // namespace

int GetProcessorSpeed() {
  DisplayGlobals& d = display();
  // rdtsc_freq is cleared first, so any early return leaves it at 0 and advanceFrameClock falls
  // back to the millisecond clock.
  d.rdtsc_freq = 0;
  if (!hasTimeStampCounter()) return 0;
  // The original raised its priority around a spin; here a short sleep against the
  // monotonic clock gives the same ratio without asking for real-time priority.
  const std::int64_t frequency = platform::highResFrequency();
  const std::int64_t t0 = platform::highResCounter();
  const std::uint64_t c0 = readTimeStampCounter();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::int64_t t1 = platform::highResCounter();
  const std::uint64_t c1 = readTimeStampCounter();
  const long double ticks = static_cast<long double>(t1 - t0);
  const long double cycles = static_cast<long double>(c1 - c0);
  // Gives 0 when either clock shows no forward movement or the counter frequency is not positive.
  if (ticks <= 0 || cycles <= 0 || frequency <= 0) return 0;
  const long double micro = ticks * 1000000.0L / static_cast<long double>(frequency);
  // rdtsc_freq is cycles per second, found as cycles × counter frequency / counter ticks.
  d.rdtsc_freq = static_cast<std::int64_t>(cycles * static_cast<long double>(frequency) / ticks);
  if (micro < 1) return 0;
  // Cycles per microsecond, rounded to nearest: 60,000,000 cycles over 20,000 µs gives 3000.
  return static_cast<int>((cycles + micro / 2) / micro);
}

std::optional<std::vector<MeshVertex>> getVertexBuffer(const SC1header_t& model, float scale) {
  engineLog("Request to get Vertex Buffer\n");
  if (display().bGotTLHal != 1) return std::nullopt;
  engineLog("-   getting VB\n");
  // A negative count, or a positive count with no array, fails. A count of zero gives an empty
  // buffer.
  if (model.numD3DGWVertex < 0 || (model.numD3DGWVertex > 0 && !model.d3dGWVertex)) {
    engineLog("    - failed CreateVertexBuffer\n");
    return std::nullopt;
  }
  std::vector<MeshVertex> vb(static_cast<std::size_t>(model.numD3DGWVertex));
  for (std::size_t i = 0; i < vb.size(); ++i) {
    const GWVertex& s = model.d3dGWVertex[i];
    MeshVertex& v = vb[i];
    v.x = scale * s.x;
    // Source y and z are swapped, as in init_LOADsc1_object, and v is flipped to 1 - v. The normal
    // is the vertex's direction from the model origin.
    v.y = scale * s.z;
    v.z = scale * s.y;
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A vertex at the model's origin has no direction: its normal stays 0.
    v.nx = len > 0 ? v.x / len : 0.0f;
    v.ny = len > 0 ? v.y / len : 0.0f;
    v.nz = len > 0 ? v.z / len : 0.0f;
    v.u = s.u;
    v.v = 1.0f - s.v;
  }
  return vb;
}

bool validateSC1Model(const SC1header_t& m) {
  if (m.num_vertices < 0 || m.num_faces < 0 || m.num_uvs < 0 || m.num_exp_mats < 0 ||
      m.num_color_vertex < 0)
    return false;
  // Non-zero counts need their arrays; a model with no vertices and no faces passes.
  if ((m.num_vertices && !m.vertices) || (m.num_faces && !m.faces)) return false;
  for (int f = 0; f < m.num_faces; ++f) {
    const SC1face_t& face = m.faces[f];
    if (face.num_vertices < 3 || face.num_vertices > 4) return false;
    // Every face needs a material in range, so a model with faces must have at least one material.
    if (face.material_id < 0 || face.material_id >= m.num_exp_mats || !m.Matdefs) return false;
    // UV links are checked only for textured materials (Type non-zero), and colour links only when
    // the model has colour vertices.
    const bool textured = m.Matdefs[face.material_id].Type != 0;
    for (int k = 0; k < face.num_vertices; ++k) {
      if (face.links[k] < 0 || face.links[k] >= m.num_vertices) return false;
      if (textured && (!m.UVfs || face.UVlinks[k] < 0 || face.UVlinks[k] >= m.num_uvs))
        return false;
      if (m.num_color_vertex > 0 &&
          (!m.ColorVx || face.CVlinks[k] < 0 || face.CVlinks[k] >= m.num_color_vertex))
        return false;
    }
  }
  return true;
}

namespace {
// Turns an offset stored in a pointer field into a pointer into the block; -1 (when
// allowed) means no array. Checks bounds and alignment.
template <typename T>
bool fixPointer(T*& field, std::span<std::byte> block, std::int64_t count, bool optional) {
  // On entry the field holds a byte offset from the start of the block, read back through
  // intptr_t.
  const auto offset = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(field));
  if (optional && offset == -1) {
    field = nullptr;
    return true;
  }
  // Offsets that point inside the header are rejected, so every array lies after it.
  if (count < 0 || offset < static_cast<std::int64_t>(sizeof(SC1header_t))) return false;
  if (offset % static_cast<std::int64_t>(alignof(T)) != 0) return false;
  const auto size = static_cast<std::int64_t>(block.size());
  // Dividing the remaining bytes, rather than multiplying count by sizeof(T), keeps the check from
  // overflowing. For example, with 100 bytes after the offset and 12-byte elements, at most 8 fit.
  if (offset > size || count > (size - offset) / static_cast<std::int64_t>(sizeof(T))) return false;
  field = reinterpret_cast<T*>(block.data() + offset);
  return true;
}
} // namespace

int init_LOADsc1_object(std::span<std::byte> block, float scale, int flags) {
  // The header is read and written with memcpy, but the arrays are used in place, so the block
  // itself must be aligned like the header.
  if (block.size() < sizeof(SC1header_t) ||
      reinterpret_cast<std::uintptr_t>(block.data()) % alignof(SC1header_t) != 0) {
    engineLog("ERROR : init_LOADsc1_object - block too small\n");
    return 0;
  }
  SC1header_t h;
  std::memcpy(&h, block.data(), sizeof h);
  // Vertices are the only array without the -1 option. The && chain stops at the first failure,
  // and the fixed pointers live only in the local copy until the write-back below.
  const bool ok = fixPointer(h.vertices, block, h.num_vertices, false) &&
                  fixPointer(h.faces, block, h.num_faces, true) &&
                  fixPointer(h.UVfs, block, h.num_uvs, true) &&
                  fixPointer(h.Matdefs, block, h.num_exp_mats, true) &&
                  fixPointer(h.ColorVx, block, h.num_color_vertex, true) &&
                  fixPointer(h.d3dGWVertex, block, h.numD3DGWVertex, true);
  if (!ok || !validateSC1Model(h)) {
    engineLog("ERROR : init_LOADsc1_object - bad model block\n");
    return 0;
  }
  // Each vertex is scaled with y and z swapped. With flag bit 0 the header position is then
  // applied: x is reduced by scale*xpos, e.g. scale 2 and xpos 1 give x' = 2x - 2.
  for (int i = 0; i < h.num_vertices; ++i) {
    point_4& v = h.vertices[i];
    const float x = v.GetX(), y = v.GetY(), z = v.GetZ();
    v.SetX(scale * x);
    v.SetY(scale * z);
    v.SetZ(scale * y);
    if (flags & 1) {
      v.SetX(v.GetX() - scale * h.xpos);
      v.SetY(v.GetY() + scale * h.zpos);
      v.SetZ(v.GetZ() + scale * h.ypos);
    }
  }
  // Writing the header back replaces the stored offsets with pointers into the block, so the block
  // is usable as a model only after this returns 1.
  std::memcpy(block.data(), &h, sizeof h);
  return 1;
}

} // namespace render
