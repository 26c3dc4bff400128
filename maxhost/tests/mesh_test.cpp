// Joining a node's Assimp meshes into one host mesh (fanning, welding, channels,
// bad indices) and the mesh's own normals.
#include <assimp/mesh.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "maxhost/mesh.h"
#include "scene_builder.h"

using namespace maxhost;

namespace {

std::unique_ptr<aiMesh> makeMesh(const std::vector<aiVector3D>& positions,
                                 const std::vector<std::vector<unsigned>>& faces) {
  auto m = std::make_unique<aiMesh>();
  m->mNumVertices = static_cast<unsigned>(positions.size());
  m->mVertices = new aiVector3D[positions.size()];
  std::copy(positions.begin(), positions.end(), m->mVertices);
  m->mNumFaces = static_cast<unsigned>(faces.size());
  m->mFaces = new aiFace[faces.size()];
  for (std::size_t f = 0; f < faces.size(); ++f) {
    m->mFaces[f].mNumIndices = static_cast<unsigned>(faces[f].size());
    m->mFaces[f].mIndices = new unsigned[faces[f].size()];
    std::copy(faces[f].begin(), faces[f].end(), m->mFaces[f].mIndices);
  }
  return m;
}

JoinedMesh joinOne(const aiMesh& m) {
  return joinMeshes({&m}, {0});
}

struct Tri {
  std::uint32_t v0, v1, v2, flags;
};

std::vector<Tri> trianglesOf(const Mesh& mesh) {
  std::vector<Tri> out;
  for (const Face& f : mesh.faces) out.push_back({f.v[0], f.v[1], f.v[2], f.flags});
  return out;
}

bool operator==(const Tri& a, const Tri& b) {
  return a.v0 == b.v0 && a.v1 == b.v1 && a.v2 == b.v2 && a.flags == b.flags;
}

} // namespace

TEST(JoinMeshes, FansPolygonsWithHiddenInnerDiagonals) {
  struct Case {
    const char* name;
    std::vector<aiVector3D> corners;
    std::vector<Tri> expected;
  };
  const Case cases[] = {
      {"triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, kEdgeAll}}},
      {"quad",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
       {{0, 1, 2, kEdgeA | kEdgeB}, {0, 2, 3, kEdgeB | kEdgeC}}},
      {"pentagon",
       {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 2, 0}, {-1, 1, 0}},
       {{0, 1, 2, kEdgeA | kEdgeB}, {0, 2, 3, kEdgeB}, {0, 3, 4, kEdgeB | kEdgeC}}},
      // An arrowhead whose notch is corner 2: the 0-2 diagonal runs inside it.
      {"concave at 2",
       {{0, 2, 0}, {-2, -1, 0}, {0, 0, 0}, {2, -1, 0}},
       {{0, 1, 2, kEdgeA | kEdgeB}, {0, 2, 3, kEdgeB | kEdgeC}}},
      // The same arrowhead starting one corner later: the notch is corner 1, so the
      // 0-2 diagonal would run outside and the 1-3 diagonal is taken.
      {"concave at 1",
       {{-2, -1, 0}, {0, 0, 0}, {2, -1, 0}, {0, 2, 0}},
       {{1, 2, 3, kEdgeA | kEdgeB}, {1, 3, 0, kEdgeB | kEdgeC}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned> polygon(c.corners.size());
    for (unsigned i = 0; i < polygon.size(); ++i) polygon[i] = i;
    const auto m = makeMesh(c.corners, {polygon});
    const JoinedMesh joined = joinOne(*m);
    EXPECT_EQ(joined.mesh.verts.size(), c.corners.size());
    EXPECT_EQ(trianglesOf(joined.mesh), c.expected);
    Mesh mesh = joined.mesh;
    mesh.buildNormals();
    for (int f = 0; f < mesh.getNumFaces(); ++f)
      EXPECT_NEAR(mesh.getFaceNormal(f).z, 1.0f, 1e-6f) << "face " << f << " folds over";
  }
}

TEST(JoinMeshes, WeldsCornersAcrossMeshesAndKeepsChannelsPerCorner) {
  // Two triangles from two meshes (two materials) sharing the edge (1,0,0)-(0,1,0);
  // the first has UVs and colours, the second has neither. One corner is at -0.0.
  auto a = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  a->mTextureCoords[0] = new aiVector3D[3]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  a->mNumUVComponents[0] = 2;
  a->mColors[0] = new aiColor4D[3]{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  auto b = makeMesh({{1, 0, 0}, {1, 1, 0}, {-0.0f, 1, 0}}, {{0, 1, 2}});

  const JoinedMesh joined = joinMeshes({a.get(), b.get()}, {0, 1});
  const Mesh& mesh = joined.mesh;
  ASSERT_EQ(mesh.getNumVerts(), 4);
  ASSERT_EQ(mesh.getNumFaces(), 2);
  EXPECT_EQ(mesh.faces[1].v[0], 1u);
  EXPECT_EQ(mesh.faces[1].v[2], 2u);
  EXPECT_EQ(mesh.getFaceMtlIndex(0), 0);
  EXPECT_EQ(mesh.getFaceMtlIndex(1), 1);
  EXPECT_EQ(mesh.getFaceMtlIndex(7), 0);
  EXPECT_EQ(joined.remap[1], (std::vector<std::uint32_t>{1, 3, 2}));
  EXPECT_EQ(joined.isOwner[1], (std::vector<unsigned char>{0, 1, 0}));

  ASSERT_TRUE(mesh.hasTextureFaces());
  EXPECT_EQ(mesh.tVerts[mesh.tvFaces[0].t[1]], (Point3{1, 0, 0}));
  for (std::uint32_t t : mesh.tvFaces[1].t)
    EXPECT_EQ(mesh.tVerts[t], Point3{}) << "a mesh without UVs maps to (0, 0)";
  ASSERT_TRUE(mesh.hasVertexColours());
  EXPECT_EQ(mesh.vertCols[mesh.vcFaces[0].t[2]], (Point3{0, 0, 1}));
  for (std::uint32_t c : mesh.vcFaces[1].t)
    EXPECT_EQ(mesh.vertCols[c], (Point3{1, 1, 1})) << "a mesh without colours is white";
}

TEST(JoinMeshes, DropsFacesWithBadIndicesAndSkipsLinesAndPoints) {
  auto m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                    {{0, 1, 2}, {0, 1, 99}, {0, 1}, {2}, {0, 4000000000u, 1, 2}});
  const JoinedMesh joined = joinOne(*m);
  EXPECT_EQ(joined.mesh.getNumFaces(), 1);
  EXPECT_EQ(joined.droppedFaces, 2u);

  // A mesh that claims vertices but has no position array has nothing to offer.
  auto empty = makeMesh({}, {{0, 1, 2}});
  delete[] empty->mVertices;
  empty->mVertices = nullptr;
  empty->mNumVertices = 3;
  const JoinedMesh none = joinOne(*empty);
  EXPECT_EQ(none.mesh.getNumVerts(), 0);
  EXPECT_EQ(none.mesh.getNumFaces(), 0);
  EXPECT_EQ(none.droppedFaces, 1u);
}

TEST(JoinMeshes, SmoothingGroupsFollowTheFileNormals) {
  struct Case {
    const char* name;
    std::vector<aiVector3D> normals; // empty: the file has none
    std::uint32_t smGroup;
  };
  const Case cases[] = {
      {"flat shaded", {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, 0},
      {"smooth shaded", {{0, 0, 1}, {0.3f, 0, 0.95f}, {0, 0, 1}}, 1},
      {"no normals", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    if (!c.normals.empty()) {
      m->mNormals = new aiVector3D[3];
      std::copy(c.normals.begin(), c.normals.end(), m->mNormals);
    }
    EXPECT_EQ(joinOne(*m).mesh.faces[0].smGroup, c.smGroup);
  }
}

TEST(Mesh, BuildNormalsAveragesSmoothFacesAndZeroesDegenerateOnes) {
  Mesh mesh;
  mesh.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}};
  // Face 0 in the xy plane (normal +z), face 1 in the xz plane (normal -y), both on
  // the edge 0-1; face 2 has no area.
  mesh.faces.resize(3);
  mesh.faces[0].v[0] = 0, mesh.faces[0].v[1] = 1, mesh.faces[0].v[2] = 2;
  mesh.faces[1].v[0] = 0, mesh.faces[1].v[1] = 1, mesh.faces[1].v[2] = 3;
  mesh.faces[2].v[0] = 0, mesh.faces[2].v[1] = 1, mesh.faces[2].v[2] = 4;
  mesh.faces[0].smGroup = mesh.faces[1].smGroup = 1;
  mesh.buildNormals();
  EXPECT_EQ(mesh.getFaceNormal(0), (Point3{0, 0, 1}));
  EXPECT_EQ(mesh.getFaceNormal(1), (Point3{0, -1, 0}));
  EXPECT_EQ(mesh.getFaceNormal(2), Point3{});
  const float h = std::sqrt(0.5f);
  EXPECT_NEAR(mesh.getNormal(1).y, -h, 1e-6f);
  EXPECT_NEAR(mesh.getNormal(1).z, h, 1e-6f);
  EXPECT_EQ(mesh.getNormal(2), (Point3{0, 0, 1}));
  EXPECT_EQ(mesh.getNormal(99), Point3{});
  EXPECT_EQ(mesh.getFaceNormal(-1), Point3{});

  // A face pointing past the vertex list is skipped rather than read.
  mesh.faces[2].v[2] = 77;
  mesh.buildNormals();
  EXPECT_EQ(mesh.getFaceNormal(2), Point3{});
}
