// kif_assimp_read: the reference side of kif_process_bench as a process of its own:
// Assimp reads one scene file with the flags the host layer uses, nothing else.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kif_assimp_read SCENE\n");
    return 2;
  }
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(argv[1], aiProcess_ValidateDataStructure);
  if (!scene) {
    std::fprintf(stderr, "%s: %s\n", argv[1], importer.GetErrorString());
    return 3;
  }
  return scene->mNumMeshes > 0 ? 0 : 3;
}
