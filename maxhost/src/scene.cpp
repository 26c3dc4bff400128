// scene.cpp: reading a scene file through Assimp and building the host's node tree,
// materials, meshes, skins and node animation from it.
//
// Sections: conversions | materials | up axis | node tree | meshes and skins |
// Scene and Node | openScene (the animation's tracks and sampling are in animation.cpp)
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/metadata.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <map>
#include <numbers>
#include <unordered_map>

#include "animation.h"
#include "maxhost/scene_guard.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "scene_builder.h"

namespace maxhost {

// ---- conversions ---------------------------------------------------------------

namespace {

Matrix3 toMatrix3(const aiMatrix4x4& m) {
  // Assimp multiplies column vectors (translation in column 3); the host multiplies
  // row vectors, so the host's rows are Assimp's columns.
  return Matrix3{Point3{m.a1, m.b1, m.c1}, Point3{m.a2, m.b2, m.c2}, Point3{m.a3, m.b3, m.c3},
                 Point3{m.a4, m.b4, m.c4}};
}

std::string toString(const aiString& s) {
  return std::string{s.C_Str(), s.length};
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ---- materials -----------------------------------------------------------------

// The bitmap file a material names, as the host would show it: absolute, '/'
// separated, the file's own spelling when a case-insensitive match exists.
std::string resolveBitmap(const aiScene& scene, const std::string& raw,
                          const std::filesystem::path& sceneDir) {
  if (raw.empty()) return {};
  if (raw.front() == '*') {
    const aiTexture* tex = scene.GetEmbeddedTexture(raw.c_str());
    if (tex != nullptr && tex->mFilename.length > 0) return toString(tex->mFilename);
    return raw;
  }
  const std::string host = platform::toHostPath(raw);
  std::filesystem::path path{host};
  if (path.is_relative()) path = sceneDir / path;
  path = path.lexically_normal();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    if (auto found = platform::resolveCaseInsensitive(sceneDir, host))
      path = found->lexically_normal();
  }
  return path.string();
}

std::unique_ptr<Mtl> convertMaterial(const aiScene& scene, const aiMaterial& in,
                                     const std::filesystem::path& sceneDir) {
  aiString name;
  in.Get(AI_MATKEY_NAME, name);
  aiColor3D colour{0.0f, 0.0f, 0.0f};
  if (in.Get(AI_MATKEY_COLOR_DIFFUSE, colour) != aiReturn_SUCCESS)
    in.Get(AI_MATKEY_BASE_COLOR, colour);
  const auto clamp01 = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
  aiString texPath;
  std::string bitmap;
  if (in.GetTextureCount(aiTextureType_DIFFUSE) > 0 &&
      in.GetTexture(aiTextureType_DIFFUSE, 0, &texPath) == aiReturn_SUCCESS)
    bitmap = toString(texPath);
  else if (in.GetTextureCount(aiTextureType_BASE_COLOR) > 0 &&
           in.GetTexture(aiTextureType_BASE_COLOR, 0, &texPath) == aiReturn_SUCCESS)
    bitmap = toString(texPath);
  return std::make_unique<Mtl>(toString(name),
                               Color{clamp01(colour.r), clamp01(colour.g), clamp01(colour.b)},
                               resolveBitmap(scene, bitmap, sceneDir));
}

// ---- up axis -------------------------------------------------------------------

// The turn that brings the file's up axis (0 = x, 1 = y, 2 = z; sign +1 or -1) to +z.
Matrix3 turnToZUp(int axis, int sign) {
  constexpr float kQuarter = std::numbers::pi_v<float> / 2.0f;
  if (axis == 1) {
    // (x, y, z) -> (x, -z, y) for +y. Exact, so no rounding creeps into the scene.
    return sign > 0 ? Matrix3{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {}}
                    : Matrix3{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {}};
  }
  if (axis == 0) return RotateMatrix(Point3{0, 1, 0}, sign > 0 ? -kQuarter : kQuarter);
  return sign > 0 ? Matrix3{} : Matrix3{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {}};
}

// Up axis and sign of the file: options first, then the file's own header, then
// the format's convention as Assimp delivers it.
std::pair<int, int> upAxisOf(const aiScene& scene, const std::filesystem::path& file,
                             UpAxis option) {
  if (option == UpAxis::Y) return {1, 1};
  if (option == UpAxis::Z) return {2, 1};
  if (scene.mMetaData != nullptr) {
    int32_t axis = -1;
    int32_t sign = 1;
    if (scene.mMetaData->Get("UpAxis", axis) && axis >= 0 && axis <= 2) {
      scene.mMetaData->Get("UpAxisSign", sign);
      return {axis, sign < 0 ? -1 : 1};
    }
  }
  if (lower(file.extension().string()) == ".blend") return {2, 1};
  return {1, 1};
}

} // namespace

// ---- node tree, meshes, skins ---------------------------------------------

std::unique_ptr<Scene> SceneBuilder::build(const aiScene& in, const std::filesystem::path& file,
                                           const SceneOptions& options, std::string* error) {
  if (in.mRootNode == nullptr) {
    if (error) *error = "Scene file '" + file.string() + "' holds no scene";
    return nullptr;
  }
  std::unique_ptr<Scene> scene{new Scene};
  scene->m_file = file;
  const std::filesystem::path sceneDir =
      file.has_parent_path() ? file.parent_path() : std::filesystem::path{"."};
  auto warn = [&](std::string text) { scene->m_warnings.push_back(std::move(text)); };

  // Materials.
  for (unsigned i = 0; in.mMaterials != nullptr && i < in.mNumMaterials; ++i) {
    if (in.mMaterials[i] != nullptr)
      scene->m_materials.push_back(convertMaterial(in, *in.mMaterials[i], sceneDir));
    else
      scene->m_materials.push_back(std::make_unique<Mtl>());
  }

  // Up axis.
  const auto [upAxis, upSign] = upAxisOf(in, file, options.upAxis);
  const Matrix3 turn = turnToZUp(upAxis, upSign);
  scene->m_turned = !(turn == Matrix3{});

  // Node tree. Assimp's root is a file's own node when it carries meshes, or when a
  // glTF scene has exactly one top node (Assimp then makes that node the root rather
  // than adding one named "ROOT"); otherwise it only groups the top-level nodes and
  // its transform (an axis or unit change of the loader) goes into the host's root.
  const aiNode& aiRoot = *in.mRootNode;
  const std::string ext = lower(file.extension().string());
  const bool rootIsNode = aiRoot.mNumMeshes > 0 ||
                          ((ext == ".gltf" || ext == ".glb") && toString(aiRoot.mName) != "ROOT");
  scene->m_root = std::make_unique<Node>();
  Node& root = *scene->m_root;
  root.m_scene = scene.get();
  if (rootIsNode) {
    root.m_rest = turn;
  } else {
    // Loaders put their axis change and their unit scale (Collada's <unit>) into
    // this transform. The axis change is kept, so the up-axis rule sees what Assimp
    // promises; the scale is dropped, so coordinates stay in the file's units.
    Matrix3 grouping = toMatrix3(aiRoot.mTransformation);
    grouping.NoScale();
    root.m_rest = grouping * turn;
  }

  std::vector<std::pair<const aiNode*, Node*>> sources; // host node -> Assimp node, in list order
  std::unordered_map<const Node*, const aiNode*> sourceOf;
  std::unordered_map<std::string, Node*> byName;
  {
    // Depth first without recursion, so a deep tree cannot exhaust the stack.
    std::vector<std::pair<const aiNode*, Node*>> stack; // (Assimp node, host parent)
    auto pushChildren = [&](const aiNode& n, Node* parent) {
      for (unsigned i = n.mNumChildren; i-- > 0;)
        if (n.mChildren != nullptr && n.mChildren[i] != nullptr)
          stack.emplace_back(n.mChildren[i], parent);
    };
    if (rootIsNode)
      stack.emplace_back(&aiRoot, &root);
    else
      pushChildren(aiRoot, &root);
    while (!stack.empty()) {
      const auto [src, parent] = stack.back();
      stack.pop_back();
      auto node = std::make_unique<Node>();
      node->m_name = toString(src->mName);
      node->m_parent = parent;
      node->m_scene = scene.get();
      node->m_rest = toMatrix3(src->mTransformation);
      parent->m_children.push_back(node.get());
      scene->m_nodeList.push_back(node.get());
      byName.emplace(node->m_name, node.get());
      sources.emplace_back(src, node.get());
      sourceOf.emplace(node.get(), src);
      pushChildren(*src, node.get());
      scene->m_nodeStore.push_back(std::move(node));
    }
  }

  // Bones: every node that a mesh's bone names.
  auto meshAt = [&](unsigned index) -> const aiMesh* {
    return in.mMeshes != nullptr && index < in.mNumMeshes ? in.mMeshes[index] : nullptr;
  };
  std::unordered_map<const Node*, bool> isBone;
  for (unsigned i = 0; i < in.mNumMeshes; ++i) {
    const aiMesh* m = meshAt(i);
    for (unsigned b = 0; m != nullptr && m->mBones != nullptr && b < m->mNumBones; ++b) {
      if (m->mBones[b] == nullptr) continue;
      const auto it = byName.find(toString(m->mBones[b]->mName));
      if (it != byName.end()) isBone[it->second] = true;
    }
  }

  // Meshes, materials and skins per node.
  for (const auto& [src, node] : sources) {
    std::vector<const aiMesh*> meshes;
    for (unsigned i = 0; src->mMeshes != nullptr && i < src->mNumMeshes; ++i) {
      const aiMesh* m = meshAt(src->mMeshes[i]);
      if (m != nullptr)
        meshes.push_back(m);
      else
        warn("Node '" + node->m_name + "': mesh index " + std::to_string(src->mMeshes[i]) +
             " out of range");
    }
    if (meshes.empty()) {
      if (isBone.count(node) != 0) {
        node->m_classId = kBoneClassId;
      } else {
        node->m_classId = kDummyClassId;
        const float h = options.dummyHalfSize;
        Box3 box;
        box.add({-h, -h, -h});
        box.add({h, h, h});
        node->m_dummy.emplace(box);
      }
      continue;
    }
    node->m_classId = triObjectClassID;

    // Sub-materials in order of first use.
    std::vector<unsigned> used;
    std::vector<MtlID> slots;
    for (const aiMesh* m : meshes) {
      unsigned index = m->mMaterialIndex;
      if (index >= scene->m_materials.size()) {
        warn("Node '" + node->m_name + "': material index " + std::to_string(index) +
             " out of range");
        index = used.empty() ? UINT_MAX : used.front();
      }
      auto it = std::find(used.begin(), used.end(), index);
      if (it == used.end()) {
        used.push_back(index);
        it = used.end() - 1;
      }
      slots.push_back(static_cast<MtlID>(std::min<std::ptrdiff_t>(it - used.begin(), 0xFFFF)));
    }
    if (used.size() == 1) {
      node->m_mtl = used.front() == UINT_MAX ? nullptr : scene->m_materials[used.front()].get();
    } else {
      std::vector<const Mtl*> subs;
      for (unsigned index : used)
        subs.push_back(index == UINT_MAX ? nullptr : scene->m_materials[index].get());
      scene->m_multiMaterials.push_back(
          std::make_unique<Mtl>(Mtl::makeMulti(node->m_name, std::move(subs))));
      node->m_mtl = scene->m_multiMaterials.back().get();
    }

    JoinedMesh joined = joinMeshes(meshes, slots);
    if (joined.droppedFaces > 0)
      warn("Node '" + node->m_name + "': " + std::to_string(joined.droppedFaces) +
           " faces with vertex indices out of range dropped");

    // Skin: weights of each host vertex come from its first corner.
    auto skin = std::make_unique<Skin>();
    std::unordered_map<const Node*, int> boneIndex;
    skin->m_vertexWeights.resize(joined.mesh.verts.size());
    for (std::size_t k = 0; k < meshes.size(); ++k) {
      const aiMesh& m = *meshes[k];
      for (unsigned b = 0; m.mBones != nullptr && b < m.mNumBones; ++b) {
        const aiBone* bone = m.mBones[b];
        if (bone == nullptr) continue;
        const auto named = byName.find(toString(bone->mName));
        if (named == byName.end()) {
          warn("Node '" + node->m_name + "': bone '" + toString(bone->mName) +
               "' names no node; its weights dropped");
          continue;
        }
        auto [slot, isNew] =
            boneIndex.emplace(named->second, static_cast<int>(skin->m_bones.size()));
        if (isNew) {
          skin->m_bones.push_back(named->second);
          skin->m_bindOffsets.push_back(toMatrix3(bone->mOffsetMatrix));
        }
        std::size_t bad = 0;
        for (unsigned w = 0; bone->mWeights != nullptr && w < bone->mNumWeights; ++w) {
          const aiVertexWeight& vw = bone->mWeights[w];
          if (vw.mVertexId >= joined.remap[k].size() || !std::isfinite(vw.mWeight)) {
            ++bad;
            continue;
          }
          if (!joined.isOwner[k][vw.mVertexId] || vw.mWeight == 0.0f) continue;
          skin->m_vertexWeights[joined.remap[k][vw.mVertexId]].push_back(
              {slot->second, vw.mWeight});
        }
        if (bad > 0)
          warn("Node '" + node->m_name + "': bone '" + toString(bone->mName) +
               "': " + std::to_string(bad) + " weights with a bad vertex or value dropped");
      }
    }
    if (!skin->m_bones.empty()) {
      // Largest weight first; equal weights in bone order, so the first entry is the
      // vertex's bone with ties going to the lower bone index.
      for (auto& weights : skin->m_vertexWeights)
        std::stable_sort(weights.begin(), weights.end(),
                         [](const BoneWeight& a, const BoneWeight& b) {
                           return a.weight != b.weight ? a.weight > b.weight : a.bone < b.bone;
                         });
      node->m_skin = std::move(skin);
    }
    // Morph targets: target i of the node takes anim mesh i of each of its meshes.
    std::size_t targets = 0;
    for (const aiMesh* m : meshes)
      if (m->mAnimMeshes != nullptr) targets = std::max<std::size_t>(targets, m->mNumAnimMeshes);
    if (targets > 0 && ext == ".dae") {
      scene->m_morphProblem = "the Collada reader's morph targets are not trusted";
      targets = 0;
    }
    for (std::size_t i = 0; i < targets; ++i) {
      MorphTarget target;
      target.verts = joined.mesh.verts;
      for (std::size_t k = 0; k < meshes.size(); ++k) {
        const aiMesh& m = *meshes[k];
        if (m.mAnimMeshes == nullptr || i >= m.mNumAnimMeshes || m.mAnimMeshes[i] == nullptr)
          continue;
        const aiAnimMesh& a = *m.mAnimMeshes[i];
        if (target.name.empty()) target.name = toString(a.mName);
        if (a.mVertices == nullptr || a.mNumVertices != m.mNumVertices) {
          warn("Node '" + node->m_name + "': morph target " + std::to_string(i) +
               " does not match its mesh; its vertices stay put");
          continue;
        }
        for (unsigned v = 0; v < a.mNumVertices && v < joined.remap[k].size(); ++v)
          if (joined.isOwner[k][v]) {
            const aiVector3D& p = a.mVertices[v];
            target.verts[joined.remap[k][v]] = {p.x, p.y, p.z};
          }
      }
      node->m_morphs.push_back(std::move(target));
    }
    node->m_mesh = std::make_shared<const Mesh>(std::move(joined.mesh));
  }

  buildAnimation(in, options, *scene, byName, sourceOf);
  return scene;
}

// ---- Scene and Node ------------------------------------------------------------

Scene::Scene() = default;
Scene::~Scene() = default;

Node* Scene::getNodeByName(std::string_view name) const {
  for (Node* node : m_nodeList)
    if (node->getName() == name) return node;
  return nullptr;
}

const Mtl* Scene::getMaterial(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= m_materials.size()) return nullptr;
  return m_materials[static_cast<std::size_t>(i)].get();
}

Node* Node::GetChildNode(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= m_children.size()) return nullptr;
  return m_children[static_cast<std::size_t>(i)];
}

Matrix3 Node::localTM(TimeValue t) const {
  return m_scene != nullptr ? m_scene->sampleLocal(*this, t) : m_rest;
}

Matrix3 Node::nodeTM(TimeValue t) const {
  Matrix3 m = localTM(t);
  for (const Node* p = m_parent; p != nullptr; p = p->m_parent) m = m * p->localTM(t);
  return m;
}

std::optional<Mesh> Node::convertToTriMesh(TimeValue t) const {
  (void)t;
  if (!m_mesh) return std::nullopt;
  return *m_mesh;
}

Node* Skin::getBone(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= m_bones.size()) return nullptr;
  return m_bones[static_cast<std::size_t>(i)];
}

Matrix3 Skin::getBindOffset(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= m_bindOffsets.size()) return {};
  return m_bindOffsets[static_cast<std::size_t>(i)];
}

int PhysiqueExport::GetVertexBoneIndex(int vertex) const {
  const auto bones = m_skin->getVertexBones(vertex);
  return bones.empty() ? -1 : bones.front().bone;
}

Node* PhysiqueExport::GetVertexBone(int vertex) const {
  return m_skin->getBone(GetVertexBoneIndex(vertex));
}

std::optional<PhysiqueExport> GetPhysiqueInterface(const Node& node) {
  if (const Skin* skin = node.getSkin()) return PhysiqueExport{*skin};
  return std::nullopt;
}

std::span<const BoneWeight> Skin::getVertexBones(int vertex) const {
  if (vertex < 0 || static_cast<std::size_t>(vertex) >= m_vertexWeights.size()) return {};
  return m_vertexWeights[static_cast<std::size_t>(vertex)];
}

// ---- openScene -----------------------------------------------------------------

std::unique_ptr<Scene> openScene(const std::filesystem::path& path, const SceneOptions& options,
                                 std::string* error) {
  try {
    // Paths are made absolute once, so the scene's folder and every bitmap found
    // through it are absolute too (a relative folder would not match the game's
    // graphics folder later).
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    absolute = absolute.lexically_normal();
    if (auto problem = checkSceneFile(absolute)) {
      if (error) *error = *problem;
      return nullptr;
    }
    platform::traceMemory("scene checked");
    Assimp::Importer importer;
    // No triangulation: polygons reach the host whole, so their outlines are known.
    const aiScene* in = importer.ReadFile(absolute.string(), aiProcess_ValidateDataStructure);
    if (in == nullptr) {
      if (error)
        *error = "Cannot read scene file '" + path.string() + "': " + importer.GetErrorString();
      return nullptr;
    }
    platform::traceMemory("scene read");
    auto scene = SceneBuilder::build(*in, absolute, options, error);
    platform::traceMemory("host scene built");
    return scene;
  } catch (const std::exception& e) {
    if (error) *error = "Cannot read scene file '" + path.string() + "': " + e.what();
    return nullptr;
  }
}

} // namespace maxhost
