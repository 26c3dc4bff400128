// scene.h: a scene file read through Assimp and presented as the modelling host
// presents its scene to export plug-ins: a node tree with names, transforms at a
// time, objects with class identifiers, triangle meshes, materials, node animation
// and skins.
//
// Usage:
//   std::string error;
//   auto scene = maxhost::openScene("ship.gltf", {}, &error);   // nullptr + error
//   const maxhost::TimeValue t = scene->GetTime();
//   for (maxhost::Node* node : scene->nodes()) {                 // depth first
//     maxhost::Matrix3 tm = node->nodeTM(t);                     // vertex * tm = world
//     if (node->classId() == maxhost::triObjectClassID) {
//       std::optional<maxhost::Mesh> mesh = node->convertToTriMesh(t);
//       const maxhost::Mtl* mtl = node->getMtl();                // may be multi/sub
//     }
//   }
//
// How a file becomes a host scene (the rules that make real scenes export well):
// - Polygons of four or more corners are fanned into triangles; the inner diagonals
//   are hidden edges and the polygon's outline is visible, so an exporter that pairs
//   triangles across hidden edges gets the file's quads back. A concave quad is split
//   along its other diagonal so neither triangle folds over. Larger concave polygons
//   are fanned from their first corner as they are.
// - The meshes Assimp makes for one node (one per material) are joined into one mesh;
//   with several materials the node gets a multi/sub-object material whose
//   sub-materials are the node's materials in order of first use, and each face's
//   material index points into it.
// - Corners at the same position are welded into one vertex (exact float equality),
//   so faces share vertices the way the modeller drew them; texture coordinates and
//   vertex colours stay per corner in their own channels.
// - The scene is presented Z-up: a Y-up file (glTF, OBJ, Collada and 3DS as Assimp
//   delivers them, FBX whose header says so) is turned +90 degrees about X, so a
//   file point (x, y, z) is presented at (x, -z, y). SceneOptions::upAxis overrides.
// - Units are the file's: the unit scale a loader puts on its grouping root
//   (Collada's <unit>) is dropped.
//
// Everything a Scene hands out (nodes, materials, skins) lives as long as the Scene.
// Scene files are untrusted: indices are checked, bad faces and bone weights are
// dropped and listed in warnings().
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "maxhost/material.h"
#include "maxhost/maths.h"
#include "maxhost/mesh.h"

namespace maxhost {

inline constexpr int kTicksPerSecond = 4800;
inline constexpr int kTicksPerFrame = 160; // 30 frames a second
inline int GetTicksPerFrame() {
  return kTicksPerFrame;
}

struct Interval {
  TimeValue start = 0;
  TimeValue end = 0;
  bool operator==(const Interval&) const = default;
};

// A class identifier: two 32-bit words.
struct ClassId {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  bool operator==(const ClassId&) const = default;
};
inline constexpr ClassId triObjectClassID{9, 0};
inline constexpr ClassId kDummyClassId{0x876234, 0};
inline constexpr ClassId kBoneClassId{0x8A63C0, 0};

class Node;

// A dummy object: an empty helper shown as a box.
class DummyObject {
public:
  explicit DummyObject(Box3 box) : m_box{box} {}
  // The box in the node's own frame (the scene's units).
  const Box3& GetBox() const { return m_box; }

private:
  Box3 m_box;
};

// A mesh node's vertex-to-bone connections. Vertex indices are those of the node's
// Mesh (after welding: a welded vertex takes the weights of the first corner found).
struct BoneWeight {
  int bone = 0;        // index into Skin::bones()
  float weight = 0.0f; // as in the file; the weights of a vertex are not renormalised
};

class Skin {
public:
  int getNumBones() const { return static_cast<int>(m_bones.size()); }
  Node* getBone(int i) const;
  // Transform from the mesh's frame (as in Mesh::verts) to bone i's frame in the bind
  // pose; the identity for an index out of range.
  Matrix3 getBindOffset(int i) const;
  int getNumVerts() const { return static_cast<int>(m_vertexWeights.size()); }
  // The vertex's bones, largest weight first; empty for a vertex without bones or an
  // index out of range.
  std::span<const BoneWeight> getVertexBones(int vertex) const;

private:
  friend class SceneBuilder;
  std::vector<Node*> m_bones;
  std::vector<Matrix3> m_bindOffsets;
  std::vector<std::vector<BoneWeight>> m_vertexWeights;
};

// A morph target (shape key) of a node's mesh: the mesh's vertices as the target
// moves them (same count and order as Mesh::verts; welded vertices take their first
// corner's position).
struct MorphTarget {
  std::string name;
  std::vector<Point3> verts;
};

class Node {
public:
  const std::string& getName() const { return m_name; }
  // nullptr for the scene's root, which is not a scene object.
  Node* getParentNode() const { return m_parent; }
  int NumberOfChildren() const { return static_cast<int>(m_children.size()); }
  Node* GetChildNode(int i) const;
  bool isRootNode() const { return m_parent == nullptr; }

  // Object-to-world transform at time t (Z-up, the file's units). Mesh vertices and
  // the dummy box are in this frame.
  Matrix3 nodeTM(TimeValue t) const;
  // The node's transform relative to its parent at time t (nodeTM(t) = localTM(t) *
  // parent->nodeTM(t)).
  Matrix3 localTM(TimeValue t) const;
  // True when the scene's animation has keys for this node.
  bool isAnimated() const { return m_channel >= 0; }
  // For an animated node, the parts of localTM(t) as sampled (localTM(t) = scale, then
  // rotation, then translation); false, with nothing set, for a node without keys.
  bool localParts(TimeValue t, Quat& rotation, Point3& translation, Point3& scale) const;
  // localParts at many times at once: element i of each span at times[i] (the spans as
  // long as times; `scales` may be empty when they are not wanted). The same values as
  // localParts gives for each time, found by stepping from one time's keys to the
  // next's instead of searching each time's afresh, so times that run one way (as a
  // sequence's frames do) cost one pass over the keys. False, with nothing set, for a
  // node without keys or spans shorter than times.
  bool localPartsAt(std::span<const TimeValue> times, std::span<Quat> rotations,
                    std::span<Point3> translations, std::span<Point3> scales = {}) const;

  // Object class: triObjectClassID for nodes with geometry, kBoneClassId for nodes
  // that skins use, kDummyClassId for the other nodes; {0, 0} for the root.
  ClassId classId() const { return m_classId; }
  bool canConvertToType(ClassId id) const { return id == triObjectClassID && m_mesh != nullptr; }
  // The node's triangle mesh at time t (a fresh copy, the caller's to change), or
  // nothing when the node has no geometry. Meshes are not animated: every time gives
  // the bind pose.
  std::optional<Mesh> convertToTriMesh(TimeValue t) const;
  // Read-only view of the same mesh without copying; nullptr without geometry.
  const Mesh* getMesh() const { return m_mesh.get(); }
  // Frees the node's geometry for a one-shot caller that has read it and will not again
  // (a large scene then never holds the host mesh and the converted one at once);
  // getMesh() and convertToTriMesh() answer nothing afterwards.
  void releaseMesh() { m_mesh.reset(); }
  // The dummy object of a dummy node; nullptr for other nodes.
  const DummyObject* getDummy() const { return m_dummy ? &*m_dummy : nullptr; }
  // The node's material (multi/sub-object when its mesh uses several), or nullptr.
  const Mtl* getMtl() const { return m_mtl; }
  // The node's skin, or nullptr when its mesh is not bound to bones.
  const Skin* getSkin() const { return m_skin.get(); }
  // The mesh's morph targets in file order (empty without).
  const std::vector<MorphTarget>& getMorphTargets() const { return m_morphs; }

private:
  friend class SceneBuilder;
  friend class Scene;
  std::string m_name;
  Node* m_parent = nullptr;
  std::vector<Node*> m_children;
  const class Scene* m_scene = nullptr;
  Matrix3 m_rest;     // local transform without animation
  int m_channel = -1; // channel of the scene's animation, -1 without
  ClassId m_classId{};
  std::shared_ptr<const Mesh> m_mesh;
  std::optional<DummyObject> m_dummy;
  const Mtl* m_mtl = nullptr;
  std::unique_ptr<Skin> m_skin;
  std::vector<MorphTarget> m_morphs;
};

// The skin as the Physique modifier's export interface answers it: one bone per
// vertex, the one with the largest weight (ties to the lower bone index).
class PhysiqueExport {
public:
  explicit PhysiqueExport(const Skin& skin) : m_skin{&skin} {}
  int GetNumberVertices() const { return m_skin->getNumVerts(); }
  // Null for a vertex without bones or out of range.
  Node* GetVertexBone(int vertex) const;
  // Index into the skin's bones, -1 without one.
  int GetVertexBoneIndex(int vertex) const;

private:
  const Skin* m_skin;
};

// The node's Physique interface, or nothing when its mesh has no skin ("doesn't have
// a physique modifier").
std::optional<PhysiqueExport> GetPhysiqueInterface(const Node& node);

enum class UpAxis {
  Automatic, // from the file: FBX's header, Z for .blend, otherwise Y
  Y,         // the file is Y-up: turn it
  Z,         // the file is Z-up: present it as it is
};

struct SceneOptions {
  UpAxis upAxis = UpAxis::Automatic;
  // Which of the file's animations drives the node transforms (0 = the first).
  int animation = 0;
  // Half the edge of the box shown for dummy nodes, in the scene's units.
  float dummyHalfSize = 0.5f;
};

class Scene {
public:
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // The invisible root: its children are the file's top-level nodes.
  Node* GetRootNode() const { return m_root.get(); }
  // Every node but the root, depth first, children in file order.
  std::span<Node* const> nodes() const { return m_nodeList; }
  // The first node of that name in nodes() (names compare exactly); nullptr if none.
  Node* getNodeByName(std::string_view name) const;

  // Animation range of the chosen animation in ticks: [0, its duration]; [0, 0]
  // when the file has no animation.
  Interval GetAnimRange() const { return m_range; }
  // The host's current time, at which exporters sample the scene (0 at open).
  TimeValue GetTime() const { return m_time; }
  void SetTime(TimeValue t) { m_time = t; }

  // The file's materials in file order.
  int getNumMaterials() const { return static_cast<int>(m_materials.size()); }
  const Mtl* getMaterial(int i) const;

  // Whether the file was turned from Y-up (see UpAxis).
  bool wasTurnedToZUp() const { return m_turned; }
  const std::filesystem::path& fileName() const { return m_file; }
  // What was dropped or repaired while reading, one line each.
  const std::vector<std::string>& warnings() const { return m_warnings; }
  // Why the file's morph targets are not offered ("" when they are, or there are
  // none): the Collada reader's morph import is not trusted, so such scenes are
  // refused for morph export rather than exported wrong.
  const std::string& morphProblem() const { return m_morphProblem; }

private:
  friend class SceneBuilder;
  friend class Node;
  Scene();
  Matrix3 sampleLocal(const Node& node, TimeValue t) const;
  void sampleParts(const Node& node, TimeValue t, Quat& rotation, Point3& translation,
                   Point3& scale) const;
  void sampleSeries(const Node& node, std::span<const TimeValue> times, std::span<Quat> rotations,
                    std::span<Point3> translations, std::span<Point3> scales) const;

  struct Animation;
  std::filesystem::path m_file;
  std::unique_ptr<Node> m_root;
  std::vector<std::unique_ptr<Node>> m_nodeStore;
  std::vector<Node*> m_nodeList;
  std::vector<std::unique_ptr<Mtl>> m_materials;
  std::vector<std::unique_ptr<Mtl>> m_multiMaterials;
  std::unique_ptr<Animation> m_animation;
  Interval m_range;
  TimeValue m_time = 0;
  bool m_turned = false;
  std::vector<std::string> m_warnings;
  std::string m_morphProblem;
};

// Reads a scene file. Returns nullptr with *error (naming the file and the reason)
// when the file cannot be read or holds no scene.
std::unique_ptr<Scene> openScene(const std::filesystem::path& path,
                                 const SceneOptions& options = {}, std::string* error = nullptr);

} // namespace maxhost
