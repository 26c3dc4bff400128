// Scenes read from OBJ and Collada text written here: node tree, quads, joined
// materials, texture file names, up axis and units, and unreadable files.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include "maxhost/bitmap.h"
#include "maxhost/scene.h"
#include "test_files.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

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

namespace {

// A glTF whose buffer lies beside it: "Mover" with rotation keys off the frame times
// (one pair on opposite hemispheres, two keys close together), translation and scale
// keys at other times; its child "Turner" with rotation keys only; "Still" without.
std::filesystem::path writeAnimatedGltf(const std::filesystem::path& dir) {
  std::vector<float> buf;
  std::string views, accessors, samplers, channels;
  int tracks = 0;
  // One view and accessor per array: count floats of `type` at the buffer's end.
  auto array = [&](const std::vector<float>& data, std::size_t count, const char* type) {
    const std::string comma = views.empty() ? "" : ",";
    views += comma + R"({"buffer":0,"byteOffset":)" + std::to_string(buf.size() * 4) +
             R"(,"byteLength":)" + std::to_string(data.size() * 4) + "}";
    const auto index = std::to_string(std::count(views.begin(), views.end(), '{') - 1);
    accessors += comma + R"({"bufferView":)" + index + R"(,"componentType":5126,"count":)" +
                 std::to_string(count) + R"(,"type":")" + type + "\"";
    if (std::string_view{type} == "SCALAR")
      accessors += ",\"min\":[" + std::to_string(data.front()) + "],\"max\":[" +
                   std::to_string(data.back()) + "]";
    accessors += "}";
    buf.insert(buf.end(), data.begin(), data.end());
    return index;
  };
  auto track = [&](int node, const char* path, const std::vector<float>& times,
                   const std::vector<float>& values) {
    const std::string comma = samplers.empty() ? "" : ",";
    const std::string input = array(times, times.size(), "SCALAR");
    const std::string output =
        array(values, times.size(), values.size() == 4 * times.size() ? "VEC4" : "VEC3");
    samplers +=
        comma + R"({"input":)" + input + R"(,"output":)" + output + R"(,"interpolation":"LINEAR"})";
    channels += comma + R"({"sampler":)" + std::to_string(tracks++) + R"(,"target":{"node":)" +
                std::to_string(node) + R"(,"path":")" + path + "\"}}";
  };
  const float r = std::sqrt(0.5f);
  track(0, "rotation", {0.1f, 0.37f, 0.38f, 1.05f, 1.6f},
        {0,     0,       0,     1,     0.3f,  0.1f,      -0.2f, 0.9273618f, 0.31f, 0.1f,
         -0.2f, 0.9241f, -0.3f, -0.1f, 0.25f, -0.91515f, r,     0,          0,     r});
  track(0, "translation", {0, 0.5f, 1.3f}, {0, 1, 0, 7.3f, 11.6f, -2.2f, -4.9f, 9.1f, 13.7f});
  track(0, "scale", {0.2f, 0.9f}, {1, 1, 1, 1.5f, 1.25f, 0.5f});
  track(1, "rotation", {0.25f, 1.2f}, {0, 0, 0.2f, 0.9797959f, 0.1f, 0.6f, 0, 0.7937254f});
  test::writeText(dir / "anim.bin",
                  std::string_view{reinterpret_cast<const char*>(buf.data()), buf.size() * 4});
  return test::writeText(
      dir / "anim.gltf",
      R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,2]}],"nodes":[)"
      R"({"name":"Mover","translation":[1,2,3],"children":[1]},)"
      R"({"name":"Turner","translation":[0,5,0],"scale":[2,2,2]},{"name":"Still"}],)"
      R"("buffers":[{"uri":"anim.bin","byteLength":)" +
          std::to_string(buf.size() * 4) + R"(}],"bufferViews":[)" + views + R"(],"accessors":[)" +
          accessors + R"(],"animations":[{"samplers":[)" + samplers + R"(],"channels":[)" +
          channels + "]}]}");
}

} // namespace

// Sampling many times at once gives exactly what sampling each time alone gives, for
// times that run forwards (before the first key to past the last), backwards and in no
// order, with and without scales.
TEST(SceneFile, AnimationSampledInOnePassMatchesEachTimeAlone) {
  const auto dir = test::freshDir();
  std::string error;
  const auto scene = openScene(writeAnimatedGltf(dir), {}, &error);
  ASSERT_NE(scene, nullptr) << error;
  for (const std::string& w : scene->warnings()) ADD_FAILURE() << w;
  std::vector<TimeValue> forward, backward;
  for (TimeValue t = -300; t <= 9000; t += 37) forward.push_back(t);
  for (TimeValue t = 8000; t >= -100; t -= 160) backward.push_back(t);
  const std::vector<TimeValue> shuffled{4000, 480, 7679, 1824, 1823, 0, 9999, 480, 2600, 1776};
  const std::vector<TimeValue> onKeys{480, 1776, 1824, 5040, 7680}; // 0.1, 0.37 ... s
  for (const char* name : {"Mover", "Turner"}) {
    const Node* node = scene->getNodeByName(name);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->isAnimated());
    const std::vector<TimeValue>* runs[] = {&forward, &backward, &shuffled, &onKeys};
    for (const std::vector<TimeValue>* times : runs) {
      SCOPED_TRACE(std::string{name} + ", " + std::to_string(times->size()) + " times");
      const std::size_t n = times->size();
      std::vector<Quat> rot(n);
      std::vector<Point3> pos(n), scl(n), pos2(n);
      std::vector<Quat> rot2(n);
      ASSERT_TRUE(node->localPartsAt(*times, rot, pos, scl));
      ASSERT_TRUE(node->localPartsAt(*times, rot2, pos2)); // scales not wanted
      for (std::size_t i = 0; i < n; ++i) {
        Quat r;
        Point3 p, s;
        ASSERT_TRUE(node->localParts((*times)[i], r, p, s));
        EXPECT_EQ(rot[i], r) << "t " << (*times)[i];
        EXPECT_EQ(pos[i], p) << "t " << (*times)[i];
        EXPECT_EQ(scl[i], s) << "t " << (*times)[i];
        EXPECT_EQ(rot2[i], r);
        EXPECT_EQ(pos2[i], p);
      }
    }
  }
  // Without keys, or with too little room, nothing is sampled.
  std::vector<Quat> rot(3);
  std::vector<Point3> pos(3);
  const std::vector<TimeValue> three{0, 160, 320};
  EXPECT_FALSE(scene->getNodeByName("Still")->localPartsAt(three, rot, pos));
  EXPECT_FALSE(scene->getNodeByName("Mover")->localPartsAt(three, rot, std::span{pos}.first(2)));
}
