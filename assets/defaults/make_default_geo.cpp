// make-default-geo: builds the editor's default shape library "defaults/default.geo".
//
//   make-default-geo OUT.geo        write the library
//   make-default-geo --check FILE   exit 0 when FILE holds exactly what would be written
//
// The create dialog scales a library shape's x, y and z by the width, height and
// length typed in metres (without the unit of length), so each shape here is one metre
// on every side at the editor's default of 4 world units per metre: x and z span -2 to
// 2 and y runs from 0 (the floor) to 4. Faces face outward in the editor's winding (the
// default box's), triangles and quads only.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "facetor_model/dialogs.h"
#include "facetor_model/geo_file.h"
#include "facetor_model/geom_state.h"
#include "facetor_model/geom_table.h"
#include "platform/cli.h"
#include "platform/file_io.h"

namespace {

using namespace facetor;

constexpr float kUnit = kLibraryUnitsPerMetre; // world units per metre in the library

struct V3 {
  float x, y, z;
};
V3 operator-(V3 a, V3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(V3 a, V3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

class Shape {
public:
  explicit Shape(const char* name) : m_name(name) {}

  int vertex(V3 p) {
    m_vertices.push_back(p);
    return static_cast<int>(m_vertices.size()) - 1;
  }
  // A polygon of 3 or 4 corners, turned so that it faces away from `inside`.
  void face(std::vector<int> corners, V3 inside) {
    const V3 a = m_vertices[static_cast<std::size_t>(corners[0])];
    const V3 b = m_vertices[static_cast<std::size_t>(corners[1])];
    const V3 c = m_vertices[static_cast<std::size_t>(corners[2])];
    V3 centre{0, 0, 0};
    for (int k : corners) {
      centre.x += m_vertices[static_cast<std::size_t>(k)].x / static_cast<float>(corners.size());
      centre.y += m_vertices[static_cast<std::size_t>(k)].y / static_cast<float>(corners.size());
      centre.z += m_vertices[static_cast<std::size_t>(k)].z / static_cast<float>(corners.size());
    }
    // The editor's winding: (b - a) × (c - a) points into the solid (see the default box).
    if (dot(cross(b - a, c - a), centre - inside) > 0)
      std::swap(corners[1], corners[corners.size() - 1]);
    GEOMFACE f;
    f.numVert = static_cast<int>(corners.size());
    for (std::size_t k = 0; k < corners.size(); ++k) f.links[k] = corners[k];
    m_faces.push_back(f);
  }
  // A hexahedron from its bottom corners b0..b3 and top corners t0..t3 (same order).
  void block(V3 b0, V3 b1, V3 b2, V3 b3, V3 t0, V3 t1, V3 t2, V3 t3) {
    const int v[8] = {vertex(b0), vertex(b1), vertex(b2), vertex(b3),
                      vertex(t0), vertex(t1), vertex(t2), vertex(t3)};
    V3 inside{0, 0, 0};
    for (V3 p : {b0, b1, b2, b3, t0, t1, t2, t3}) {
      inside.x += p.x / 8;
      inside.y += p.y / 8;
      inside.z += p.z / 8;
    }
    face({v[3], v[2], v[1], v[0]}, inside);
    face({v[4], v[5], v[6], v[7]}, inside);
    face({v[0], v[1], v[5], v[4]}, inside);
    face({v[1], v[2], v[6], v[5]}, inside);
    face({v[2], v[3], v[7], v[6]}, inside);
    face({v[3], v[0], v[4], v[7]}, inside);
  }
  // An axis-aligned box, in metres.
  void cuboid(float x0, float y0, float z0, float x1, float y1, float z1) {
    x0 *= kUnit, y0 *= kUnit, z0 *= kUnit, x1 *= kUnit, y1 *= kUnit, z1 *= kUnit;
    block({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, {x0, y1, z0}, {x1, y1, z0},
          {x1, y1, z1}, {x0, y1, z1});
  }
  // A vertical prism over a regular polygon of `sides` corners (radius r metres).
  void prism(int sides, float r, float y0, float y1, float r1 = -1.0f) {
    if (r1 < 0) r1 = r;
    std::vector<int> bottom, top;
    for (int k = 0; k < sides; ++k) {
      const double a = 2.0 * std::numbers::pi * (k + 0.5) / sides;
      const auto c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
      bottom.push_back(vertex({r * c * kUnit, y0 * kUnit, r * s * kUnit}));
      top.push_back(vertex({r1 * c * kUnit, y1 * kUnit, r1 * s * kUnit}));
    }
    const V3 inside{0, (y0 + y1) * 0.5f * kUnit, 0};
    const int cb = vertex({0, y0 * kUnit, 0});
    const int ct = vertex({0, y1 * kUnit, 0});
    for (int k = 0; k < sides; ++k) {
      const int n = (k + 1) % sides;
      face({bottom[k], bottom[n], top[n], top[k]}, inside);
      face({cb, bottom[n], bottom[k]}, inside);
      face({ct, top[k], top[n]}, inside);
    }
  }

  void addTo() const {
    const std::int16_t i = findAvailableGeomObj();
    GEOMOBJ& o = geomTool().geomObj[static_cast<std::size_t>(i)];
    allocGeomObjArrays(o, kInitialVertexCapacity, kInitialFaceCapacity);
    setGeomObjName(o, m_name);
    nextAutoColour(o);
    for (V3 p : m_vertices) appendGeomObjVertex(i, point_4{p.x, p.y, p.z, 1.0f});
    for (const GEOMFACE& f : m_faces) appendGeomObjFace(i, f);
  }

private:
  std::string m_name;
  std::vector<V3> m_vertices;
  std::vector<GEOMFACE> m_faces;
};

std::vector<Shape> shapes() {
  std::vector<Shape> out;
  {
    Shape s("Box");
    s.cuboid(-0.5f, 0, -0.5f, 0.5f, 1, 0.5f);
    out.push_back(s);
  }
  {
    // Full height at the back (z = -0.5), a sharp edge at the front.
    Shape s("Wedge");
    const float h = kUnit, w = 0.5f * kUnit;
    const int a = s.vertex({-w, 0, -w}), b = s.vertex({w, 0, -w}), c = s.vertex({w, 0, w}),
              d = s.vertex({-w, 0, w}), e = s.vertex({-w, h, -w}), f = s.vertex({w, h, -w});
    const V3 in{0, h / 3, -w / 3};
    s.face({a, b, c, d}, in);
    s.face({a, b, f, e}, in);
    s.face({d, c, f, e}, in);
    s.face({a, d, e}, in);
    s.face({b, c, f}, in);
    out.push_back(s);
  }
  {
    // A ramp rising to a quarter of its length along z, for walkways.
    Shape s("Ramp");
    const float h = 0.25f * kUnit, w = 0.5f * kUnit;
    const int a = s.vertex({-w, 0, -w}), b = s.vertex({w, 0, -w}), c = s.vertex({w, 0, w}),
              d = s.vertex({-w, 0, w}), e = s.vertex({-w, h, w}), f = s.vertex({w, h, w});
    const V3 in{0, h / 3, w / 3};
    s.face({a, b, c, d}, in);
    s.face({a, b, f, e}, in);
    s.face({d, c, f, e}, in);
    s.face({a, d, e}, in);
    s.face({b, c, f}, in);
    out.push_back(s);
  }
  {
    Shape s("Stairs");
    constexpr int kSteps = 4;
    for (int k = 0; k < kSteps; ++k) {
      const float z0 = -0.5f + static_cast<float>(k) / kSteps;
      s.cuboid(-0.5f, 0, z0, 0.5f, static_cast<float>(k + 1) / kSteps, z0 + 1.0f / kSteps);
    }
    out.push_back(s);
  }
  {
    Shape s("Cylinder");
    s.prism(16, 0.5f, 0, 1);
    out.push_back(s);
  }
  {
    // Square plinth, octagonal shaft, square capital.
    Shape s("Pillar");
    s.cuboid(-0.5f, 0, -0.5f, 0.5f, 0.1f, 0.5f);
    s.prism(8, 0.35f, 0.1f, 0.9f);
    s.cuboid(-0.5f, 0.9f, -0.5f, 0.5f, 1, 0.5f);
    out.push_back(s);
  }
  {
    // Two legs and a round top of eight blocks following a half circle.
    Shape s("Arch");
    const float t = 0.15f, d = 0.25f; // leg width, half depth (metres)
    s.cuboid(-0.5f, 0, -d, -0.5f + t, 0.5f, d);
    s.cuboid(0.5f - t, 0, -d, 0.5f, 0.5f, d);
    constexpr int kSegments = 8;
    const float ri = 0.5f - t, ro = 0.5f;
    for (int k = 0; k < kSegments; ++k) {
      const double a0 = std::numbers::pi * k / kSegments,
                   a1 = std::numbers::pi * (k + 1) / kSegments;
      auto at = [&](float r, double a, float z) {
        return V3{-r * static_cast<float>(std::cos(a)) * kUnit,
                  (0.5f + r * static_cast<float>(std::sin(a))) * kUnit, z * kUnit};
      };
      s.block(at(ri, a0, -d), at(ri, a1, -d), at(ri, a1, d), at(ri, a0, d), at(ro, a0, -d),
              at(ro, a1, -d), at(ro, a1, d), at(ro, a0, d));
    }
    out.push_back(s);
  }
  {
    Shape s("Door Frame");
    const float t = 0.1f, d = 0.1f;
    s.cuboid(-0.5f, 0, -d, -0.5f + t, 1, d);
    s.cuboid(0.5f - t, 0, -d, 0.5f, 1, d);
    s.cuboid(-0.5f + t, 1 - t, -d, 0.5f - t, 1, d);
    out.push_back(s);
  }
  {
    Shape s("Pyramid");
    const float w = 0.5f * kUnit;
    const int a = s.vertex({-w, 0, -w}), b = s.vertex({w, 0, -w}), c = s.vertex({w, 0, w}),
              d = s.vertex({-w, 0, w}), top = s.vertex({0, kUnit, 0});
    const V3 in{0, kUnit / 4, 0};
    s.face({a, b, c, d}, in);
    s.face({a, b, top}, in);
    s.face({b, c, top}, in);
    s.face({c, d, top}, in);
    s.face({d, a, top}, in);
    out.push_back(s);
  }
  {
    Shape s("Cone");
    s.prism(16, 0.5f, 0, 1, 0.02f);
    out.push_back(s);
  }
  return out;
}

std::vector<std::uint8_t> build() {
  resetGeomToolState();
  const std::vector<Shape> all = shapes();
  // Saving writes newest first, so the shapes are added last to first and the file
  // (and the create dialog's list) starts with "Box".
  for (auto it = all.rbegin(); it != all.rend(); ++it) it->addTo();
  return serializeGeomFile();
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") != 0) {
    std::string error;
    if (!platform::writeFileAtomic(argv[1], build(), &error)) {
      std::fprintf(stderr, "make-default-geo: %s\n", error.c_str());
      return platform::kExitFailure;
    }
    return platform::kExitOk;
  }
  if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
    std::string error;
    const auto onDisk = platform::readWholeFile(argv[2], &error);
    if (!onDisk) {
      std::fprintf(stderr, "make-default-geo: %s\n", error.c_str());
      return platform::kExitFailure;
    }
    if (*onDisk != build()) {
      std::fprintf(stderr, "make-default-geo: %s is out of date; rebuild it with the generator\n",
                   argv[2]);
      return platform::kExitFailure;
    }
    return platform::kExitOk;
  }
  std::fputs("usage: make-default-geo OUT.geo | --check FILE\n", argc == 2 ? stdout : stderr);
  return argc == 2 ? platform::kExitOk : platform::kExitUsage;
}
