// mesh.cpp: normals and accessors of the host's triangle mesh.
#include "maxhost/mesh.h"

namespace maxhost {

// An out-of-range face reads as material 0.
MtlID Mesh::getFaceMtlIndex(int face) const {
  if (face < 0 || static_cast<std::size_t>(face) >= faces.size()) return 0;
  return faces[static_cast<std::size_t>(face)].matID;
}

// Vertex normals average the unit normals of faces with a nonzero smoothing group; a vertex
// touched only by group-0 faces takes the average of all its faces instead.
void Mesh::buildNormals() {
  const std::size_t nv = verts.size();
  m_faceNormals.assign(faces.size(), Point3{});
  m_vertexNormals.assign(nv, Point3{});
  std::vector<Point3> allSum(nv);
  std::vector<unsigned char> hasSmooth(nv, 0);
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const Face& face = faces[f];
    // A face with an out-of-range corner keeps a zero normal and adds to no vertex.
    if (face.v[0] >= nv || face.v[1] >= nv || face.v[2] >= nv) continue;
    const Point3& a = verts[face.v[0]];
    const Point3& b = verts[face.v[1]];
    const Point3& c = verts[face.v[2]];
    // A degenerate triangle yields a zero normal, so it adds nothing to its corners.
    const Point3 n = normalize(cross(b - a, c - a));
    m_faceNormals[f] = n;
    for (std::uint32_t vi : face.v) {
      allSum[vi] += n;
      if (face.smGroup != 0) {
        m_vertexNormals[vi] += n;
        hasSmooth[vi] = 1;
      }
    }
  }
  for (std::size_t v = 0; v < nv; ++v)
    m_vertexNormals[v] = normalize(hasSmooth[v] ? m_vertexNormals[v] : allSum[v]);
}

// Returns a zero vector for an index outside the normals built by the last buildNormals call.
Point3 Mesh::getFaceNormal(int face) const {
  if (face < 0 || static_cast<std::size_t>(face) >= m_faceNormals.size()) return {};
  return m_faceNormals[static_cast<std::size_t>(face)];
}

Point3 Mesh::getNormal(int vertex) const {
  if (vertex < 0 || static_cast<std::size_t>(vertex) >= m_vertexNormals.size()) return {};
  return m_vertexNormals[static_cast<std::size_t>(vertex)];
}

Box3 Mesh::getBoundingBox() const {
  Box3 box;
  for (const Point3& p : verts) box.add(p);
  return box;
}

} // namespace maxhost
