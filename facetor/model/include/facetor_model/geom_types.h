// geom_types.h: the records of the geometry model and its fixed limits.
//
// An object (`GEOMOBJ`) owns a vertex array (`point_4`, object space, w = 1) and a face
// array (`GEOMFACE`, triangles and quads indexing those vertices). Objects, vertices
// and faces are int16 indices; -1 means none. Counts and capacities are int16 as they
// are stored in .geo files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include "facetor_model/maths.h"

namespace facetor {

inline constexpr int kGeomObjCapacity = 8192;      // slots in the object table
inline constexpr int kSelectionListCapacity = 256; // entries of each selection list
inline constexpr int kInitialVertexCapacity = 512; // vertex slots of a new object
inline constexpr int kInitialFaceCapacity = 256;   // face slots of a new object
inline constexpr int kMaxGrowCapacity = 16384;     // doubling never goes past this
inline constexpr int kMaxElementCount = 32767;     // int16 count limit
inline constexpr int kObjectNameSize = 256;        // name field, NUL included

inline constexpr std::int16_t kObjFlagHidden = static_cast<std::int16_t>(0x8000);
inline constexpr std::int16_t kObjFlagProtected = 0x4000; // the Dravik figure
inline constexpr std::int16_t kObjFlagSpecial = 0x2000;   // set with 0x4000, not read
inline constexpr std::int16_t kFaceFlagHidden = static_cast<std::int16_t>(0x8000);

// Edit levels (`gSelectionLevel`).
inline constexpr std::int16_t kLevelObject = 1;
inline constexpr std::int16_t kLevelQuad = 2;
inline constexpr std::int16_t kLevelTri = 3;
inline constexpr std::int16_t kLevelVertex = 5;

// Storage of an object's vertex and face arrays. Entries at or beyond the count are
// uninitialised: growing a large array does not pay for filling slots that are written
// before they are read. (Both element types are trivially copyable implicit-lifetime
// types, so malloc'd storage holds them.)
struct ModelArrayFree {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using ModelArray = std::unique_ptr<T[], ModelArrayFree>;
// n entries, or null when memory runs out.
template <typename T>
ModelArray<T> allocModelArray(std::size_t n) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  if (n > SIZE_MAX / sizeof(T)) return nullptr;
  return ModelArray<T>(static_cast<T*>(std::malloc(n == 0 ? 1 : n * sizeof(T))));
}

// One face: 32 bytes in a .geo file. links beyond numVert are -1.
struct GEOMFACE {
  std::int32_t type = 0;
  std::int32_t numVert = 0;
  std::int32_t links[4] = {-1, -1, -1, -1};
  std::int32_t res1 = 0;
  std::int16_t flags = 0;
  std::int16_t res2 = 0;
};

// Screen box of an object in the last drawn frame (filled by the rendering engine).
struct SCREEN_EXTENTS {
  std::int16_t minX = 0, maxX = 0, minY = 0, maxY = 0;
  std::int16_t sortZ = 0;
  std::int16_t zOK = 0;
  std::int16_t ignoreData = 0;
};

// One object slot. A slot on the free list has no arrays and all counts 0; a slot in
// use owns both arrays, whose lengths are vertexAllocated and facesAllocated.
struct GEOMOBJ {
  std::int16_t next = -1;
  std::int16_t prev = -1;
  char name[kObjectNameSize] = {};
  std::int16_t red = 0, green = 0, blue = 0;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  matrix_4x4 matrix;
  std::int16_t numVertex = 0;
  std::int16_t vertexAllocated = 0;
  std::int16_t numFaces = 0;
  std::int16_t facesAllocated = 0;
  ModelArray<point_4> vertexBuffer;
  ModelArray<GEOMFACE> faceBuffer;
  SCREEN_EXTENTS scrExt;
  std::int16_t flags = 0;
  std::int16_t res1 = 0;
  std::int32_t res2 = 0, res3 = 0;
  float resfloats[16] = {};

  bool hidden() const { return (flags & kObjFlagHidden) != 0; }
  bool isProtected() const { return (flags & kObjFlagProtected) != 0; }
};

// How every consumer treats a face whose corners it reads: the face counts only when
// numVert is 3 or 4 and each of its first numVert links lies in [0, numVertex).
// Faces are kept as read (a file may hold other links); drawing, picking and the
// editing commands that read corner positions skip faces that fail this test.
inline bool faceLinksValid(const GEOMFACE& f, int numVertex) {
  if (f.numVert != 3 && f.numVert != 4) return false;
  for (int k = 0; k < f.numVert; ++k) {
    if (f.links[k] < 0 || f.links[k] >= numVertex) return false;
  }
  return true;
}

} // namespace facetor
