// mesh_convert.h: one host mesh node to a game shape.
//
// Steps, each a function so tests and the benchmark can run them alone:
//   readNode            host mesh -> ExportMesh (doubles, game axes, scaled)
//   removeDudPolygons   drop triangles with coincident corners or no normal, then
//                       unused vertices (order kept, indices renumbered)
//   mergeTriangles      pair triangles into quads (normal pass, optional augmented pass)
//   computeBox          box, optional centring, radius
//   buildShapeData      integers by the rounding rule, polygons, UV descriptors in
//                       texels, texture numbers through the document's BMPNAMES
//
// Game axes: a scene point (x, y, z) becomes (x, -z, y). Integers round to the
// nearest, halves toward zero (2.5 -> 2, -2.5 -> -2).
#pragma once

#include "kif/shape.h"
#include "maxhost/scene.h"
#include "platform/log.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kif {
class KifDocument;
class BmpNamesChunk;
} // namespace kif

namespace kif_exp {

class ExportUi;
class ProgressWindow;

using Vec3 = std::array<double, 3>;

// An image a node's material uses.
struct TextureRecord {
  std::string path; // the bitmap file name as the material gives it
  std::string name; // = path, or "Unknown" when the image or its size was not found
  int width = -1;   // pixels, -1 when not found
  int height = -1;
  int number = -1;     // image number in BMPNAMES; -1 until first used (or none found)
  bool looked = false; // the number was looked for once
};

// One triangle, 56 bytes: a million-face mesh is walked several times (dud removal,
// merge, shape record), and those walks wait on memory more than they compute, so
// everything a face does not always need lives beside it (ExportMesh::faceUvs,
// ExportMesh::faceColours).
struct MeshFace {
  Vec3 normal{};
  std::array<int, 3> v{}; // into ExportMesh::vertices (positions live there only)
  std::uint32_t flags = 0;
  std::uint32_t colour = 0xFFFFFF; // 0xRRGGBB; for textured faces the material colour
  int texture = -1;                // index into ExportMesh::textures
  int partner = -1;                // the face it is merged with; -1 while unmerged
  std::uint8_t type = 3;           // 3 flat, 24 textured
  std::uint8_t edgeVisible = 0;    // bit i: edge i (corner i to corner (i + 1) % 3) is visible
  std::uint8_t uvCount = 0;        // 3 when ExportMesh::faceUvs holds this face's coordinates

  bool merged() const { return partner >= 0; }
  bool edgeIsVisible(int edge) const { return (edgeVisible >> edge) & 1u; }
};
static_assert(sizeof(MeshFace) == 56, "keep the per-face record compact");

using FaceUvs = std::array<std::array<double, 2>, 3>; // (u, 1 - v) per corner

struct ExportMesh {
  double radius = 0;
  Vec3 max{-1e8, -1e8, -1e8};
  Vec3 min{1e8, 1e8, 1e8};
  std::vector<Vec3> vertices;
  // One per vertex, or empty; in the shape's own f32, so that the shape record can
  // take the array over as it is.
  std::vector<kif::ShapeNormal> vertexNormals;
  std::vector<MeshFace> faces;
  // Per face, its texture coordinates (meaningful where uvCount is 3); empty when no
  // face of the mesh can be textured.
  std::vector<FaceUvs> faceUvs;
  // Per face, the colours of its three corners (r, g, b in 0..1); empty when the mesh
  // has no vertex colours.
  std::vector<std::array<Vec3, 3>> faceColours;
  std::vector<TextureRecord> textures;
  int mergedPairs = 0;
  // Set by the conversion, which looks at every face and corner anyway, when no face is
  // a dud and every vertex is in use: removeDudPolygons then has nothing to look for.
  // Code that changes faces or vertices between the two clears it.
  bool clean = false;
  // Per vertex, how many face corners use it, as the conversion counted them (the merge
  // sizes its per-vertex face lists with them instead of counting again). Only taken as
  // a hint: the merge checks them against the faces and counts anew when they differ.
  std::vector<std::uint32_t> cornerCounts;
};

enum class ConvertStatus { Ok, NoMesh, Cancelled };

// Reads a node at time t: vertices through `transform` (object frame to the frame
// wanted), then game axes, then times `scale`. Faces take materials, colours,
// textures, vertex colours and the winding fix. With more than 2000 faces a progress
// window "Getting polygons" is shown on ui (when given) and can cancel; it is kept
// open in *progress (when given) for the following steps.
ConvertStatus readNode(const maxhost::Node& node, maxhost::TimeValue t,
                       const maxhost::Matrix3& transform, double scale, ExportUi* ui,
                       ExportMesh& out, std::unique_ptr<ProgressWindow>* progress = nullptr);

// The conversion of one triangle mesh with its material (what readNode does with the
// node's mesh). The mesh is only read: its face and vertex normals are computed here
// exactly as Mesh::buildNormals computes them.
ConvertStatus convertMesh(const maxhost::Mesh& mesh, const maxhost::Mtl* material,
                          maxhost::TimeValue t, const maxhost::Matrix3& transform, double scale,
                          ProgressWindow* progress, ExportMesh& out);

// Removes triangles with two corners at one position or a zero normal, then the
// vertices no polygon uses. Returns the number of polygons removed. keptVertices (when
// given) receives, per vertex left, its index before.
int removeDudPolygons(ExportMesh& mesh, std::vector<int>* keptVertices = nullptr);

// Pairs triangles across shared edges (see the merge criteria in the source); sets
// partner and merged, and mesh.mergedPairs. Writes the pass lines to log (when given).
// False when the progress window was cancelled.
bool mergeTriangles(ExportMesh& mesh, bool augmented, platform::LogFile* log,
                    ProgressWindow* progress = nullptr);

// Box over the vertices; with centre, the rounded centre is subtracted from vertices
// and box; then the radius (largest distance from the origin).
void computeBox(ExportMesh& mesh, bool centre);

// Round to nearest, halves toward zero; values beyond the i32 range are clamped.
std::int32_t roundHalfTowardZero(double value);

// Looks up (and, when allowed, adds) image numbers in a document's BMPNAMES.
class TextureNumbering {
public:
  // graphicsDir: the game's graphics folder (host path).
  TextureNumbering(kif::KifDocument& document, std::string graphicsDir, bool allowAdd = true);
  // The image number for a texture, resolved once per record: an entry with the same
  // base file name (case ignored), else a new entry for a ".kig" below the graphics
  // folder (when adding is allowed). -1 when it has none.
  int numberFor(TextureRecord& texture);
  // The list, made when missing (only when adding is allowed); null otherwise.
  kif::BmpNamesChunk* list(bool create);

private:
  kif::KifDocument& m_document;
  std::string m_graphicsDir;
  bool m_allowAdd;
};

struct ShapeStats {
  int vertices = 0;
  int polygons = 0;
  int mergedPairs = 0;
  double roundingError = 0;        // largest |rounded - exact| over vertex coordinates
  std::vector<int> textureNumbers; // distinct, in first-use order
  // Textures of textured faces that got no image number (their faces are stored
  // flat), distinct, as the material names them.
  std::vector<std::string> unnumberedTextures;
};

// The shape record of a converted mesh, its merge partners (SHPMRGDT) and the vertex
// intensities (0xRRGGBB per vertex, from the corner colours) when asked for.
struct BuiltShape {
  kif::ShapeData data;
  std::vector<std::int32_t> partners;
  std::vector<std::uint32_t> intensities; // empty unless asked for and present
  ShapeStats stats;
};
// With releaseMesh (and no intensities asked for), the mesh's vertex positions and
// normals are freed as soon as their half of the record is built, while the polygons
// are still being made: a caller that lets the mesh go afterwards never holds those
// arrays beside the whole record.
BuiltShape buildShapeData(ExportMesh& mesh, TextureNumbering& numbering, bool vertexIntensities,
                          bool releaseMesh = false);

// Base file name: the part after the last '\' or '/' and before the last '.'.
std::string baseFileName(std::string_view path);

} // namespace kif_exp
