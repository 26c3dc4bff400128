// Mesh-to-shape conversion on meshes built here: game axes, rounding, winding, dud
// removal, the merge criteria, materials and texture numbers.
#include <gtest/gtest.h>

#include "export_test_util.h"
#include "kif/document.h"
#include "kif/md5.h"
#include "kif/object.h"
#include "kif_exp/mesh_convert.h"
#include "kif_exp/messages.h"

#include <cmath>
#include <fstream>

using namespace kif_exp;
using maxhost::Face;
using maxhost::Matrix3;
using maxhost::Mesh;
using maxhost::Point3;

namespace {

Face face(std::uint32_t a, std::uint32_t b, std::uint32_t c,
          std::uint32_t edges = maxhost::kEdgeAll, maxhost::MtlID mat = 0) {
  Face f;
  f.v[0] = a, f.v[1] = b, f.v[2] = c;
  f.flags = edges;
  f.matID = mat;
  return f;
}

// Two triangles of the square (0,0)-(10,10) in the scene's z = 0 plane, sharing the
// diagonal 0-2; `diagonalVisible` sets that edge's bit in both.
Mesh square(bool diagonalVisible) {
  Mesh m;
  m.verts = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  const std::uint32_t d = diagonalVisible ? maxhost::kEdgeC : 0;
  m.faces = {
      face(0, 1, 2, maxhost::kEdgeA | maxhost::kEdgeB | d),
      face(0, 2, 3, (diagonalVisible ? maxhost::kEdgeA : 0) | maxhost::kEdgeB | maxhost::kEdgeC)};
  return m;
}

ExportMesh convert(Mesh mesh, const maxhost::Mtl* mtl = nullptr, Matrix3 tm = {},
                   double scale = 1) {
  ExportMesh out;
  EXPECT_EQ(convertMesh(std::move(mesh), mtl, 0, tm, scale, nullptr, out), ConvertStatus::Ok);
  return out;
}

} // namespace

TEST(Conversion, RoundsHalvesTowardZero) {
  const std::pair<double, int> cases[] = {{2.5, 2},   {2.6, 3},    {-2.5, -2},        {-2.6, -3},
                                          {0.5, 0},   {-0.5, 0},   {0.49, 0},         {1.0, 1},
                                          {-7.0, -7}, {3.5001, 4}, {1e12, 2147483647}};
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(roundHalfTowardZero(in), out);
  }
}

TEST(Conversion, SceneAxesBecomeGameAxesAndScale) {
  Mesh m;
  m.verts = {{1, 2, 3}, {2, 2, 3}, {1, 3, 3}};
  m.faces = {face(0, 1, 2)};
  const ExportMesh out = convert(m);
  EXPECT_EQ(out.vertices[0], (Vec3{1, -3, 2}));
  // The face's normal (scene +z) lands on game -y; scale applies to positions only.
  EXPECT_NEAR(out.faces[0].normal[1], -1.0, 1e-9);
  const ExportMesh scaled = convert(m, nullptr, {}, 2.5);
  EXPECT_EQ(scaled.vertices[0], (Vec3{2.5, -7.5, 5}));
  EXPECT_NEAR(scaled.faces[0].normal[1], -1.0, 1e-9);
}

TEST(Conversion, MirroredTransformKeepsGeometryAndTurnsWinding) {
  Mesh m = square(false);
  const Matrix3 mirror = maxhost::scaleMatrix({-1, 1, 1});
  ExportMesh out = convert(m, nullptr, mirror);
  // Geometry as the scene shows it: x mirrored.
  EXPECT_EQ(out.vertices[1], (Vec3{-10, 0, 0}));
  for (const MeshFace& f : out.faces) {
    // The winding agrees with the stored normal again ...
    const Vec3 a = out.vertices[static_cast<std::size_t>(f.v[0])];
    const Vec3 b = out.vertices[static_cast<std::size_t>(f.v[1])];
    const Vec3 c = out.vertices[static_cast<std::size_t>(f.v[2])];
    const Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const Vec3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    EXPECT_GT(n[0] * f.normal[0] + n[1] * f.normal[1] + n[2] * f.normal[2], 0.0);
  }
  // ... and the hidden diagonal stays hidden, so the pair still merges.
  EXPECT_TRUE(mergeTriangles(out, false, nullptr));
  EXPECT_EQ(out.mergedPairs, 1);
}

TEST(Conversion, TurnedWindingTakesCoordinatesColoursAndEdgesAlong) {
  // One triangle whose corners all differ in coordinates and colour, with only edge 0
  // (corner 0 to 1) visible; a mirror turns its winding to (2, 1, 0).
  Mesh m;
  m.verts = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
  m.faces = {face(0, 1, 2, maxhost::kEdgeA)};
  m.tVerts = {{0.25f, 0.5f, 0}, {0.5f, 0.25f, 0}, {0.75f, 1, 0}};
  m.tvFaces = {{{0, 1, 2}}};
  m.vertCols = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  m.vcFaces = {{{0, 1, 2}}};
  const maxhost::Mtl mtl{"Brick", {1, 1, 1}, "/nowhere/brick.png"};
  ExportMesh out = convert(m, &mtl, maxhost::scaleMatrix({-1, 1, 1}));
  ASSERT_EQ(out.faces.size(), 1u);
  const MeshFace& f = out.faces[0];
  EXPECT_EQ(f.v, (std::array<int, 3>{2, 1, 0}));
  ASSERT_EQ(f.uvCount, 3);
  EXPECT_EQ(out.faceUvs[0][0], (std::array<double, 2>{0.75, 0.0}));
  EXPECT_EQ(out.faceUvs[0][2], (std::array<double, 2>{0.25, 0.5}));
  ASSERT_EQ(out.faceColours.size(), 1u);
  EXPECT_EQ(out.faceColours[0][0], (Vec3{0, 0, 1}));
  EXPECT_EQ(out.faceColours[0][1], (Vec3{0, 1, 0}));
  EXPECT_FALSE(f.edgeIsVisible(0));
  EXPECT_TRUE(f.edgeIsVisible(1)) << "corners 1 and 0 now form edge 1";
  EXPECT_FALSE(f.edgeIsVisible(2));
}

TEST(Conversion, MergeNeedsHiddenEdgeUnlessAugmented) {
  struct Case {
    const char* name;
    bool diagonalVisible;
    bool augmented;
    int pairs;
  };
  const Case cases[] = {{"hidden", false, false, 1},
                        {"visible", true, false, 0},
                        {"visible, augmented", true, true, 1},
                        {"hidden, augmented", false, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportMesh out = convert(square(c.diagonalVisible));
    platform::LogFile log;
    log.keepHistory(true);
    ASSERT_TRUE(mergeTriangles(out, c.augmented, &log));
    EXPECT_EQ(out.mergedPairs, c.pairs);
    EXPECT_EQ(out.faces[0].partner, c.pairs ? 1 : -1);
    EXPECT_EQ(out.faces[1].partner, c.pairs ? 0 : -1);
    std::string expected = std::string{kLogFirstPass} + (c.augmented ? kLogSecondPass : "") +
                           formatText(kLogNumMerged, c.pairs);
    EXPECT_EQ(log.history(), expected);
  }
}

TEST(Conversion, MergeRejectsBentPairsAndUvSteps) {
  // Folded along the diagonal: normals far apart.
  Mesh bent = square(false);
  bent.verts[3] = {0, 10, 5};
  ExportMesh out = convert(bent);
  ASSERT_TRUE(mergeTriangles(out, true, nullptr));
  EXPECT_EQ(out.mergedPairs, 0);

  // Textured: u at a shared vertex differs by 1/128 (never) or 1/512 (fine).
  const maxhost::Mtl mtl{"Brick", {1, 1, 1}, "/nowhere/brick.png"};
  for (const double step : {1.0 / 128, 1.0 / 512}) {
    SCOPED_TRACE(step);
    Mesh m = square(false);
    m.tVerts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {static_cast<float>(step), 0, 0}};
    m.tvFaces = {{{0, 1, 2}}, {{4, 2, 3}}};
    ExportMesh t = convert(m, &mtl);
    ASSERT_EQ(t.faces[0].type, kPolygonTextured);
    ASSERT_TRUE(mergeTriangles(t, true, nullptr));
    EXPECT_EQ(t.mergedPairs, step > kMergeUvTolerance ? 0 : 1);
  }
}

// A vertex normal sums the normals of the vertex's faces that have a smoothing group;
// a vertex that only flat faces touch takes theirs, one that no face uses none.
TEST(Conversion, VertexNormalsFollowSmoothingGroups) {
  Mesh m = square(false);
  m.verts[3].z = 10;               // the flat face 0-2-3 leans: its normal differs from the other's
  m.verts.push_back({50, 50, 50}); // 4: no face
  m.faces[0].smGroup = 1;
  m.faces[1].smGroup = 0;
  const ExportMesh out = convert(m);
  ASSERT_EQ(out.vertexNormals.size(), 5u);
  const auto normalOf = [&](std::size_t face) {
    const Vec3& n = out.faces[face].normal;
    return kif::ShapeNormal{static_cast<float>(n[0]), static_cast<float>(n[1]),
                            static_cast<float>(n[2])};
  };
  for (const std::size_t v : {0u, 1u, 2u}) EXPECT_EQ(out.vertexNormals[v], normalOf(0)) << v;
  EXPECT_EQ(out.vertexNormals[3], normalOf(1));
  EXPECT_EQ(out.vertexNormals[4], (kif::ShapeNormal{0, 0, 0}));
}

TEST(Conversion, DudTriangleAndItsLoneVertexAreRemoved) {
  Mesh m = square(false);
  m.verts.push_back({10, 0, 0});  // 4: same place as vertex 1
  m.verts.push_back({20, 20, 0}); // 5: used only by the dud
  m.faces.insert(m.faces.begin(), face(1, 4, 5));
  ExportMesh out = convert(m);
  EXPECT_EQ(removeDudPolygons(out), 1);
  ASSERT_EQ(out.faces.size(), 2u);
  ASSERT_EQ(out.vertices.size(), 4u) << "vertices 4 and 5 were used only by the dud";
  EXPECT_EQ(out.faces[0].v, (std::array<int, 3>{0, 1, 2}));
  EXPECT_EQ(out.faces[1].v, (std::array<int, 3>{0, 2, 3}));

  // Without a dud, a vertex no face uses still goes (and only it); a mesh with neither
  // is left as it is.
  Mesh spare = square(false);
  spare.verts.insert(spare.verts.begin() + 1, {5, 5, 5});
  for (Face& f : spare.faces)
    for (std::uint32_t& v : f.v) v += v >= 1 ? 1 : 0;
  ExportMesh withSpare = convert(spare);
  EXPECT_EQ(removeDudPolygons(withSpare), 0);
  ASSERT_EQ(withSpare.vertices.size(), 4u);
  EXPECT_EQ(withSpare.faces[0].v, (std::array<int, 3>{0, 1, 2}));
  ExportMesh plain = convert(square(false));
  const ExportMesh before = plain;
  std::vector<int> kept;
  EXPECT_EQ(removeDudPolygons(plain, &kept), 0);
  EXPECT_EQ(plain.vertices, before.vertices);
  EXPECT_EQ(kept, (std::vector<int>{0, 1, 2, 3}));
}

TEST(Conversion, SubMaterialsGiveFlagsColoursAndUnknownTextures) {
  const maxhost::Mtl red{"Red", {1, 0, 0}, ""};
  const maxhost::Mtl glass{"Glass Flags<8> x", {0, 0, 0.5f}, "/missing/glass.png"};
  const maxhost::Mtl multi = maxhost::Mtl::makeMulti("multi", {&red, &glass});
  Mesh m = square(false);
  m.faces[0].matID = 0;
  m.faces[1].matID = 3; // modulo 2 -> Glass
  m.tVerts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  m.tvFaces = {{{0, 1, 2}}, {{0, 2, 3}}};
  ExportMesh out = convert(m, &multi);
  EXPECT_EQ(out.faces[0].type, kPolygonFlat);
  EXPECT_EQ(out.faces[0].colour, 0xFF0000u);
  EXPECT_EQ(out.faces[0].flags, 0u);
  EXPECT_EQ(out.faces[1].flags, 8u);
  EXPECT_EQ(out.faces[1].type, kPolygonTextured);
  EXPECT_EQ(out.faceUvs[1][1][1], 0.0) << "v is flipped: 1 - 1";
  ASSERT_EQ(out.textures.size(), 1u);
  EXPECT_EQ(out.textures[0].name, kUnknownTexture);
  EXPECT_EQ(out.textures[0].width, -1);

  // A texture vertex out of range: flat white, no coordinates.
  m.tvFaces[1].t[2] = 99;
  ExportMesh bad = convert(m, &multi);
  EXPECT_EQ(bad.faces[1].type, kPolygonFlat);
  EXPECT_EQ(bad.faces[1].colour, 0xFFFFFFu);
  EXPECT_EQ(bad.faces[1].uvCount, 0);
}

TEST(Conversion, TextureNumbersComeFromBmpNames) {
  const auto dir = test::freshDir();
  const auto graphics = dir / "game" / "Graphics";
  std::filesystem::create_directories(graphics / "Walls");
  const auto kig = graphics / "Walls" / "Brick.kig";
  {
    const auto bytes = test::kigImage(64, 32);
    std::ofstream(kig, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  int w = 0, h = 0;
  ASSERT_TRUE(readKigImageSize(kig, w, h));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32);

  struct Case {
    const char* name;
    std::string path;
    bool listed; // the document already lists "OTHER\BRICK.KIG" as image 7
    int number;
  };
  const Case cases[] = {
      {"listed by base name", kig.string(), true, 7},
      {"new entry below Graphics", kig.string(), false, 1},
      {"not a KIG", (graphics / "Walls" / "brick.png").string(), false, -1},
      {"outside Graphics", (dir / "elsewhere" / "Brick.kig").string(), false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kif::KifDocument doc;
    doc.createEnvironment("level");
    auto* env = doc.findChildAs<kif::KifGroupChunk>("KORENVDT");
    auto* ver = new kif::KifRawChunk(env, "BMNAMVER");
    ver->bytes() = {3, 0, 0, 0};
    if (c.listed) {
      auto* names = new kif::BmpNamesChunk(env);
      names->addImage("OTHER\\BRICK.KIG", 64, 32);
      names->entries.back().imageNumber = 7;
    }
    TextureNumbering numbering{doc, graphics.string()};
    TextureRecord tex;
    tex.path = tex.name = c.path;
    tex.width = 64, tex.height = 32;
    EXPECT_EQ(numbering.numberFor(tex), c.number);
    EXPECT_EQ(numbering.numberFor(tex), c.number) << "looked up once";
    kif::BmpNamesChunk* list = numbering.list(false);
    if (c.listed) {
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->entries.size(), 1u);
    } else if (c.number > 0) {
      ASSERT_NE(list, nullptr);
      ASSERT_EQ(list->entries.size(), 1u);
      const auto& e = list->entries[0];
      EXPECT_EQ(e.name, "Walls\\Brick.kig");
      EXPECT_EQ(e.flags, 0x0100010Cu);
      EXPECT_EQ(e.packed, 3u << 8);
      EXPECT_EQ(e.value, 6u);
      EXPECT_EQ(e.imageSize, 64u | 32u << 16);
    } else {
      EXPECT_EQ(list, nullptr) << "no list is made for nothing";
    }
  }
}

TEST(Conversion, ShapeRecordHoldsTexelsNormalsAndPartners) {
  const auto dir = test::freshDir();
  kif::KifDocument doc;
  doc.createEnvironment("level");
  auto* names = new kif::BmpNamesChunk(doc.findChildAs<kif::KifGroupChunk>("KORENVDT"));
  names->addImage("Walls\\Brick.kig", 64, 32); // image 1, size from the list
  const maxhost::Mtl mtl{"Brick", {1, 1, 1}, "/nowhere/Brick.kig"};
  Mesh m = square(false);
  m.tVerts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  m.tvFaces = {{{0, 1, 2}}, {{0, 2, 3}}};
  ExportMesh mesh = convert(m, &mtl, {}, 1.25);
  removeDudPolygons(mesh);
  ASSERT_TRUE(mergeTriangles(mesh, false, nullptr));
  computeBox(mesh, false);
  TextureNumbering numbering{doc, (dir / "Graphics").string()};
  const BuiltShape built = buildShapeData(mesh, numbering, false);
  const kif::ShapeData& d = built.data;
  ASSERT_EQ(d.polygons.size(), 2u);
  EXPECT_EQ(built.partners, (std::vector<std::int32_t>{1, 0}));
  EXPECT_EQ(d.polygons[1].type, kPolygonTextured);
  EXPECT_EQ(d.polygons[1].textureNumber(), 1u);
  EXPECT_EQ(d.polygons[1].uvIndex(), 1u);
  EXPECT_EQ(d.polygons[1].normalIndex, 1);
  EXPECT_EQ(d.uvDescriptors[1].count, 3);
  // (u, 1 - v) in texels: corner 1 of face 1 is texture vertex 2 = (1, 1) -> (64, 0).
  EXPECT_EQ(d.uvDescriptors[1].uv[1][0], 64.0f);
  EXPECT_EQ(d.uvDescriptors[1].uv[1][1], 0.0f);
  // 10 * 1.25 = 12.5 rounds to 12 on the x axis; scene y = 10 is game z.
  EXPECT_EQ(d.vertices[2], (kif::ShapeVertex{12, 0, 12}));
  EXPECT_EQ(d.maxX, 12);
  EXPECT_NEAR(d.polygonNormals[0].y, -1.0f, 1e-6f);
  EXPECT_NEAR(built.stats.roundingError, 0.5, 1e-9);
}

// The merge's search (per-vertex face lists, the lowest qualifying face over the
// edges) against the rule itself on random meshes: each unmerged face, in index order,
// takes the first qualifying unmerged face of higher index; augmented passes repeat
// until one makes no pair.
TEST(Conversion, MergeFindsWhatTheRuleAsWrittenFinds) {
  const auto qualifies = [](const ExportMesh& m, std::size_t ia, std::size_t ib, bool edges) {
    const MeshFace& a = m.faces[ia];
    const MeshFace& b = m.faces[ib];
    int shared = 0, hiddenInA = 0, hiddenInB = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) shared += a.v[i] == b.v[j];
    if (shared != 2) return false;
    for (int e = 0; e < 3; ++e) {
      const auto isShared = [&](const MeshFace& f, int k) {
        const int v = f.v[k % 3];
        const MeshFace& o = &f == &a ? b : a;
        return v == o.v[0] || v == o.v[1] || v == o.v[2];
      };
      if (isShared(a, e) && isShared(a, e + 1)) hiddenInA = !a.edgeIsVisible(e);
      if (isShared(b, e) && isShared(b, e + 1)) hiddenInB = !b.edgeIsVisible(e);
    }
    if (edges && !(hiddenInA && hiddenInB)) return false;
    const double dot =
        a.normal[0] * b.normal[0] + a.normal[1] * b.normal[1] + a.normal[2] * b.normal[2];
    if (dot < kMergeNormalDot) return false;
    if (a.type != kPolygonTextured) return true;
    if (b.texture != a.texture || a.uvCount != 3 || b.uvCount != 3) return false;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (a.v[i] == b.v[j])
          for (int k = 0; k < 2; ++k)
            if (std::fabs(m.faceUvs[ia][i][k] - m.faceUvs[ib][j][k]) > kMergeUvTolerance)
              return false;
    return true;
  };
  const auto byTheRule = [&](ExportMesh m, bool augmented) {
    const auto pass = [&](bool edges) {
      int pairs = 0;
      for (std::size_t ia = 0; ia < m.faces.size(); ++ia) {
        if (m.faces[ia].partner >= 0) continue;
        for (std::size_t ib = ia + 1; ib < m.faces.size(); ++ib)
          if (m.faces[ib].partner < 0 && qualifies(m, ia, ib, edges)) {
            m.faces[ia].partner = static_cast<int>(ib), m.faces[ib].partner = static_cast<int>(ia);
            ++pairs;
            break;
          }
      }
      return pairs;
    };
    pass(true);
    while (augmented && pass(false) > 0) {
    }
    std::vector<int> partners;
    for (const MeshFace& f : m.faces) partners.push_back(f.partner);
    return partners;
  };

  const maxhost::Mtl mtl{"Tiles", {1, 1, 1}, "/nowhere/tiles.png"};
  std::uint32_t x = 2024;
  const auto next = [&x](std::uint32_t n) {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) % n;
  };
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    Mesh m;
    // A 5 x 5 sheet, a few of its points lifted a little so that some pairs bend.
    for (int i = 0; i < 25; ++i)
      m.verts.push_back({float(i % 5), float(i / 5), next(6) == 0 ? 0.3f : 0.0f});
    for (int i = 0; i < 25; ++i) m.tVerts.push_back({float(next(3)) / 256, float(next(3)) / 64, 0});
    const int faces = 20 + static_cast<int>(next(40));
    for (int f = 0; f < faces; ++f) {
      const std::uint32_t a = next(25);
      const std::uint32_t b = (a + 1 + next(6)) % 25;
      const std::uint32_t c = (a + 5 + next(2)) % 25;
      m.faces.push_back(face(a, b, c, next(8)));
      m.tvFaces.push_back({{a, b, c}});
    }
    ExportMesh out = convert(m, round % 2 ? &mtl : nullptr);
    if (round % 3 == 0) {
      // A face moved to another corner after the conversion counted the corners: the
      // merge must see the faces as they are, not the counts.
      std::array<int, 3>& v = out.faces[0].v;
      int to = (v[0] + 1) % 25;
      while (to == v[1] || to == v[2]) to = (to + 1) % 25;
      v[0] = to;
    }
    for (const bool augmented : {false, true}) {
      ExportMesh merged = out;
      const std::vector<int> want = byTheRule(out, augmented);
      ASSERT_TRUE(mergeTriangles(merged, augmented, nullptr));
      std::vector<int> got;
      for (const MeshFace& f : merged.faces) got.push_back(f.partner);
      EXPECT_EQ(got, want) << (augmented ? "augmented" : "normal");
    }
  }
}

// Every byte of converted shapes, pinned: an uneven sheet through a mirroring, turning
// and scaling transform (winding turned), two sub-materials (one textured with uneven
// coordinates and one flat with flags), vertex colours, smoothing groups, visible and
// hidden diagonals, a dud triangle and a lone vertex; both merges, with and without
// centring. The digest covers the KORSHAPE chunk's bytes, the merge partners and the
// vertex intensities; a change to how any of them is computed changes it.
TEST(Conversion, ConvertedShapeBytesArePinned) {
  std::uint32_t x = 12345;
  const auto next = [&x](std::uint32_t n) {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) % n;
  };
  constexpr std::uint32_t kW = 9, kH = 7;
  Mesh m;
  for (std::uint32_t i = 0; i < kW * kH; ++i) {
    // Flat where next() says so, so that coplanar pairs exist beside bent ones.
    const float z = next(4) != 0 ? 0.0f : static_cast<float>(next(1000)) / 700.0f;
    m.verts.push_back({static_cast<float>(i % kW) * 1.37f, static_cast<float>(i / kW) * 0.91f, z});
    m.tVerts.push_back(
        {static_cast<float>(next(1000)) / 997.0f, static_cast<float>(next(1000)) / 991.0f, 0});
    m.vertCols.push_back(
        {static_cast<float>(next(256)) / 255.0f, static_cast<float>(next(256)) / 255.0f, 0.5f});
  }
  for (std::uint32_t y = 0; y + 1 < kH; ++y)
    for (std::uint32_t i = 0; i + 1 < kW; ++i) {
      const std::uint32_t a = y * kW + i, b = a + 1, c = a + 1 + kW, d = a + kW;
      const std::uint32_t diagonal = next(4) == 0 ? maxhost::kEdgeC : 0;
      const auto mat = static_cast<maxhost::MtlID>(next(3) == 0 ? 1 : 0);
      Face f1 = face(a, b, c, maxhost::kEdgeA | maxhost::kEdgeB | diagonal, mat);
      Face f2 =
          face(a, c, d, (diagonal ? maxhost::kEdgeA : 0) | maxhost::kEdgeB | maxhost::kEdgeC, mat);
      f1.smGroup = next(5) == 0 ? 0 : 1;
      f2.smGroup = next(5) == 0 ? 0 : 2;
      for (const Face& f : {f1, f2}) {
        m.faces.push_back(f);
        m.tvFaces.push_back({{f.v[0], f.v[1], f.v[2]}});
        m.vcFaces.push_back({{f.v[0], f.v[1], f.v[2]}});
      }
    }
  // A dud (two corners at one place) on a vertex of its own.
  m.verts.push_back(m.verts[0]);
  m.tVerts.push_back({0, 0, 0});
  m.vertCols.push_back({1, 1, 1});
  const auto lone = static_cast<std::uint32_t>(m.verts.size() - 1);
  m.faces.push_back(face(0, lone, 5));
  m.tvFaces.push_back({{0, lone, 5}});
  m.vcFaces.push_back({{0, lone, 5}});

  const maxhost::Mtl brick{"Brick", {0.8f, 0.4f, 0.2f}, "/nowhere/Brick.kig"};
  const maxhost::Mtl stone{"Stone Flags<8>", {0.25f, 0.5f, 0.75f}, ""};
  const maxhost::Mtl multi = maxhost::Mtl::makeMulti("Wall", {&brick, &stone});
  // Turned about a slanted axis, scaled unevenly and mirrored in y, then moved.
  const Matrix3 tm{{0.8f, 0.36f, -0.48f}, {0.6f, -0.48f, 0.64f}, {0.0f, 1.6f, 1.2f}, {3, -7, 11}};

  const auto dir = test::freshDir();
  std::vector<std::uint8_t> all;
  for (const bool augmented : {false, true}) {
    kif::KifDocument doc;
    doc.createEnvironment("level");
    auto* names = new kif::BmpNamesChunk(doc.findChildAs<kif::KifGroupChunk>("KORENVDT"));
    names->addImage("Walls\\Brick.kig", 64, 32);
    ExportMesh mesh = convert(m, &multi, tm, 37.3);
    EXPECT_EQ(removeDudPolygons(mesh), 1);
    ASSERT_TRUE(mergeTriangles(mesh, augmented, nullptr));
    computeBox(mesh, augmented);
    TextureNumbering numbering{doc, (dir / "Graphics").string()};
    BuiltShape built = buildShapeData(mesh, numbering, true);
    ASSERT_EQ(built.data.polygons.size(), 2u * (kW - 1) * (kH - 1));
    ASSERT_FALSE(built.intensities.empty());
    // The fixture reaches what it is for: both materials, pairs made and refused.
    int textured = 0, flagged = 0, paired = 0;
    for (const kif::ShapePolygon& p : built.data.polygons) {
      textured += p.type == kPolygonTextured;
      flagged += p.flags == 8;
    }
    for (const std::int32_t p : built.partners) paired += p >= 0;
    EXPECT_GT(textured, 10);
    EXPECT_GT(flagged, 10);
    EXPECT_GT(paired, 10);
    EXPECT_LT(paired, static_cast<int>(built.partners.size()) - 10);
    auto* shape = new kif::KorShapeChunk(&doc, built.data);
    const std::vector<std::uint8_t> bytes = shape->makeBlock();
    all.insert(all.end(), bytes.begin(), bytes.end());
    for (const std::int32_t p : built.partners)
      for (int k = 0; k < 4; ++k) all.push_back(static_cast<std::uint8_t>(p >> (8 * k)));
    for (const std::uint32_t v : built.intensities)
      for (int k = 0; k < 4; ++k) all.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  }
  EXPECT_EQ(kif::md5Hex(kif::md5(all)), "6fc4e090320e0d6bdbdf1ba7798e51f5");
}
