// scene_builder.h: turns an Assimp scene into a host Scene (internal to maxhost and
// its tests).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "maxhost/scene.h"

struct aiScene;
struct aiMesh;
struct aiNode;

namespace maxhost {

// Joins the given meshes of one node into one host mesh (see scene.h for the
// rules). materialSlot[k] is the sub-material index of meshes[k]'s faces.
// remap receives each mesh vertex's host vertex, and isOwner whether the vertex is
// the first corner welded into that host vertex. Faces with an index out of range are
// dropped and counted in *droppedFaces. Linear in the size of the meshes.
struct JoinedMesh {
  Mesh mesh;
  std::vector<std::vector<std::uint32_t>> remap;   // per mesh, per vertex
  std::vector<std::vector<unsigned char>> isOwner; // per mesh, per vertex
  std::size_t droppedFaces = 0;
};
JoinedMesh joinMeshes(const std::vector<const aiMesh*>& meshes,
                      const std::vector<MtlID>& materialSlot);

class SceneBuilder {
public:
  // Builds the host scene from an Assimp scene. file names the scene (for texture
  // paths relative to it and for messages). Returns nullptr with *error when the
  // scene has no root node.
  static std::unique_ptr<Scene> build(const aiScene& in, const std::filesystem::path& file,
                                      const SceneOptions& options, std::string* error);

private:
  // Key tracks of options.animation for the nodes it names (by name; sourceOf gives
  // each node's rest transform), the scene's range from its duration; warnings for
  // channels that name no node and for an animation that does not exist.
  static void buildAnimation(const aiScene& in, const SceneOptions& options, Scene& scene,
                             const std::unordered_map<std::string, Node*>& byName,
                             const std::unordered_map<const Node*, const aiNode*>& sourceOf);
};

} // namespace maxhost
