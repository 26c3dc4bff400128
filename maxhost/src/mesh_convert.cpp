// mesh_convert.cpp: Assimp meshes of one node joined into one host mesh: polygons
// fanned with hidden inner diagonals, corners welded by position, channels per
// corner. Everything here is linear in the number of corners.
#include <assimp/mesh.h>

#include <bit>
#include <cstring>

#include "scene_builder.h"

namespace maxhost {

namespace {

// Open-addressing hash of positions to vertex indices; positions compare by their
// bits after -0 is made +0 (so NaN positions weld with identical NaNs only).
class PositionWelder {
public:
  PositionWelder(std::vector<Point3>& verts, std::size_t expected) : m_verts{verts} {
    std::size_t size = 16;
    while (size < expected * 2) size *= 2;
    m_slots.assign(size, kEmpty);
  }

  // The index of the vertex at p, adding it when new; *added tells which.
  std::uint32_t find(const Point3& p, bool* added) {
    const Key key = keyOf(p);
    std::size_t slot = hash(key) & (m_slots.size() - 1);
    while (m_slots[slot] != kEmpty) {
      if (keyOf(m_verts[m_slots[slot]]) == key) {
        *added = false;
        return m_slots[slot];
      }
      slot = (slot + 1) & (m_slots.size() - 1);
    }
    const auto index = static_cast<std::uint32_t>(m_verts.size());
    m_verts.push_back(p);
    m_slots[slot] = index;
    if (m_verts.size() * 2 > m_slots.size()) grow();
    *added = true;
    return index;
  }

private:
  struct Key {
    std::uint32_t x, y, z;
    bool operator==(const Key&) const = default;
  };
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

  static Key keyOf(const Point3& p) {
    return {std::bit_cast<std::uint32_t>(p.x + 0.0f), std::bit_cast<std::uint32_t>(p.y + 0.0f),
            std::bit_cast<std::uint32_t>(p.z + 0.0f)};
  }
  static std::size_t hash(const Key& k) {
    std::uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) ^ (k.y * 0xC2B2AE3D27D4EB4Full);
    h ^= (h >> 31) ^ (k.z * 0x165667B19E3779F9ull);
    h ^= h >> 32;
    return static_cast<std::size_t>(h);
  }
  void grow() {
    std::vector<std::uint32_t> old = std::move(m_slots);
    m_slots.assign(old.size() * 2, kEmpty);
    for (std::uint32_t index : old) {
      if (index == kEmpty) continue;
      std::size_t slot = hash(keyOf(m_verts[index])) & (m_slots.size() - 1);
      while (m_slots[slot] != kEmpty) slot = (slot + 1) & (m_slots.size() - 1);
      m_slots[slot] = index;
    }
  }

  std::vector<Point3>& m_verts;
  std::vector<std::uint32_t> m_slots;
};

Point3 toPoint(const aiVector3D& v) {
  return {v.x, v.y, v.z};
}

struct Triangle {
  unsigned c[3];       // corners of the polygon
  std::uint32_t edges; // visibility bits
};

// Splits a polygon of n >= 3 corners into n - 2 triangles. The outline's edges are
// visible, the inner diagonals hidden. A fan from corner 0 is used, except for a quad
// that is concave at corner 1 or 3, whose 0-2 diagonal would fold a triangle over:
// it is split along the 1-3 diagonal instead.
void fanPolygon(const aiMesh& mesh, const aiFace& face, std::vector<Triangle>& out) {
  out.clear();
  const unsigned n = face.mNumIndices;
  if (n == 4) {
    Point3 p[4];
    for (unsigned i = 0; i < 4; ++i) p[i] = toPoint(mesh.mVertices[face.mIndices[i]]);
    // Newell's normal of the outline.
    Point3 normal;
    for (unsigned i = 0; i < 4; ++i) {
      const Point3& a = p[i];
      const Point3& b = p[(i + 1) % 4];
      normal +=
          Point3{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y)};
    }
    const bool splitAt02 = dot(cross(p[1] - p[0], p[2] - p[0]), normal) >= 0.0f &&
                           dot(cross(p[2] - p[0], p[3] - p[0]), normal) >= 0.0f;
    if (!splitAt02) {
      out.push_back({{1, 2, 3}, kEdgeA | kEdgeB});
      out.push_back({{1, 3, 0}, kEdgeB | kEdgeC});
      return;
    }
  }
  for (unsigned k = 1; k + 1 < n; ++k) {
    std::uint32_t edges = kEdgeB;
    if (k == 1) edges |= kEdgeA;
    if (k + 2 == n) edges |= kEdgeC;
    out.push_back({{0, k, k + 1}, edges});
  }
}

// Smoothing group 0 when the file's corner normals all agree with the face's plane
// (a flat-shaded face), 1 otherwise, and 1 when the file has no normals.
std::uint32_t smoothingOf(const aiMesh& mesh, const unsigned idx[3], const Point3& faceNormal) {
  if (mesh.mNormals == nullptr) return 1;
  if (faceNormal == Point3{}) return 1;
  for (int i = 0; i < 3; ++i) {
    const Point3 n = normalize(toPoint(mesh.mNormals[idx[i]]));
    if (dot(n, faceNormal) < 0.9999f) return 1;
  }
  return 0;
}

} // namespace

JoinedMesh joinMeshes(const std::vector<const aiMesh*>& meshes,
                      const std::vector<MtlID>& materialSlot) {
  JoinedMesh out;
  Mesh& mesh = out.mesh;
  std::size_t corners = 0;
  std::size_t triangles = 0;
  bool anyUV = false;
  bool anyColour = false;
  for (const aiMesh* m : meshes) {
    corners += m->mNumVertices;
    for (unsigned f = 0; f < m->mNumFaces; ++f)
      if (m->mFaces[f].mNumIndices >= 3) triangles += m->mFaces[f].mNumIndices - 2;
    anyUV = anyUV || m->mTextureCoords[0] != nullptr;
    anyColour = anyColour || m->mColors[0] != nullptr;
  }
  mesh.verts.reserve(corners);
  mesh.faces.reserve(triangles);
  if (anyUV) {
    mesh.tVerts.reserve(corners + 1);
    mesh.tvFaces.reserve(triangles);
  }
  if (anyColour) {
    mesh.vertCols.reserve(corners + 1);
    mesh.vcFaces.reserve(triangles);
  }
  // Shared channel entries for the corners of meshes that lack the channel.
  std::uint32_t zeroUV = 0xFFFFFFFFu;
  std::uint32_t white = 0xFFFFFFFFu;

  PositionWelder welder{mesh.verts, corners};
  std::vector<Triangle> tris;
  out.remap.resize(meshes.size());
  out.isOwner.resize(meshes.size());
  for (std::size_t k = 0; k < meshes.size(); ++k) {
    const aiMesh& m = *meshes[k];
    auto& remap = out.remap[k];
    auto& owner = out.isOwner[k];
    // A mesh without a position array has no usable vertex: its faces are dropped.
    const unsigned nv = m.mVertices != nullptr ? m.mNumVertices : 0;
    remap.resize(nv);
    owner.assign(nv, 0);
    for (unsigned i = 0; i < nv; ++i) {
      bool added = false;
      remap[i] = welder.find(toPoint(m.mVertices[i]), &added);
      owner[i] = added ? 1 : 0;
    }
    std::uint32_t uvBase = 0;
    if (anyUV) {
      if (m.mTextureCoords[0] != nullptr) {
        uvBase = static_cast<std::uint32_t>(mesh.tVerts.size());
        for (unsigned i = 0; i < nv; ++i) mesh.tVerts.push_back(toPoint(m.mTextureCoords[0][i]));
      } else if (zeroUV == 0xFFFFFFFFu) {
        zeroUV = static_cast<std::uint32_t>(mesh.tVerts.size());
        mesh.tVerts.push_back({});
      }
    }
    std::uint32_t colourBase = 0;
    if (anyColour) {
      if (m.mColors[0] != nullptr) {
        colourBase = static_cast<std::uint32_t>(mesh.vertCols.size());
        for (unsigned i = 0; i < nv; ++i)
          mesh.vertCols.push_back({m.mColors[0][i].r, m.mColors[0][i].g, m.mColors[0][i].b});
      } else if (white == 0xFFFFFFFFu) {
        white = static_cast<std::uint32_t>(mesh.vertCols.size());
        mesh.vertCols.push_back({1.0f, 1.0f, 1.0f});
      }
    }
    for (unsigned f = 0; f < m.mNumFaces; ++f) {
      const aiFace& face = m.mFaces[f];
      if (face.mNumIndices < 3) continue; // points and lines are not surfaces
      bool inRange = face.mIndices != nullptr;
      for (unsigned i = 0; inRange && i < face.mNumIndices; ++i) inRange = face.mIndices[i] < nv;
      if (!inRange) {
        ++out.droppedFaces;
        continue;
      }
      fanPolygon(m, face, tris);
      for (const Triangle& tri : tris) {
        const unsigned idx[3] = {face.mIndices[tri.c[0]], face.mIndices[tri.c[1]],
                                 face.mIndices[tri.c[2]]};
        Face hf;
        for (int i = 0; i < 3; ++i) hf.v[i] = remap[idx[i]];
        hf.flags = tri.edges;
        hf.matID = materialSlot[k];
        const Point3 a = toPoint(m.mVertices[idx[0]]);
        const Point3 faceNormal =
            normalize(cross(toPoint(m.mVertices[idx[1]]) - a, toPoint(m.mVertices[idx[2]]) - a));
        hf.smGroup = smoothingOf(m, idx, faceNormal);
        mesh.faces.push_back(hf);
        if (anyUV) {
          TVFace tv;
          for (int i = 0; i < 3; ++i)
            tv.t[i] = m.mTextureCoords[0] != nullptr ? uvBase + idx[i] : zeroUV;
          mesh.tvFaces.push_back(tv);
        }
        if (anyColour) {
          TVFace vc;
          for (int i = 0; i < 3; ++i)
            vc.t[i] = m.mColors[0] != nullptr ? colourBase + idx[i] : white;
          mesh.vcFaces.push_back(vc);
        }
      }
    }
  }
  // Room was made for every corner; welding keeps a fraction of them (a quarter in a
  // grid of quads), and the mesh lives as long as the scene.
  mesh.verts.shrink_to_fit();
  return out;
}

} // namespace maxhost
