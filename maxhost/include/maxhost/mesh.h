// mesh.h: the host's triangle mesh: vertices, faces with edge visibility and
// smoothing groups, texture and vertex-colour channels, normals.
//
// Every index in a Mesh handed out by the host is in range (faces into verts, tvFaces
// into tVerts, vcFaces into vertCols); the host checks the scene's indices before it
// builds one. A Mesh built by hand may break that; the accessors here never read out
// of range.
#pragma once

#include <cstdint>
#include <vector>

#include "maxhost/maths.h"

namespace maxhost {

using MtlID = std::uint16_t;

// Edge-visibility bits of Face::flags. Edge i runs from v[i] to v[(i + 1) % 3].
inline constexpr std::uint32_t kEdgeA = 1; // v[0]-v[1]
inline constexpr std::uint32_t kEdgeB = 2; // v[1]-v[2]
inline constexpr std::uint32_t kEdgeC = 4; // v[2]-v[0]
inline constexpr std::uint32_t kEdgeAll = kEdgeA | kEdgeB | kEdgeC;

struct Face {
  std::uint32_t v[3] = {0, 0, 0}; // vertex indices, counter-clockwise seen from the front
  std::uint32_t smGroup = 0;      // smoothing-group bits; 0 = flat
  std::uint32_t flags = 0;        // bits 0-2: edge visibility (kEdgeA..kEdgeC)
  MtlID matID = 0;                // sub-material index (see Mesh::getFaceMtlIndex)

  bool getEdgeVis(int edge) const { return edge >= 0 && edge < 3 && (flags >> edge) & 1u; }
};

// Corners of a face in a mapping channel (texture or vertex colour), in the order of
// the face's v[].
struct TVFace {
  std::uint32_t t[3] = {0, 0, 0};
};

struct Mesh {
  std::vector<Point3> verts; // in the node's own frame (see Node::nodeTM)
  std::vector<Face> faces;
  std::vector<Point3> tVerts;   // (u, v, w); v = 0 at the image's bottom for every format
  std::vector<TVFace> tvFaces;  // empty, or one per face
  std::vector<Point3> vertCols; // (r, g, b), 0..1
  std::vector<TVFace> vcFaces;  // empty, or one per face

  int getNumVerts() const { return static_cast<int>(verts.size()); }
  int getNumFaces() const { return static_cast<int>(faces.size()); }
  int getNumTVerts() const { return static_cast<int>(tVerts.size()); }
  int getNumVertCol() const { return static_cast<int>(vertCols.size()); }
  bool hasTextureFaces() const { return !tvFaces.empty() && tvFaces.size() == faces.size(); }
  bool hasVertexColours() const { return !vcFaces.empty() && vcFaces.size() == faces.size(); }

  // The face's sub-material index; 0 for an index out of range.
  MtlID getFaceMtlIndex(int face) const;

  // Computes the face normals and the vertex normals. A face normal is the unit
  // normal of (v1 - v0) x (v2 - v0), or the zero vector for a face without area. A
  // vertex normal is the normalised sum of the normals of the faces around it that
  // have a smoothing group; when none has, of all faces around it. Linear in the size
  // of the mesh.
  void buildNormals();
  // Valid after buildNormals(); the zero vector for an index out of range.
  Point3 getFaceNormal(int face) const;
  Point3 getNormal(int vertex) const;

  Box3 getBoundingBox() const;

private:
  std::vector<Point3> m_faceNormals;
  std::vector<Point3> m_vertexNormals;
};

} // namespace maxhost
