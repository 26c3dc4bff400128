// Scenes built in code: a rigged, animated glTF written with Assimp's exporter and
// read back (hierarchy, classes, sampled animation, skin), and scenes with broken
// references handed straight to the builder.
#include <assimp/Exporter.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <numbers>

#include "maxhost/scene.h"
#include "scene_builder.h"
#include "test_files.h"

using namespace maxhost;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void expectNear(const Point3& a, const Point3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

void expectSameRotation(const Quat& a, const Quat& b) {
  const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  EXPECT_NEAR(std::fabs(d), 1.0f, 1e-4f);
}

aiNode* addChild(aiNode* parent, const char* name, aiVector3D translation = {}) {
  auto* node = new aiNode(name);
  node->mTransformation = aiMatrix4x4::Translation(translation, node->mTransformation);
  node->mParent = parent;
  auto** children = new aiNode*[parent->mNumChildren + 1];
  for (unsigned i = 0; i < parent->mNumChildren; ++i) children[i] = parent->mChildren[i];
  children[parent->mNumChildren] = node;
  delete[] parent->mChildren;
  parent->mChildren = children;
  ++parent->mNumChildren;
  return node;
}

void giveMeshes(aiNode* node, std::initializer_list<unsigned> meshes) {
  delete[] node->mMeshes;
  node->mNumMeshes = static_cast<unsigned>(meshes.size());
  node->mMeshes = new unsigned[meshes.size()];
  std::copy(meshes.begin(), meshes.end(), node->mMeshes);
}

// Two triangles over four corners.
aiMesh* makeStrip(unsigned material) {
  auto* m = new aiMesh;
  m->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  m->mMaterialIndex = material;
  m->mNumVertices = 4;
  m->mVertices = new aiVector3D[4]{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  m->mNumFaces = 2;
  m->mFaces = new aiFace[2];
  const unsigned idx[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int f = 0; f < 2; ++f) {
    m->mFaces[f].mNumIndices = 3;
    m->mFaces[f].mIndices = new unsigned[3]{idx[f][0], idx[f][1], idx[f][2]};
  }
  return m;
}

aiBone* makeBone(const char* name, std::initializer_list<aiVertexWeight> weights) {
  auto* bone = new aiBone;
  bone->mName = aiString{name};
  bone->mNumWeights = static_cast<unsigned>(weights.size());
  bone->mWeights = new aiVertexWeight[weights.size()];
  std::copy(weights.begin(), weights.end(), bone->mWeights);
  return bone;
}

aiMaterial* makeMaterial(const char* name, aiColor3D diffuse) {
  auto* mat = new aiMaterial;
  const aiString n{name};
  mat->AddProperty(&n, AI_MATKEY_NAME);
  mat->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
  return mat;
}

// Rig (root) -> Hips (0,1,0) -> Spine (0,2,0); Rig -> Body (skinned strip);
// Rig -> Marker (5,0,0). Walk: one second; Spine turns a quarter about y and rises
// from (0,2,0) to (0,4,0).
std::unique_ptr<aiScene> makeRiggedScene() {
  auto scene = std::make_unique<aiScene>();
  scene->mRootNode = new aiNode("Rig");
  aiNode* hips = addChild(scene->mRootNode, "Hips", {0, 1, 0});
  addChild(hips, "Spine", {0, 2, 0});
  giveMeshes(addChild(scene->mRootNode, "Body"), {0});
  addChild(scene->mRootNode, "Marker", {5, 0, 0});

  scene->mNumMaterials = 1;
  scene->mMaterials = new aiMaterial* [1] { makeMaterial("Skin", {0.5f, 0.25f, 1.0f}) };
  aiMesh* strip = makeStrip(0);
  strip->mNumBones = 2;
  strip->mBones = new aiBone* [2] {
    makeBone("Hips", {{0, 1.0f}, {1, 1.0f}, {2, 0.25f}, {3, 0.25f}}),
        makeBone("Spine", {{2, 0.75f}, {3, 0.75f}})
  };
  scene->mNumMeshes = 1;
  scene->mMeshes = new aiMesh* [1] { strip };

  auto* anim = new aiAnimation;
  anim->mName = aiString{"Walk"};
  anim->mTicksPerSecond = 24;
  anim->mDuration = 24;
  auto* ch = new aiNodeAnim;
  ch->mNodeName = aiString{"Spine"};
  ch->mNumPositionKeys = 2;
  ch->mPositionKeys = new aiVectorKey[2]{{0.0, {0, 2, 0}}, {24.0, {0, 4, 0}}};
  ch->mNumRotationKeys = 2;
  ch->mRotationKeys =
      new aiQuatKey[2]{{0.0, aiQuaternion{}}, {24.0, aiQuaternion{aiVector3D{0, 1, 0}, kPi / 2}}};
  ch->mNumScalingKeys = 2;
  ch->mScalingKeys = new aiVectorKey[2]{{0.0, {1, 1, 1}}, {24.0, {1, 1, 1}}};
  anim->mNumChannels = 1;
  anim->mChannels = new aiNodeAnim* [1] { ch };
  scene->mNumAnimations = 1;
  scene->mAnimations = new aiAnimation* [1] { anim };
  return scene;
}

} // namespace

TEST(SceneBuild, RiggedGltfShowsHierarchyClassesAnimationAndSkin) {
  const auto dir = test::freshDir();
  const auto path = dir / "rig.gltf";
  {
    const auto source = makeRiggedScene();
    Assimp::Exporter exporter;
    ASSERT_EQ(exporter.Export(source.get(), "gltf2", path.string()), aiReturn_SUCCESS)
        << exporter.GetErrorString();
  }
  std::string error;
  const auto scene = openScene(path, {}, &error);
  ASSERT_NE(scene, nullptr) << error;
  for (const std::string& w : scene->warnings()) ADD_FAILURE() << w;

  // A glTF's single top node is a real node of the scene.
  ASSERT_EQ(scene->GetRootNode()->NumberOfChildren(), 1);
  Node* rig = scene->GetRootNode()->GetChildNode(0);
  EXPECT_EQ(rig->getName(), "Rig");
  Node* hips = scene->getNodeByName("Hips");
  Node* spine = scene->getNodeByName("Spine");
  Node* body = scene->getNodeByName("Body");
  Node* marker = scene->getNodeByName("Marker");
  ASSERT_TRUE(hips && spine && body && marker);
  EXPECT_EQ(spine->getParentNode(), hips);
  EXPECT_EQ(hips->getParentNode(), rig);
  EXPECT_EQ(scene->nodes().front(), rig) << "depth first from the top";

  EXPECT_EQ(body->classId(), triObjectClassID);
  EXPECT_EQ(hips->classId(), kBoneClassId);
  EXPECT_EQ(spine->classId(), kBoneClassId);
  EXPECT_EQ(marker->classId(), kDummyClassId);
  EXPECT_EQ(rig->classId(), kDummyClassId);
  EXPECT_EQ(scene->GetRootNode()->classId(), (ClassId{}));
  EXPECT_EQ(hips->getDummy(), nullptr);
  ASSERT_NE(marker->getDummy(), nullptr);
  expectNear(marker->getDummy()->GetBox().pmax, {0.5f, 0.5f, 0.5f});

  // Z-up: the file's (5, 0, 0) stays, its y becomes z.
  expectNear(Point3{} * marker->nodeTM(0), {5, 0, 0});
  expectNear(Point3{} * hips->nodeTM(0), {0, 0, 1});

  // One second of animation at 4800 ticks a second, 160 ticks a frame.
  EXPECT_EQ(GetTicksPerFrame(), 160);
  EXPECT_EQ(scene->GetAnimRange(), (Interval{0, 4800}));
  EXPECT_TRUE(spine->isAnimated());
  EXPECT_FALSE(hips->isAnimated());
  expectNear(Point3{} * spine->nodeTM(0), {0, 0, 3});
  expectNear(Point3{} * spine->nodeTM(2400), {0, 0, 4});
  expectNear(Point3{} * spine->nodeTM(4800), {0, 0, 5});
  expectNear(Point3{} * spine->nodeTM(9999), {0, 0, 5}); // held after the last key
  expectNear(Point3{} * spine->nodeTM(-100), {0, 0, 3}); // and before the first
  // Half-way: an eighth of a turn about the file's y in the parent's frame. In the
  // world that is the file's frame turned Z-up (a quarter about x), then an eighth
  // about the host's z.
  expectSameRotation(Quat{spine->localTM(2400)}, Quat{RotateMatrix(Point3{0, 1, 0}, kPi / 4)});
  expectSameRotation(Quat{spine->nodeTM(2400)}, Quat{RotateMatrix(Point3{1, 0, 0}, kPi / 2) *
                                                     RotateMatrix(Point3{0, 0, 1}, kPi / 4)});
  const Matrix3 relative = spine->nodeTM(2400) * Inverse(hips->nodeTM(2400));
  expectNear(Point3{} * relative, {0, 3, 0});

  // Skin: bones by node, weights per mesh vertex, largest first.
  const Skin* skin = body->getSkin();
  ASSERT_NE(skin, nullptr);
  ASSERT_EQ(skin->getNumBones(), 2);
  const Mesh* mesh = body->getMesh();
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(skin->getNumVerts(), mesh->getNumVerts());
  int checked = 0;
  for (int v = 0; v < mesh->getNumVerts(); ++v) {
    const auto bones = skin->getVertexBones(v);
    const Point3 p = mesh->verts[static_cast<std::size_t>(v)];
    if (p.y < 0.5f) {
      ASSERT_EQ(bones.size(), 1u);
      EXPECT_EQ(skin->getBone(bones[0].bone), hips);
      EXPECT_FLOAT_EQ(bones[0].weight, 1.0f);
    } else {
      ASSERT_EQ(bones.size(), 2u);
      EXPECT_EQ(skin->getBone(bones[0].bone), spine);
      EXPECT_FLOAT_EQ(bones[0].weight, 0.75f);
      EXPECT_EQ(skin->getBone(bones[1].bone), hips);
    }
    ++checked;
  }
  EXPECT_EQ(checked, 4);
  EXPECT_TRUE(skin->getVertexBones(99).empty());
  EXPECT_EQ(skin->getBone(2), nullptr);

  const Mtl* mtl = body->getMtl();
  ASSERT_NE(mtl, nullptr);
  EXPECT_FALSE(mtl->isMultiMtl());
  EXPECT_EQ(mtl->getName(), "Skin");
  EXPECT_EQ(mtl->getDiffuse(), (Color{0.5f, 0.25f, 1.0f}));
}

TEST(SceneBuild, BrokenReferencesAreDroppedAndReported) {
  auto in = makeRiggedScene();
  // Body also names a mesh that does not exist; its mesh names a material that does
  // not exist; a bone names no node and another weighs a vertex that does not exist;
  // the animation drives a node that does not exist.
  aiNode* body = in->mRootNode->mChildren[1];
  giveMeshes(body, {0, 7});
  in->mMeshes[0]->mMaterialIndex = 9;
  aiMesh* strip = in->mMeshes[0];
  auto** bones = new aiBone* [3] {
    strip->mBones[0], strip->mBones[1], makeBone("Ghost", {{0, 1.0f}})
  };
  delete[] strip->mBones;
  strip->mBones = bones;
  strip->mNumBones = 3;
  strip->mBones[1]->mWeights[1].mVertexId = 4;
  in->mAnimations[0]->mChannels[0]->mNodeName = aiString{"Nobody"};

  std::string error;
  const auto scene = SceneBuilder::build(*in, "broken.gltf", {}, &error);
  ASSERT_NE(scene, nullptr) << error;
  const std::vector<std::string>& w = scene->warnings();
  auto mentions = [&](std::string_view text) {
    return std::any_of(w.begin(), w.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  };
  EXPECT_TRUE(mentions("mesh index 7")) << ::testing::PrintToString(w);
  EXPECT_TRUE(mentions("material index 9"));
  EXPECT_TRUE(mentions("'Ghost'"));
  EXPECT_TRUE(mentions("'Spine': 1 weights"));
  EXPECT_TRUE(mentions("'Nobody'"));

  Node* hostBody = scene->getNodeByName("Body");
  EXPECT_EQ(hostBody->classId(), triObjectClassID);
  EXPECT_EQ(hostBody->getMtl(), nullptr);
  EXPECT_EQ(hostBody->getMesh()->getNumFaces(), 2);
  ASSERT_NE(hostBody->getSkin(), nullptr);
  EXPECT_EQ(hostBody->getSkin()->getNumBones(), 2);
  EXPECT_FALSE(scene->getNodeByName("Spine")->isAnimated());

  // Asking for an animation the file does not have shows the scene still.
  SceneOptions options;
  options.animation = 3;
  const auto still = SceneBuilder::build(*in, "broken.gltf", options, &error);
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(still->GetAnimRange(), (Interval{0, 0}));
  EXPECT_FALSE(still->getNodeByName("Spine")->isAnimated());

  aiScene empty;
  EXPECT_EQ(SceneBuilder::build(empty, "empty.gltf", {}, &error), nullptr);
  EXPECT_NE(error.find("empty.gltf"), std::string::npos);
}

TEST(SceneBuild, GroupingRootIsHiddenUnlessItIsTheFilesOwnNode) {
  struct Case {
    const char* file;
    const char* rootName;
    bool rootHasMesh;
    bool rootShown;
  };
  const Case cases[] = {
      {"a.obj", "a.obj", false, false},    // the loader's grouping node
      {"a.dae", "Scene", false, false},    // the visual scene
      {"a.gltf", "ROOT", false, false},    // made by Assimp for several top nodes
      {"a.gltf", "Armature", false, true}, // the file's one top node
      {"a.x", "Frame", true, true},        // carries geometry itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string{c.file} + " " + c.rootName);
    aiScene in;
    in.mRootNode = new aiNode(c.rootName);
    // A grouping transform with a unit scale of 100 and a quarter turn.
    aiMatrix4x4 turn, scale;
    aiMatrix4x4::RotationX(-kPi / 2, turn);
    aiMatrix4x4::Scaling({100, 100, 100}, scale);
    in.mRootNode->mTransformation = turn * scale;
    addChild(in.mRootNode, "Child", {0, 0, 2});
    if (c.rootHasMesh) {
      in.mNumMeshes = 1;
      in.mMeshes = new aiMesh* [1] { makeStrip(0) };
      giveMeshes(in.mRootNode, {0});
    }
    std::string error;
    const auto scene = SceneBuilder::build(in, c.file, {}, &error);
    ASSERT_NE(scene, nullptr) << error;
    Node* top = scene->GetRootNode()->GetChildNode(0);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->getName(), c.rootShown ? c.rootName : "Child");
    // A hidden grouping node's unit scale never reaches the child's position; a
    // shown one is the file's own node and scales its child.
    const Point3 child = Point3{} * scene->getNodeByName("Child")->nodeTM(0);
    EXPECT_NEAR(child.length(), c.rootShown ? 200.0f : 2.0f, 1e-3f);
  }
}

TEST(SceneBuild, UpAxisComesFromOptionsThenTheFileThenTheFormat) {
  struct Case {
    const char* name;
    const char* file;
    int metaAxis; // -1: the file says nothing
    int metaSign;
    UpAxis option;
    Point3 expected; // where the file's (1, 2, 3) is shown
  };
  const Case cases[] = {
      {"obj is y-up", "a.obj", -1, 1, UpAxis::Automatic, {1, -3, 2}},
      {"fbx says +y", "a.fbx", 1, 1, UpAxis::Automatic, {1, -3, 2}},
      {"fbx says +z", "a.fbx", 2, 1, UpAxis::Automatic, {1, 2, 3}},
      {"fbx says -y", "a.fbx", 1, -1, UpAxis::Automatic, {1, 3, -2}},
      {"fbx says +x", "a.fbx", 0, 1, UpAxis::Automatic, {-3, 2, 1}},
      {"blend is z-up", "a.blend", -1, 1, UpAxis::Automatic, {1, 2, 3}},
      {"option beats the file", "a.fbx", 2, 1, UpAxis::Y, {1, -3, 2}},
      {"option z", "a.gltf", -1, 1, UpAxis::Z, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    aiScene in;
    in.mRootNode = new aiNode("grouping");
    addChild(in.mRootNode, "P", {1, 2, 3});
    if (c.metaAxis >= 0) {
      in.mMetaData = aiMetadata::Alloc(2);
      in.mMetaData->Set(0, "UpAxis", static_cast<int32_t>(c.metaAxis));
      in.mMetaData->Set(1, "UpAxisSign", static_cast<int32_t>(c.metaSign));
    }
    SceneOptions options;
    options.upAxis = c.option;
    std::string error;
    const auto scene = SceneBuilder::build(in, c.file, options, &error);
    ASSERT_NE(scene, nullptr) << error;
    expectNear(Point3{} * scene->getNodeByName("P")->nodeTM(0), c.expected);
    EXPECT_EQ(scene->wasTurnedToZUp(), !(c.expected == Point3{1, 2, 3}));
  }
}
