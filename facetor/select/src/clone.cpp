// clone.cpp: cloneSelection (picking.h).
#include <algorithm>
#include <cstring>

#include "facetor_model/geom_table.h"
#include "select/picking.h"

namespace facetor::select {

namespace {
// Copies the selected object into a free slot with the same name, placement, flags and geometry
// but the next automatic colour, then selects the copy. Returns false if no slot is free or the
// arrays cannot be allocated.
bool cloneObject() {
  GeomToolState& m = geomTool();
  const std::int16_t src = m.gSelectedObject;
  const std::int16_t dst = findAvailableGeomObj();
  if (dst == -1) return false;
  GEOMOBJ& from = m.geomObj[static_cast<std::size_t>(src)];
  GEOMOBJ& to = m.geomObj[static_cast<std::size_t>(dst)];
  if (!allocGeomObjArrays(to, from.vertexAllocated, from.facesAllocated)) {
    // Hands back the claimed slot so a failed allocation does not leave a half-built object in
    // use.
    killActiveGeomObj(dst);
    return false;
  }
  std::memcpy(to.name, from.name, sizeof to.name); // the copy carries the same name
  nextAutoColour(to);
  to.x = from.x;
  to.y = from.y;
  to.z = from.z;
  to.matrix = from.matrix;
  to.flags = from.flags;
  std::copy_n(from.vertexBuffer.get(), from.numVertex, to.vertexBuffer.get());
  std::copy_n(from.faceBuffer.get(), from.numFaces, to.faceBuffer.get());
  to.numVertex = from.numVertex;
  to.numFaces = from.numFaces;
  m.gSelectedObject = dst;
  return true;
}

// Appends a copy of each listed vertex (index order); returns source -> copy pairs.
std::vector<std::pair<std::int16_t, std::int16_t>> copyVertices(GEOMOBJ& o,
                                                                std::vector<std::int16_t> list) {
  // Sorting makes the copies appear in index order whatever order the list came in. A vertex
  // listed twice gets two copies.
  std::sort(list.begin(), list.end());
  std::vector<std::pair<std::int16_t, std::int16_t>> map;
  for (std::int16_t v : list) {
    // Copies are appended, so every existing vertex index stays valid. The caller must already
    // have made room.
    const auto copy = o.numVertex++;
    o.vertexBuffer[static_cast<std::size_t>(copy)] = o.vertexBuffer[static_cast<std::size_t>(v)];
    map.emplace_back(v, copy);
  }
  return map;
}
} // namespace

// At object level, clones the whole object. At vertex level, appends copies of the selected
// vertices. At face levels, appends copies of the selected faces and vertices and points the
// copied faces at the copied vertices. In each case the copies become the new selection.
bool cloneSelection() {
  GeomToolState& m = geomTool();
  GEOMOBJ* o = selectedGeomObj();
  if (o == nullptr) return false;
  if (m.gSelectionLevel == kLevelObject) return cloneObject();

  const std::int16_t sel = m.gSelectedObject;
  const std::vector<std::int16_t> vertices = validSelectedVertices();
  if (m.gSelectionLevel == kLevelVertex) {
    if (vertices.empty()) return false;
    if (!makeRoomGeomObj(sel, static_cast<int>(vertices.size()), 0)) {
      reportGeomObjFull(true);
      return false;
    }
    // The old selection is dropped so that only the copies are selected.
    m.gNumSelectedVertex = 0;
    for (const auto& [from, to] : copyVertices(*o, vertices)) addSelectedVertex(to);
    return true;
  }

  const std::vector<std::int16_t> faces = validSelectedFaces();
  if (faces.empty()) return false;
  if (!makeRoomGeomObj(sel, static_cast<int>(vertices.size()), static_cast<int>(faces.size()))) {
    // Tells reportGeomObjFull whether the vertex count is what would overflow.
    reportGeomObjFull(o->numVertex + static_cast<int>(vertices.size()) > kMaxElementCount);
    return false;
  }
  std::vector<std::int16_t> faceCopies;
  for (std::int16_t f : faces) {
    const auto copy = o->numFaces++;
    o->faceBuffer[static_cast<std::size_t>(copy)] = o->faceBuffer[static_cast<std::size_t>(f)];
    faceCopies.push_back(copy);
  }
  // The face copies still link to the original vertices until they are remapped below. A link to a
  // vertex outside the selection keeps pointing at the original, so the copy shares that vertex.
  const auto map = copyVertices(*o, vertices);
  for (std::int16_t f : faceCopies) {
    GEOMFACE& face = o->faceBuffer[static_cast<std::size_t>(f)];
    // Checks all four links of each copied face with a linear search through the vertex map.
    for (int k = 0; k < 4; ++k)
      for (const auto& [from, to] : map)
        if (face.links[k] == from) {
          face.links[k] = to;
          break;
        }
  }
  m.gNumSelectedFaces = 0;
  for (std::int16_t f : faceCopies) addSelectedFace(f);
  m.gNumSelectedVertex = 0;
  for (const auto& [from, to] : map) addSelectedVertex(to);
  return true;
}

} // namespace facetor::select
