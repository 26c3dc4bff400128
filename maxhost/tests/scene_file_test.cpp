// Scenes read from OBJ and Collada text written here: node tree, quads, joined
// materials, texture file names, up axis and units, and unreadable files.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include "maxhost/bitmap.h"
#include "maxhost/scene.h"
#include "test_files.h"

using namespace maxhost;

namespace {

void expectNear(const Point3& a, const Point3& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// A box corner and two faces: a quad in the first material and a quad in the
// second. The texture is named with a backslash and in another case than on disk.
constexpr std::string_view kObj = R"(mtllib two.mtl
o Box
v 1 2 3
v 2 2 3
v 2 3 3
v 1 3 3
v 1 2 4
v 2 2 4
vt 0 0
vt 1 0
vt 1 1
vt 0 1
usemtl Red
f 1/1 2/2 3/3 4/4
usemtl Flags<8>Blue
f 1/1 2/2 6/3 5/4
)";

constexpr std::string_view kMtl = R"(newmtl Red
Kd 1 0 0
map_Kd Textures\Brick.PNG
newmtl Flags<8>Blue
Kd 0 0 0.5
)";

} // namespace

TEST(SceneFile, ObjQuadsComeBackFannedWithOneMultiMaterial) {
  const auto dir = test::freshDir();
  test::writeText(dir / "two.mtl", kMtl);
  const auto obj = test::writeText(dir / "two.obj", kObj);
  std::filesystem::create_directories(dir / "textures");
  const unsigned char pixels[8 * 4 * 3] = {};
  ASSERT_NE(stbi_write_png((dir / "textures" / "brick.png").c_str(), 8, 4, 3, pixels, 8 * 3), 0);

  std::string error;
  const auto scene = openScene(obj, {}, &error);
  ASSERT_NE(scene, nullptr) << error;
  EXPECT_TRUE(scene->warnings().empty());
  EXPECT_EQ(scene->GetAnimRange(), (Interval{0, 0})) << "a still scene";
  // The OBJ's own grouping root is not a node; "Box" is at the top.
  ASSERT_EQ(scene->GetRootNode()->NumberOfChildren(), 1);
  Node* box = scene->GetRootNode()->GetChildNode(0);
  EXPECT_EQ(box->getName(), "Box");
  EXPECT_EQ(box->getParentNode(), scene->GetRootNode());
  EXPECT_EQ(scene->nodes().size(), 1u);
  EXPECT_EQ(scene->getNodeByName("Box"), box);
  EXPECT_EQ(box->classId(), triObjectClassID);
  EXPECT_TRUE(box->canConvertToType(triObjectClassID));
  EXPECT_EQ(box->getDummy(), nullptr);

  // Joined mesh: six welded vertices, two quads as four triangles.
  std::optional<Mesh> mesh = box->convertToTriMesh(0);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->getNumVerts(), 6);
  ASSERT_EQ(mesh->getNumFaces(), 4);
  int hidden = 0;
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(mesh->getFaceMtlIndex(f), f < 2 ? 0 : 1);
    for (int e = 0; e < 3; ++e)
      hidden += mesh->faces[static_cast<std::size_t>(f)].getEdgeVis(e) ? 0 : 1;
  }
  EXPECT_EQ(hidden, 4) << "each quad's diagonal is hidden in both its triangles";
  ASSERT_TRUE(mesh->hasTextureFaces());
  EXPECT_EQ(mesh->tVerts[mesh->tvFaces[0].t[2]], (Point3{1, 1, 0}));

  // Multi/sub-object material in order of first use.
  const Mtl* mtl = box->getMtl();
  ASSERT_NE(mtl, nullptr);
  ASSERT_TRUE(mtl->isMultiMtl());
  ASSERT_EQ(mtl->NumSubMtls(), 2);
  EXPECT_EQ(mtl->GetSubMtl(0)->getName(), "Red");
  EXPECT_EQ(mtl->GetSubMtl(1)->getName(), "Flags<8>Blue");
  EXPECT_EQ(mtl->GetSubMtl(0)->getDiffuse(), (Color{1, 0, 0}));
  EXPECT_EQ(mtl->GetSubMtl(1)->getDiffuse(), (Color{0, 0, 0.5f}));
  EXPECT_EQ(mtl->GetSubMtl(2), nullptr);
  EXPECT_EQ(mtl->GetSubMtl(1)->getDiffuseBitmap(), "");
  const std::string bitmap = mtl->GetSubMtl(0)->getDiffuseBitmap();
  EXPECT_EQ(bitmap, (dir / "textures" / "brick.png").lexically_normal().string());
  BitmapInfo bi;
  bi.SetName(bitmap);
  ASSERT_TRUE(TheManager().GetImageInfo(bi));
  EXPECT_EQ(bi.Width(), 8);
  EXPECT_EQ(bi.Height(), 4);

  // Presented Z-up: the file's (1, 2, 3) lands at (1, -3, 2).
  EXPECT_TRUE(scene->wasTurnedToZUp());
  const std::size_t first = mesh->faces[0].v[0];
  expectNear(mesh->verts[first] * box->nodeTM(0), {1, -3, 2});

  // Overridden: the file is taken as Z-up already.
  SceneOptions asIs;
  asIs.upAxis = UpAxis::Z;
  const auto zUp = openScene(obj, asIs, &error);
  ASSERT_NE(zUp, nullptr) << error;
  EXPECT_FALSE(zUp->wasTurnedToZUp());
  Node* zBox = zUp->getNodeByName("Box");
  expectNear(zBox->getMesh()->verts[first] * zBox->nodeTM(0), {1, 2, 3});
}

TEST(SceneFile, ColladaZUpInCentimetresKeepsItsAxesAndUnits) {
  // A Z-up file in centimetres: a parent moved 10 along z holding a quad 2 x 2 at
  // z = 5. The host shows the file's own numbers.
  constexpr std::string_view kDae = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="centimeter" meter="0.01"/><up_axis>Z_UP</up_axis></asset>
  <library_geometries>
    <geometry id="plate-mesh" name="plate">
      <mesh>
        <source id="plate-pos">
          <float_array id="plate-pos-array" count="12">0 0 5 2 0 5 2 2 5 0 2 5</float_array>
          <technique_common><accessor source="#plate-pos-array" count="4" stride="3">
            <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
          </accessor></technique_common>
        </source>
        <vertices id="plate-vtx"><input semantic="POSITION" source="#plate-pos"/></vertices>
        <polylist count="1">
          <input semantic="VERTEX" source="#plate-vtx" offset="0"/>
          <vcount>4</vcount>
          <p>0 1 2 3</p>
        </polylist>
      </mesh>
    </geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="Scene" name="Scene">
      <node id="Holder" name="Holder">
        <translate>0 0 10</translate>
        <node id="Plate" name="Plate">
          <instance_geometry url="#plate-mesh"/>
        </node>
      </node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
)";
  const auto dir = test::freshDir();
  std::string error;
  const auto scene = openScene(test::writeText(dir / "plate.dae", kDae), {}, &error);
  ASSERT_NE(scene, nullptr) << error;
  Node* holder = scene->getNodeByName("Holder");
  Node* plate = scene->getNodeByName("Plate");
  ASSERT_NE(holder, nullptr);
  ASSERT_NE(plate, nullptr);
  EXPECT_EQ(holder->getParentNode(), scene->GetRootNode());
  EXPECT_EQ(plate->getParentNode(), holder);
  EXPECT_EQ(holder->classId(), kDummyClassId);
  ASSERT_NE(holder->getDummy(), nullptr);
  EXPECT_FALSE(holder->getDummy()->GetBox().isEmpty());
  expectNear(Point3{} * holder->nodeTM(0), {0, 0, 10});
  const Mesh* mesh = plate->getMesh();
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->getNumFaces(), 2);
  const Matrix3 tm = plate->nodeTM(0);
  Box3 world;
  for (const Point3& v : mesh->verts) world.add(v * tm);
  expectNear(world.pmin, {0, 0, 15});
  expectNear(world.pmax, {2, 2, 15});
}

TEST(SceneFile, UnreadableFilesAreRefusedByName) {
  const auto dir = test::freshDir();
  struct Case {
    const char* name;
    std::filesystem::path path;
  };
  const Case cases[] = {
      {"missing", dir / "nothing-here.gltf"},
      {"garbage", test::writeText(dir / "garbage.gltf", "{ this is not json")},
      {"bad indices", test::writeText(dir / "bad.obj", "v 0 0 0\nv 1 0 0\nf 1 2 9\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto scene = openScene(c.path, {}, &error);
    if (scene == nullptr) {
      EXPECT_NE(error.find(c.path.string()), std::string::npos) << error;
    } else {
      // A reader that accepts the file anyway must not hand out the bad face.
      for (Node* node : scene->nodes()) {
        if (const Mesh* mesh = node->getMesh()) {
          for (const Face& f : mesh->faces) {
            for (std::uint32_t v : f.v) EXPECT_LT(v, mesh->verts.size());
          }
        }
      }
    }
  }
}
