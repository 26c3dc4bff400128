// The nesting checks made before Assimp reads a scene: hostile XML and glTF node trees
// are refused with a reason, ordinary files pass, and a scene Assimp would die on
// comes back as an error from openScene.
#include <gtest/gtest.h>

#include "maxhost/scene.h"
#include "maxhost/scene_guard.h"
#include "test_files.h"

#include <cstring>

using namespace maxhost;

namespace {

// A Collada scene whose visual scene holds `depth` nodes, each inside the previous.
std::string nestedCollada(int depth) {
  std::string s = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<asset><up_axis>Y_UP</up_axis></asset>
<library_visual_scenes><visual_scene id="Scene" name="Scene">
)";
  for (int i = 0; i < depth; ++i) s += "<node id=\"n" + std::to_string(i) + "\">";
  for (int i = 0; i < depth; ++i) s += "</node>";
  s += R"(
</visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
)";
  return s;
}

// A glTF document with the given node children lists.
std::string gltfNodes(const std::vector<std::vector<int>>& children, std::string_view extra = {}) {
  std::string s = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[)";
  for (std::size_t i = 0; i < children.size(); ++i) {
    s += i ? ",{" : "{";
    s += "\"name\":\"n" + std::to_string(i) + "\"";
    if (!children[i].empty()) {
      s += ",\"children\":[";
      for (std::size_t k = 0; k < children[i].size(); ++k)
        s += (k ? "," : "") + std::to_string(children[i][k]);
      s += "]";
    }
    s += "}";
  }
  s += "]";
  s += extra;
  return s + "}";
}

std::vector<std::vector<int>> chain(int n) {
  std::vector<std::vector<int>> c(static_cast<std::size_t>(n));
  for (int i = 0; i + 1 < n; ++i) c[static_cast<std::size_t>(i)] = {i + 1};
  return c;
}

} // namespace

TEST(SceneGuard, HostileNestingIsRefusedOrdinaryFilesPass) {
  const std::string deepJson =
      gltfNodes({{}}, ",\"extras\":" + std::string(300, '[') + std::string(300, ']'));
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason; // nullptr: accepted
  };
  const Case cases[] = {
      {"deep XML", nestedCollada(kMaxSceneNesting + 10), "nested more than 1000 deep"},
      {"XML at the limit", nestedCollada(kMaxSceneNesting - 10), nullptr},
      {"markup inside comments and CDATA is not counted",
       "<a><!-- <b><b><b> --><![CDATA[<c><c>]]><d/><e x='>'></e></a>", nullptr},
      {"deep glTF chain", gltfNodes(chain(kMaxSceneNesting + 1)), "node tree is nested"},
      {"glTF chain at the limit", gltfNodes(chain(kMaxSceneNesting)), nullptr},
      {"glTF cycle", gltfNodes({{1}, {2}, {1}}), "more than one node"},
      {"glTF unreachable cycle", gltfNodes({{}, {2}, {1}}), "cycle"},
      {"glTF child of itself", gltfNodes({{0}}), "more than one node"},
      {"glTF two parents", gltfNodes({{1, 2}, {3}, {3}, {}}), "more than one node"},
      {"glTF child out of range", gltfNodes({{7}}), "does not exist"},
      {"deep JSON", deepJson, "JSON is nested more than"},
      {"not JSON at all", "{ this is not json", nullptr},
      {"skin without bind matrices", gltfNodes({{}}, R"(,"skins":[{"joints":[0]}])"),
       "no inverse bind matrices"},
      {"skin with bind matrices",
       gltfNodes({{}}, R"(,"skins":[{"joints":[0],"inverseBindMatrices":3}])"), nullptr},
      {"OBJ text", "o a\nv 0 0 0\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto problem = checkSceneBytes(c.bytes, "x.dae");
    if (c.reason == nullptr) {
      EXPECT_FALSE(problem.has_value()) << *problem;
    } else {
      ASSERT_TRUE(problem.has_value());
      EXPECT_NE(problem->find(c.reason), std::string::npos) << *problem;
      EXPECT_NE(problem->find("'x.dae'"), std::string::npos) << *problem;
    }
  }

  // The binary form: the JSON chunk is checked.
  const std::string json = gltfNodes(chain(kMaxSceneNesting + 1));
  std::string glb = "glTF";
  auto u32 = [&](std::uint32_t v) { glb.append(reinterpret_cast<const char*>(&v), 4); };
  u32(2), u32(static_cast<std::uint32_t>(20 + json.size())),
      u32(static_cast<std::uint32_t>(json.size()));
  glb += "JSON" + json;
  EXPECT_TRUE(checkSceneBytes(glb, "x.glb").has_value());
}

TEST(SceneGuard, OpenSceneRefusesWhatWouldCrashTheReader) {
  const auto dir = test::freshDir();
  std::string error;
  // 10,000 nested Collada nodes end the process inside the reader when not refused.
  EXPECT_EQ(openScene(test::writeText(dir / "deep.dae", nestedCollada(10000)), {}, &error),
            nullptr);
  EXPECT_NE(error.find("deep.dae"), std::string::npos) << error;
  EXPECT_NE(error.find("nested more than 1000 deep"), std::string::npos) << error;
  // A glTF cycle makes the reader walk forever.
  error.clear();
  EXPECT_EQ(openScene(test::writeText(dir / "loop.gltf", gltfNodes({{1}, {0}})), {}, &error),
            nullptr);
  EXPECT_NE(error.find("loop.gltf"), std::string::npos) << error;
  // A deep tree still within the limit is read whole.
  error.clear();
  auto scene =
      openScene(test::writeText(dir / "ok.dae", nestedCollada(kMaxSceneNesting - 10)), {}, &error);
  ASSERT_NE(scene, nullptr) << error;
  EXPECT_GE(scene->nodes().size(), static_cast<std::size_t>(kMaxSceneNesting - 10));
  EXPECT_TRUE(scene->fileName().is_absolute());
}
