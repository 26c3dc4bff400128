// mesh_convert.cpp: host mesh -> intermediate mesh -> shape record.
//
// Sections: reading a mesh (materials, vertices, faces, winding) | dud polygons |
// merging triangles into quads | box, centre, radius | shape record.
#include "kif_exp/mesh_convert.h"

#include "kif_exp/export_ui.h"
#include "kif_exp/messages.h"
#include "kif_exp/settings.h"
#include "maxhost/bitmap.h"
#include "platform/memory.h"
#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>

namespace kif_exp {

using maxhost::Matrix3;
using maxhost::Point3;

namespace {

// ---- Small vector helpers (doubles) ---------------------------------------------------

Vec3 sub(const Vec3& a, const Vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot3(const Vec3& a, const Vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3 cross3(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 normalised(const Vec3& v) {
  const double len = std::sqrt(dot3(v, v));
  if (len == 0.0 || !std::isfinite(len)) return {0, 0, 0};
  return {v[0] / len, v[1] / len, v[2] / len};
}
bool isZero(const Vec3& v) {
  return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0;
}

// Round to nearest, halves toward zero, clamped to the i32 range; 0 for NaN and
// infinities. Inline here because the shape record rounds every vertex and UV.
inline std::int32_t roundHalf(double value) {
  if (!std::isfinite(value)) return 0;
  constexpr double kLo = std::numeric_limits<std::int32_t>::min();
  constexpr double kHi = std::numeric_limits<std::int32_t>::max();
  const double truncated = std::trunc(value);
  double r = truncated;
  if (std::fabs(value - truncated) > 0.5) r = std::trunc(value > 0 ? value + 0.5 : value - 0.5);
  return static_cast<std::int32_t>(std::clamp(r, kLo, kHi));
}

// Scene (x, y, z) -> game (x, -z, y).
Vec3 toGameAxes(const Vec3& p) {
  return {p[0], -p[2], p[1]};
}

// The transform's rows in doubles: p * M with row vectors.
struct Transform {
  Vec3 r[4];
  explicit Transform(const Matrix3& m) {
    for (int i = 0; i < 4; ++i) {
      const Point3 row = m.getRow(i);
      r[i] = {row.x, row.y, row.z};
    }
  }
  Vec3 point(const Point3& p) const {
    Vec3 out;
    for (int k = 0; k < 3; ++k)
      out[static_cast<std::size_t>(k)] = double{p.x} * r[0][static_cast<std::size_t>(k)] +
                                         double{p.y} * r[1][static_cast<std::size_t>(k)] +
                                         double{p.z} * r[2][static_cast<std::size_t>(k)] +
                                         r[3][static_cast<std::size_t>(k)];
    return out;
  }
  Vec3 vector(const Point3& p) const {
    Vec3 out;
    for (int k = 0; k < 3; ++k)
      out[static_cast<std::size_t>(k)] = double{p.x} * r[0][static_cast<std::size_t>(k)] +
                                         double{p.y} * r[1][static_cast<std::size_t>(k)] +
                                         double{p.z} * r[2][static_cast<std::size_t>(k)];
    return out;
  }
};

bool endsWithNoCase(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) !=
        std::tolower(static_cast<unsigned char>(tail[i])))
      return false;
  return true;
}

// ---- Materials ------------------------------------------------------------------------

// What the faces of one (sub-)material take.
struct MaterialInfo {
  std::uint32_t flags = 0;
  std::uint32_t colour = 0xFFFFFF;
  int texture = -1; // index into ExportMesh::textures
};

std::uint32_t packColour(const maxhost::Color& c) {
  auto channel = [](float v) {
    const int i = static_cast<int>(v * 255.0f);
    return static_cast<std::uint32_t>(std::clamp(i, 0, 255));
  };
  return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// The number after "Flags<" in a material name; 0 without one.
std::uint32_t flagsOf(const std::string& name) {
  const std::size_t at = name.find(kFlagsTag);
  if (at == std::string::npos) return 0;
  int value = 0;
  if (std::sscanf(name.c_str() + at, "Flags<%d>", &value) != 1) return 0;
  return static_cast<std::uint32_t>(value);
}

int textureFor(const maxhost::Mtl& mtl, std::vector<TextureRecord>& list) {
  const std::string& path = mtl.getDiffuseBitmap();
  if (path.empty()) return -1;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].path == path) return static_cast<int>(i);
  TextureRecord rec;
  rec.path = path;
  int w = 0, h = 0;
  bool found = false;
  if (endsWithNoCase(path, ".kig")) {
    found = readKigImageSize(path, w, h);
  } else {
    maxhost::BitmapInfo bi;
    bi.SetName(path);
    found = maxhost::TheManager().GetImageInfo(bi);
    w = bi.Width(), h = bi.Height();
  }
  if (found && w > 0 && h > 0) {
    rec.name = path, rec.width = w, rec.height = h;
  } else {
    rec.name = kUnknownTexture;
  }
  list.push_back(rec);
  return static_cast<int>(list.size()) - 1;
}

MaterialInfo infoOf(const maxhost::Mtl& mtl, maxhost::TimeValue t,
                    std::vector<TextureRecord>& textures) {
  MaterialInfo info;
  info.flags = flagsOf(mtl.getName());
  info.colour = packColour(mtl.getDiffuse(t));
  info.texture = textureFor(mtl, textures);
  return info;
}

} // namespace

// ---- Reading a mesh ------------------------------------------------------------------

ConvertStatus readNode(const maxhost::Node& node, maxhost::TimeValue t, const Matrix3& transform,
                       double scale, ExportUi* ui, ExportMesh& out,
                       std::unique_ptr<ProgressWindow>* progressOut) {
  // Host meshes are not animated: the node's own mesh is the one convertToTriMesh(t)
  // would copy, so it is read in place.
  const maxhost::Mesh* mesh = node.getMesh();
  if (!mesh) return ConvertStatus::NoMesh;
  std::unique_ptr<ProgressWindow> progress;
  if (ui && mesh->getNumFaces() > kProgressFaceThreshold)
    progress = ui->openProgress(kCaption, kProgressGettingPolygons);
  const ConvertStatus status =
      convertMesh(*mesh, node.getMtl(), t, transform, scale, progress.get(), out);
  if (progressOut) *progressOut = std::move(progress);
  return status;
}

namespace {

// maxhost::normalize with the same float steps (length, then times its reciprocal),
// here where it can be inlined: a million-face mesh calls it a few million times.
inline Point3 normalizeHost(const Point3& v) {
  const float len = v.length();
  if (!(len > 0.0f) || !std::isfinite(len)) return {};
  return v * (1.0f / len);
}

// The host's face normal (Mesh::buildNormals): the unit normal of (v1 - v0) x (v2 - v0)
// in floats, zero for a face without area.
Point3 hostFaceNormal(const maxhost::Mesh& mesh, const maxhost::Face& f) {
  const Point3& a = mesh.verts[f.v[0]];
  return normalizeHost(maxhost::cross(mesh.verts[f.v[1]] - a, mesh.verts[f.v[2]] - a));
}

bool usableFace(const maxhost::Mesh& mesh, const maxhost::Face& f) {
  const std::size_t nv = mesh.verts.size();
  return f.v[0] < nv && f.v[1] < nv && f.v[2] < nv;
}

// Vertex normals as Mesh::buildNormals makes them: per vertex the float sum of the
// normals of its faces with a smoothing group, or of all its faces when none has one,
// summed in face order, then normalised; then through the transform into game axes.
void vertexNormals(const maxhost::Mesh& mesh, const Transform& tm,
                   std::vector<kif::ShapeNormal>& out) {
  // Most meshes are smooth all over: the sums over smooth faces are made first, and the
  // sums over all faces (a second walk, in the same face order) only when a face has
  // no smoothing group, and only for the vertices no smooth face touches.
  const std::size_t nv = mesh.verts.size();
  std::vector<Point3> sums;
  platform::resizeLarge(sums, nv);
  std::vector<std::uint8_t> hasSmooth(nv, 0);
  bool anyFlat = false;
  for (const maxhost::Face& f : mesh.faces) {
    if (!usableFace(mesh, f)) continue; // a hand-made mesh
    if (f.smGroup == 0) {
      anyFlat = true;
      continue;
    }
    const Point3 n = hostFaceNormal(mesh, f);
    for (std::uint32_t vi : f.v) sums[vi] += n, hasSmooth[vi] = 1;
  }
  if (anyFlat)
    for (const maxhost::Face& f : mesh.faces) {
      if (!usableFace(mesh, f) || (hasSmooth[f.v[0]] && hasSmooth[f.v[1]] && hasSmooth[f.v[2]]))
        continue;
      const Point3 n = hostFaceNormal(mesh, f);
      for (std::uint32_t vi : f.v)
        if (!hasSmooth[vi]) sums[vi] += n;
    }
  // Made aside and moved in: `out` sits in ExportMesh beside the face array that the
  // other thread is appending to.
  std::vector<kif::ShapeNormal> normals;
  platform::reserveLarge(normals, nv);
  for (std::size_t i = 0; i < nv; ++i) {
    const Point3 n = normalizeHost(sums[i]);
    const Vec3 g = toGameAxes(normalised(tm.vector(n)));
    normals.push_back(
        {static_cast<float>(g[0]), static_cast<float>(g[1]), static_cast<float>(g[2])});
  }
  out = std::move(normals);
}

// Face normals and the winding fix for out.faces[begin, end): the host's normal (from
// the corners as the host mesh has them) through the transform, against the normal of
// the transformed corners; when they disagree the winding is turned (corners 0 and 2
// swapped with everything that belongs to them, so edge 0 and edge 1 trade places).
//
// On the way it counts the faces removeDudPolygons would drop (two corners at one
// position, or no normal) into *duds and the corners at each vertex.
void orientFaces(const maxhost::Mesh& mesh, const Transform& tm, ExportMesh& out, std::size_t begin,
                 std::size_t end, std::vector<std::uint32_t>& corners, std::size_t& duds) {
  const bool withUvs = !out.faceUvs.empty();
  const bool coloured = !out.faceColours.empty();
  for (std::size_t i = begin; i < end; ++i) {
    MeshFace& face = out.faces[i];
    maxhost::Face src;
    for (std::size_t c = 0; c < 3; ++c) {
      src.v[c] = static_cast<std::uint32_t>(face.v[c]);
      ++corners[src.v[c]];
    }
    face.normal = toGameAxes(normalised(tm.vector(hostFaceNormal(mesh, src))));
    const Vec3& p0 = out.vertices[src.v[0]];
    const Vec3& p1 = out.vertices[src.v[1]];
    const Vec3& p2 = out.vertices[src.v[2]];
    if (p0 == p1 || p1 == p2 || p0 == p2 || isZero(face.normal)) ++duds;
    const Vec3 built = cross3(sub(p1, p0), sub(p2, p0));
    if (dot3(face.normal, built) >= 0.0) continue;
    std::swap(face.v[0], face.v[2]);
    if (withUvs) std::swap(out.faceUvs[i][0], out.faceUvs[i][2]);
    if (coloured) std::swap(out.faceColours[i][0], out.faceColours[i][2]);
    const unsigned e = face.edgeVisible;
    face.edgeVisible = static_cast<std::uint8_t>((e & 4u) | (e & 1u) << 1 | (e & 2u) >> 1);
  }
}

// The faces with their materials, colours, texture coordinates, normals and winding.
// `multi`: faces pick their entry of subs by material number. Each run of faces is
// oriented right after it is made, while it is still in the cache (a second pass over
// a million faces waited on memory for most of its time).
ConvertStatus convertFaces(const maxhost::Mesh& mesh, const std::vector<MaterialInfo>& subs,
                           bool multi, const Transform& tm, ProgressWindow* progress,
                           ExportMesh& out) {
  const std::size_t nf = mesh.faces.size();
  const bool textured = mesh.hasTextureFaces();
  const bool coloured = mesh.hasVertexColours();
  const bool anyTexture =
      textured &&
      std::any_of(subs.begin(), subs.end(), [](const MaterialInfo& m) { return m.texture >= 0; });
  const int faceCount = mesh.getNumFaces();
  platform::reserveLarge(out.faces, nf);
  if (anyTexture) platform::reserveLarge(out.faceUvs, nf);
  if (coloured) platform::reserveLarge(out.faceColours, nf);
  constexpr std::size_t kRun = 1024;
  std::size_t oriented = 0;
  std::vector<std::uint32_t> corners(mesh.verts.size(), 0);
  std::size_t duds = 0;
  for (int f = 0; f < faceCount; ++f) {
    if (progress && f % kProgressFaceInterval == 0) {
      progress->setPosition(static_cast<float>(f) / static_cast<float>(faceCount));
      if (progress->cancelled()) return ConvertStatus::Cancelled;
    }
    if (out.faces.size() - oriented >= kRun) {
      orientFaces(mesh, tm, out, oriented, out.faces.size(), corners, duds);
      oriented = out.faces.size();
    }
    const maxhost::Face& src = mesh.faces[static_cast<std::size_t>(f)];
    if (!usableFace(mesh, src)) continue; // a hand-made mesh
    // Written in place: the face and (when the mesh has them) its coordinates and
    // corner colours are appended together and filled where they will stay.
    MeshFace& face = out.faces.emplace_back();
    FaceUvs* uv = anyTexture ? &out.faceUvs.emplace_back() : nullptr;
    std::array<Vec3, 3>* colours = coloured ? &out.faceColours.emplace_back() : nullptr;
    for (int c = 0; c < 3; ++c) face.v[static_cast<std::size_t>(c)] = static_cast<int>(src.v[c]);
    face.edgeVisible = static_cast<std::uint8_t>(src.flags & maxhost::kEdgeAll);

    const MaterialInfo* info = nullptr;
    if (multi)
      info = &subs[src.matID % subs.size()];
    else if (!subs.empty())
      info = &subs[0];
    if (info) {
      face.flags = info->flags;
      face.colour = info->colour;
      if (info->texture >= 0 && textured) {
        face.type = kPolygonTextured;
        face.texture = info->texture;
      }
    }
    if (face.type == kPolygonTextured) { // only when anyTexture, so uv is set
      const maxhost::TVFace& tv = mesh.tvFaces[static_cast<std::size_t>(f)];
      bool inRange = true;
      for (int c = 0; c < 3; ++c) inRange = inRange && tv.t[c] < mesh.tVerts.size();
      if (inRange) {
        face.uvCount = 3;
        for (int c = 0; c < 3; ++c) {
          const Point3& uvw = mesh.tVerts[tv.t[c]];
          (*uv)[static_cast<std::size_t>(c)] = {uvw.x, 1.0 - double{uvw.y}};
        }
      } else {
        face.type = kPolygonFlat;
        face.colour = 0xFFFFFF;
        face.texture = -1;
      }
    }
    if (colours) {
      const maxhost::TVFace& vc = mesh.vcFaces[static_cast<std::size_t>(f)];
      for (int c = 0; c < 3; ++c)
        if (vc.t[c] < mesh.vertCols.size()) {
          const Point3& col = mesh.vertCols[vc.t[c]];
          (*colours)[static_cast<std::size_t>(c)] = {col.x, col.y, col.z};
        }
    }
  }
  orientFaces(mesh, tm, out, oriented, out.faces.size(), corners, duds);
  out.clean = duds == 0 && std::find(corners.begin(), corners.end(), 0u) == corners.end();
  out.cornerCounts = std::move(corners);
  return ConvertStatus::Ok;
}

} // namespace

ConvertStatus convertMesh(const maxhost::Mesh& mesh, const maxhost::Mtl* material,
                          maxhost::TimeValue t, const Matrix3& transform, double scale,
                          ProgressWindow* progress, ExportMesh& out) {
  out = ExportMesh{};

  // Materials: a multi/sub-object material gives one entry per sub-material; a single
  // material one entry for every face; none gives flat white faces.
  std::vector<MaterialInfo> subs;
  const bool multi = material && material->isMultiMtl() && material->NumSubMtls() > 0;
  if (multi) {
    for (int i = 0; i < material->NumSubMtls(); ++i) {
      const maxhost::Mtl* sub = material->GetSubMtl(i);
      subs.push_back(sub ? infoOf(*sub, t, out.textures) : MaterialInfo{});
    }
  } else if (material && !material->isMultiMtl()) {
    subs.push_back(infoOf(*material, t, out.textures));
  }

  const std::size_t nv = mesh.verts.size();

  // Positions first: the winding check below needs the transformed corners.
  const Transform tm{transform};
  platform::resizeLarge(out.vertices, nv);
  platform::forRanges(nv, std::size_t{1} << 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const Vec3 p = toGameAxes(tm.point(mesh.verts[i]));
      out.vertices[i] = {p[0] * scale, p[1] * scale, p[2] * scale};
    }
  });

  // The faces on this thread (it reports progress), the vertex normals beside it: they
  // only read the host mesh.
  ConvertStatus status = ConvertStatus::Ok;
  platform::runConcurrently({[&] { status = convertFaces(mesh, subs, multi, tm, progress, out); },
                             [&] { vertexNormals(mesh, tm, out.vertexNormals); }});
  return status;
}

// ---- Dud polygons -----------------------------------------------------------------------

namespace {

bool isDud(const ExportMesh& mesh, const MeshFace& f) {
  const Vec3& a = mesh.vertices[static_cast<std::size_t>(f.v[0])];
  const Vec3& b = mesh.vertices[static_cast<std::size_t>(f.v[1])];
  const Vec3& c = mesh.vertices[static_cast<std::size_t>(f.v[2])];
  return a == b || b == c || a == c || isZero(f.normal);
}

// The usual case, looked at side by side: no dud, and every vertex in use.
bool nothingToRemove(const ExportMesh& mesh) {
  std::vector<std::uint8_t> used(mesh.vertices.size(), 0);
  std::atomic<bool> dud{false};
  platform::forRanges(
      mesh.faces.size(), std::size_t{1} << 16, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end && !dud.load(std::memory_order_relaxed); ++i) {
          const MeshFace& f = mesh.faces[i];
          if (isDud(mesh, f)) dud = true;
          for (int v : f.v)
            std::atomic_ref<std::uint8_t>(used[static_cast<std::size_t>(v)])
                .store(1, std::memory_order_relaxed);
        }
      });
  return !dud && std::find(used.begin(), used.end(), 0) == used.end();
}

} // namespace

int removeDudPolygons(ExportMesh& mesh, std::vector<int>* keptVertices) {
  if (mesh.clean || nothingToRemove(mesh)) {
    if (keptVertices) {
      keptVertices->resize(mesh.vertices.size());
      for (std::size_t i = 0; i < keptVertices->size(); ++i)
        (*keptVertices)[i] = static_cast<int>(i);
    }
    return 0;
  }
  const std::size_t before = mesh.faces.size();
  const bool coloured = mesh.faceColours.size() == before && before != 0;
  const bool withUvs = mesh.faceUvs.size() == before && before != 0;
  std::vector<int> remap(mesh.vertices.size(), -1); // 0 marks a vertex a kept face uses
  std::size_t kept = 0;
  for (std::size_t i = 0; i < before; ++i) {
    const MeshFace& f = mesh.faces[i];
    if (isDud(mesh, f)) continue;
    for (int v : f.v) remap[static_cast<std::size_t>(v)] = 0;
    if (kept != i) {
      mesh.faces[kept] = f;
      if (coloured) mesh.faceColours[kept] = mesh.faceColours[i];
      if (withUvs) mesh.faceUvs[kept] = mesh.faceUvs[i];
    }
    ++kept;
  }
  mesh.faces.resize(kept);
  mesh.cornerCounts.clear(); // counted before the duds went
  if (coloured) mesh.faceColours.resize(kept);
  if (withUvs) mesh.faceUvs.resize(kept);
  int next = 0;
  for (std::size_t i = 0; i < remap.size(); ++i) {
    if (remap[i] < 0) continue;
    remap[i] = next;
    if (static_cast<std::size_t>(next) != i) {
      mesh.vertices[static_cast<std::size_t>(next)] = mesh.vertices[i];
      if (!mesh.vertexNormals.empty())
        mesh.vertexNormals[static_cast<std::size_t>(next)] = mesh.vertexNormals[i];
    }
    ++next;
  }
  if (keptVertices) {
    keptVertices->clear();
    for (std::size_t i = 0; i < remap.size(); ++i)
      if (remap[i] >= 0) keptVertices->push_back(static_cast<int>(i));
  }
  // Every vertex in use keeps its index: nothing to renumber.
  if (static_cast<std::size_t>(next) == remap.size()) return static_cast<int>(before - kept);
  mesh.vertices.resize(static_cast<std::size_t>(next));
  if (!mesh.vertexNormals.empty()) mesh.vertexNormals.resize(static_cast<std::size_t>(next));
  for (MeshFace& f : mesh.faces)
    for (int& v : f.v) v = remap[static_cast<std::size_t>(v)];
  return static_cast<int>(before - kept);
}

// ---- Merging --------------------------------------------------------------------------
//
// Faces A and B pair when they share exactly two vertices (an edge); in the normal pass
// that edge is hidden in both; their normals' dot product is at least 0.9998; and when
// A is textured, B has the same texture and, at both shared vertices, u and v differ by
// at most 1/256. Each unmerged face, in index order, takes the first qualifying face of
// higher index. Adjacency comes from per-vertex face lists built once.

namespace {

struct Adjacency {
  std::vector<std::uint32_t> start; // per vertex, into faces
  std::vector<std::uint32_t> faces; // ascending face indices per vertex

  explicit Adjacency(const ExportMesh& mesh) {
    if (!fromCornerCounts(mesh)) countAndFill(mesh);
  }

  // With the conversion's corner counts, the lists are filled in one walk over the
  // faces, in face order. False (and nothing kept) when the counts do not fit the faces.
  bool fromCornerCounts(const ExportMesh& mesh) {
    const std::size_t nv = mesh.vertices.size();
    const std::size_t nf = mesh.faces.size();
    if (mesh.cornerCounts.size() != nv) return false;
    platform::resizeLarge(start, nv + 1);
    std::uint64_t at = 0;
    for (std::size_t v = 0; v < nv; ++v) {
      start[v] = static_cast<std::uint32_t>(at);
      at += mesh.cornerCounts[v];
    }
    if (at != 3 * std::uint64_t{nf}) return false;
    start[nv] = static_cast<std::uint32_t>(at);
    std::vector<std::uint32_t> cursor(start.begin(), start.end() - 1);
    platform::resizeLarge(faces, at);
    for (std::size_t f = 0; f < nf; ++f)
      for (int v : mesh.faces[f].v) {
        const auto i = static_cast<std::size_t>(v);
        // A vertex with more corners than counted: the counts are stale.
        if (i >= nv || cursor[i] == start[i + 1]) {
          start.clear(), faces.clear();
          return false;
        }
        faces[cursor[i]++] = static_cast<std::uint32_t>(f);
      }
    return true;
  }

  // Counted and filled by one thread per contiguous range of faces: each range's
  // entries go after those of the ranges before it, so every list stays ascending.
  void countAndFill(const ExportMesh& mesh) {
    const std::size_t nv = mesh.vertices.size();
    const std::size_t nf = mesh.faces.size();
    const auto parts = static_cast<unsigned>(
        std::clamp<std::size_t>(nf / (std::size_t{1} << 16), 1, platform::hardwareThreads()));
    const auto range = [&](unsigned k) { return std::pair{nf * k / parts, nf * (k + 1) / parts}; };
    std::vector<std::vector<std::uint32_t>> cursor(parts);
    platform::forParts(parts, [&](unsigned k) {
      platform::assignLarge(cursor[k], nv, 0u);
      const auto [begin, end] = range(k);
      for (std::size_t f = begin; f < end; ++f)
        for (int v : mesh.faces[f].v) ++cursor[k][static_cast<std::size_t>(v)];
    });
    platform::resizeLarge(start, nv + 1);
    std::uint32_t at = 0;
    for (std::size_t v = 0; v < nv; ++v) {
      start[v] = at;
      for (unsigned k = 0; k < parts; ++k) {
        const std::uint32_t count = cursor[k][v];
        cursor[k][v] = at;
        at += count;
      }
    }
    start[nv] = at;
    platform::resizeLarge(faces, at);
    platform::forParts(parts, [&](unsigned k) {
      const auto [begin, end] = range(k);
      for (std::size_t f = begin; f < end; ++f)
        for (int v : mesh.faces[f].v)
          faces[cursor[k][static_cast<std::size_t>(v)]++] = static_cast<std::uint32_t>(f);
    });
  }
  std::span<const std::uint32_t> of(int v) const {
    const auto i = static_cast<std::size_t>(v);
    return {faces.data() + start[i], start[i + 1] - start[i]};
  }
};

bool isTexturedType(std::int32_t type) {
  return kif::isTexturedPolygonType(type);
}

// Edge index of (a, b) in f (either direction), -1 when it is not an edge.
int edgeOf(const MeshFace& f, int a, int b) {
  for (int e = 0; e < 3; ++e) {
    const int p = f.v[static_cast<std::size_t>(e)];
    const int q = f.v[static_cast<std::size_t>((e + 1) % 3)];
    if ((p == a && q == b) || (p == b && q == a)) return e;
  }
  return -1;
}

int cornerOf(const MeshFace& f, int v) {
  for (int c = 0; c < 3; ++c)
    if (f.v[static_cast<std::size_t>(c)] == v) return c;
  return -1;
}

bool canMerge(const ExportMesh& mesh, std::size_t ia, std::size_t ib, bool checkEdges) {
  const MeshFace& a = mesh.faces[ia];
  const MeshFace& b = mesh.faces[ib];
  int shared[3];
  int n = 0;
  for (int v : a.v)
    if (cornerOf(b, v) >= 0) shared[n++] = v;
  if (n != 2) return false;
  const int ea = edgeOf(a, shared[0], shared[1]);
  const int eb = edgeOf(b, shared[0], shared[1]);
  if (ea < 0 || eb < 0) return false;
  if (checkEdges && (a.edgeIsVisible(ea) || b.edgeIsVisible(eb))) return false;
  if (dot3(a.normal, b.normal) < kMergeNormalDot) return false;
  if (isTexturedType(a.type)) {
    if (b.texture != a.texture || a.uvCount != 3 || b.uvCount != 3) return false;
    for (int k = 0; k < 2; ++k) {
      const auto& ua = mesh.faceUvs[ia][static_cast<std::size_t>(cornerOf(a, shared[k]))];
      const auto& ub = mesh.faceUvs[ib][static_cast<std::size_t>(cornerOf(b, shared[k]))];
      if (std::fabs(ua[0] - ub[0]) > kMergeUvTolerance ||
          std::fabs(ua[1] - ub[1]) > kMergeUvTolerance)
        return false;
    }
  }
  return true;
}

// One pass over the unmerged faces; returns the pairs made, or -1 when cancelled.
//
// A face B that can pair with A shares exactly one edge e of A, and the criteria look
// at that edge, so B is only ever found among the faces on both corners of e. A's
// partner is the lowest-indexed qualifying face, i.e. the lowest over A's edges of the
// first qualifying face in each edge's ascending list. With edges checked, only A's
// hidden edges can give one.
int mergePass(ExportMesh& mesh, const Adjacency& adj, bool checkEdges, ProgressWindow* progress) {
  int pairs = 0;
  const std::size_t n = mesh.faces.size();
  for (std::size_t ia = 0; ia < n; ++ia) {
    if (progress && ia % kProgressFaceInterval == 0) {
      progress->setPosition(static_cast<float>(ia) / static_cast<float>(n));
      if (progress->cancelled()) return -1;
    }
    MeshFace& a = mesh.faces[ia];
    if (a.merged()) continue;
    const auto self = static_cast<std::uint32_t>(ia);
    std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
    for (int e = 0; e < 3; ++e) {
      if (checkEdges && a.edgeIsVisible(e)) continue;
      // Faces of higher index across this edge: the intersection of the corner lists,
      // below the best found so far.
      auto la = adj.of(a.v[static_cast<std::size_t>(e)]);
      auto lb = adj.of(a.v[static_cast<std::size_t>((e + 1) % 3)]);
      auto pa = std::upper_bound(la.begin(), la.end(), self);
      auto pb = std::upper_bound(lb.begin(), lb.end(), self);
      while (pa != la.end() && pb != lb.end() && *pa < best && *pb < best) {
        if (*pa < *pb) {
          ++pa;
        } else if (*pb < *pa) {
          ++pb;
        } else {
          const std::uint32_t ib = *pa;
          if (!mesh.faces[ib].merged() && canMerge(mesh, ia, ib, checkEdges)) {
            best = ib;
            break;
          }
          ++pa, ++pb;
        }
      }
    }
    if (best == std::numeric_limits<std::uint32_t>::max()) continue;
    MeshFace& b = mesh.faces[best];
    a.partner = static_cast<int>(best);
    b.partner = static_cast<int>(ia);
    ++pairs;
  }
  return pairs;
}

} // namespace

bool mergeTriangles(ExportMesh& mesh, bool augmented, platform::LogFile* log,
                    ProgressWindow* progress) {
  if (progress) progress->setText(kProgressMerging);
  if (progress) progress->setText(kProgressMergeSetup);
  const Adjacency adj{mesh};
  if (log) log->write(kLogFirstPass);
  if (progress) progress->setText(kProgressNormalMerge);
  int total = mergePass(mesh, adj, true, progress);
  if (total < 0) return false;
  if (augmented) {
    if (log) log->write(kLogSecondPass);
    if (progress) progress->setText(kProgressAugmentedMerge);
    for (;;) {
      const int more = mergePass(mesh, adj, false, progress);
      if (more < 0) return false;
      total += more;
      if (more == 0) break;
    }
  }
  mesh.mergedPairs = total;
  if (log) log->write(formatText(kLogNumMerged, total));
  return true;
}

// ---- Box, centre, radius -------------------------------------------------------------

std::int32_t roundHalfTowardZero(double value) {
  return roundHalf(value);
}

void computeBox(ExportMesh& mesh, bool centre) {
  mesh.max = {-1e8, -1e8, -1e8};
  mesh.min = {1e8, 1e8, 1e8};
  double r2 = 0; // without centring, the radius comes from the same walk
  for (const Vec3& p : mesh.vertices) {
    for (std::size_t k = 0; k < 3; ++k) {
      mesh.max[k] = std::max(mesh.max[k], p[k]);
      mesh.min[k] = std::min(mesh.min[k], p[k]);
    }
    r2 = std::max(r2, dot3(p, p));
  }
  if (centre && !mesh.vertices.empty()) {
    Vec3 c;
    for (std::size_t k = 0; k < 3; ++k) c[k] = roundHalfTowardZero((mesh.max[k] + mesh.min[k]) / 2);
    for (Vec3& p : mesh.vertices) p = sub(p, c);
    mesh.max = sub(mesh.max, c);
    mesh.min = sub(mesh.min, c);
    r2 = 0;
    for (const Vec3& p : mesh.vertices) r2 = std::max(r2, dot3(p, p));
  }
  mesh.radius = std::sqrt(r2);
}

// ---- Shape record ---------------------------------------------------------------------

std::string baseFileName(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot != std::string_view::npos) file = file.substr(0, dot);
  return std::string{file};
}

namespace {

// The shape record's positions, box, radius and vertex normals. Both halves append to arrays of
// their own and move them into place at the end: the arrays' end pointers share cache lines in
// ShapeData, and two threads appending there would pass those lines to and fro at every element.
void buildShapeGeometry(ExportMesh& mesh, BuiltShape& out, bool release) {
  std::vector<kif::ShapeVertex> vertices;
  std::vector<kif::ShapeNormal> vertexNormals;
  platform::reserveLarge(vertices, mesh.vertices.size());
  double roundingError = 0;
  for (const Vec3& p : mesh.vertices) {
    const kif::ShapeVertex v{roundHalf(p[0]), roundHalf(p[1]), roundHalf(p[2])};
    roundingError = std::max(
        {roundingError, std::fabs(v.x - p[0]), std::fabs(v.y - p[1]), std::fabs(v.z - p[2])});
    vertices.push_back(v);
  }
  // The vertex normals are already what the record holds: taken over when the mesh
  // may be let go, copied otherwise.
  if (release)
    vertexNormals = std::move(mesh.vertexNormals);
  else
    vertexNormals = mesh.vertexNormals;
  kif::ShapeData& d = out.data;
  d.vertices = std::move(vertices);
  d.vertexNormals = std::move(vertexNormals);
  out.stats.roundingError = roundingError;
  if (!mesh.vertices.empty()) {
    d.maxX = roundHalf(mesh.max[0]), d.minX = roundHalf(mesh.min[0]);
    d.maxY = roundHalf(mesh.max[1]), d.minY = roundHalf(mesh.min[1]);
    d.maxZ = roundHalf(mesh.max[2]), d.minZ = roundHalf(mesh.min[2]);
  }
  d.radius = static_cast<float>(mesh.radius);
}

// The polygons with their colours or image numbers, their normals, merge partners and
// UV descriptors: everything that comes from the faces, in one walk over them.
void buildShapePolygons(ExportMesh& mesh, TextureNumbering& numbering, BuiltShape& out) {
  const std::size_t n = mesh.faces.size();
  const bool withUvs = mesh.faceUvs.size() == n;
  std::vector<kif::ShapePolygon> polygons;
  std::vector<kif::ShapeNormal> polygonNormals;
  std::vector<std::int32_t> partners;
  std::vector<kif::UvDescriptor> uvDescriptors;
  std::vector<int> textureNumbers;
  // One UV descriptor per polygon; the flat ones after the last textured polygon are
  // only counted (the record's blank tail), so an untextured mesh holds none.
  platform::reserveLarge(polygons, n);
  platform::reserveLarge(polygonNormals, n);
  platform::reserveLarge(partners, n);
  if (withUvs) platform::reserveLarge(uvDescriptors, n);
  for (std::size_t i = 0; i < n; ++i) {
    const MeshFace& f = mesh.faces[i];
    polygonNormals.push_back({static_cast<float>(f.normal[0]), static_cast<float>(f.normal[1]),
                              static_cast<float>(f.normal[2])});
    partners.push_back(f.partner);
    kif::ShapePolygon& p = polygons.emplace_back();
    p.normalIndex = static_cast<std::int32_t>(i);
    p.flags = f.flags;
    p.vertexCount = 3;
    for (int c = 0; c < 3; ++c)
      p.vertices[static_cast<std::size_t>(c)] = f.v[static_cast<std::size_t>(c)];

    // A textured polygon needs an image number (12 bits), a known image size and a UV
    // index below 2^20; without them it is stored flat in its material's colour.
    int number = -1;
    TextureRecord* tex = nullptr;
    if (f.type == kPolygonTextured && f.texture >= 0 &&
        static_cast<std::size_t>(f.texture) < mesh.textures.size() && f.uvCount == 3 && withUvs &&
        i < (std::size_t{1} << 20)) {
      tex = &mesh.textures[static_cast<std::size_t>(f.texture)];
      number = numbering.numberFor(*tex);
      if (number > 0xFFF || tex->width <= 0 || tex->height <= 0) number = -1;
      if (number < 0 &&
          std::find(out.stats.unnumberedTextures.begin(), out.stats.unnumberedTextures.end(),
                    tex->path) == out.stats.unnumberedTextures.end())
        out.stats.unnumberedTextures.push_back(tex->path);
    }
    if (number < 0) {
      p.type = kPolygonFlat;
      p.colour = f.colour & 0xFFFFFF;
      continue;
    }
    p.type = kPolygonTextured;
    p.colour = static_cast<std::uint32_t>(number);
    p.setUvIndex(static_cast<std::uint32_t>(i));
    uvDescriptors.resize(i, kif::UvDescriptor{0, {}}); // the flat polygons before this one
    kif::UvDescriptor& uv = uvDescriptors.emplace_back(kif::UvDescriptor{3, {}});
    const FaceUvs& fuv = mesh.faceUvs[i];
    for (std::size_t c = 0; c < 3; ++c) {
      uv.uv[c][0] = static_cast<float>(roundHalf(fuv[c][0] * tex->width));
      uv.uv[c][1] = static_cast<float>(roundHalf(fuv[c][1] * tex->height));
    }
    if (std::find(textureNumbers.begin(), textureNumbers.end(), number) == textureNumbers.end())
      textureNumbers.push_back(number);
  }
  out.data.polygons = std::move(polygons);
  out.data.polygonNormals = std::move(polygonNormals);
  out.partners = std::move(partners);
  out.data.blankUvTail = n - uvDescriptors.size();
  out.data.uvDescriptors = std::move(uvDescriptors);
  out.stats.textureNumbers = std::move(textureNumbers);
}

} // namespace

BuiltShape buildShapeData(ExportMesh& mesh, TextureNumbering& numbering, bool vertexIntensities,
                          bool releaseMesh) {
  BuiltShape out;
  kif::ShapeData& d = out.data;
  // Two independent halves of the record, side by side; each array is reserved and
  // appended to, so a million-polygon record is written once. The polygon half reads
  // only the faces, textures and UVs, so the geometry half may free the positions and
  // normals when it is done.
  const bool release = releaseMesh && !vertexIntensities;
  platform::runConcurrently({[&] { buildShapePolygons(mesh, numbering, out); },
                             [&] {
                               buildShapeGeometry(mesh, out, release);
                               if (release) {
                                 std::vector<Vec3>().swap(mesh.vertices);
                                 // For a one-shot caller, back to the system while the
                                 // polygons are still being written, not counted
                                 // beside them.
                                 if (exporterState().releaseMeshesAfterReading &&
                                     mesh.faces.size() >= (std::size_t{1} << 16))
                                   platform::releaseFreedMemory();
                               }
                             }});

  if (vertexIntensities) {
    std::vector<Vec3> sum(mesh.vertices.size(), Vec3{0, 0, 0});
    std::vector<int> count(mesh.vertices.size(), 0);
    bool any = false;
    for (std::size_t i = 0; i < mesh.faceColours.size() && i < mesh.faces.size(); ++i) {
      any = true;
      const MeshFace& f = mesh.faces[i];
      for (std::size_t c = 0; c < 3; ++c) {
        const auto v = static_cast<std::size_t>(f.v[c]);
        for (std::size_t k = 0; k < 3; ++k) sum[v][k] += mesh.faceColours[i][c][k];
        ++count[v];
      }
    }
    if (any) {
      out.intensities.resize(mesh.vertices.size(), 0);
      for (std::size_t v = 0; v < sum.size(); ++v) {
        if (count[v] == 0) continue;
        auto channel = [&](std::size_t k) {
          const double c = sum[v][k] / count[v] * 255.0;
          return static_cast<std::uint32_t>(std::clamp(static_cast<int>(c), 0, 255));
        };
        out.intensities[v] = channel(0) << 16 | channel(1) << 8 | channel(2);
      }
    }
  }

  d.vertexCount = static_cast<std::int32_t>(d.vertices.size());
  d.polygonCount = static_cast<std::int32_t>(d.polygons.size());
  out.stats.vertices = d.vertexCount;
  out.stats.polygons = d.polygonCount;
  out.stats.mergedPairs = mesh.mergedPairs;
  return out;
}

} // namespace kif_exp
