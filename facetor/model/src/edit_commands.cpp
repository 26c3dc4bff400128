// edit_commands.cpp: requests and workers of the editing commands.
//
// Sections: helpers | object level | face level | vertex level | list operations.
#include "facetor_model/edit_commands.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "facetor_model/geom_state.h"
#include "facetor_model/geom_table.h"
#include "platform/interaction.h"

namespace facetor {

namespace {

GeomToolState& S() {
  return geomTool();
}

// The text is passed as a "%s" argument, so a '%' inside a message is printed as it stands and not
// read as a format code.
void error(const char* text) {
  infoBarMessage(kDefaultHoldTime, "%s", text);
}

// The selected object, or null after reporting `missing` (null text: silently).
GEOMOBJ* requireSelection(const char* missing) {
  GEOMOBJ* o = selectedGeomObj();
  if (o == nullptr && missing != nullptr) error(missing);
  return o;
}

// kNoObject3 differs from kNoObject only in its extra exclamation marks; delete, scale,
// centre-pivot and info requests use it.
constexpr const char* kNoObject = "$r7$g2$b2No Object Selected!";
constexpr const char* kNoObject3 = "$r7$g2$b2No Object Selected!!!";
constexpr const char* kNoFaces = "$r7$g2$b2No Faces Selected!";
constexpr const char* kNoVertex = "$r7$g2$b2No Vertex Selected!";

// Sums are kept in double to limit rounding over many corners. count must be positive, and w is
// always set to 1.
point_4 mean(const GEOMOBJ& o, const std::int32_t* links, int count) {
  double sx = 0, sy = 0, sz = 0;
  for (int k = 0; k < count; ++k) {
    const float* p = o.vertexBuffer[static_cast<std::size_t>(links[k])].aElements;
    sx += p[0];
    sy += p[1];
    sz += p[2];
  }
  return point_4{static_cast<float>(sx / count), static_cast<float>(sy / count),
                 static_cast<float>(sz / count), 1.0f};
}

point_4 midpoint(const GEOMOBJ& o, std::int32_t a, std::int32_t b) {
  const std::int32_t l[2] = {a, b};
  return mean(o, l, 2);
}

// The new face takes its type and flags from its parent face, so subdivided pieces keep its
// settings. When n is 3, d is ignored and the fourth link is -1.
GEOMFACE derivedFace(const GEOMFACE& src, int n, std::int32_t a, std::int32_t b, std::int32_t c,
                     std::int32_t d = -1) {
  GEOMFACE f;
  f.type = src.type;
  f.flags = src.flags;
  f.numVert = n;
  f.links[0] = a;
  f.links[1] = b;
  f.links[2] = c;
  f.links[3] = n == 4 ? d : -1;
  return f;
}

// Removes the listed vertices of the selected object (faces renumbered by the caller).
void removeVertices(const std::vector<std::int16_t>& removed) {
  deleteVertexFromList(removed.data(), static_cast<int>(removed.size()));
}

} // namespace

// --- object level ----------------------------------------------------------------------

void requestGeomObjCreate() {
  // The request functions here only check preconditions and post a menu command; the matching
  // dialog does the work when the user confirms it.
  postMenuCommand(kCmdCreateObject);
}

void nameGeomObj() {
  GEOMOBJ* o = requireSelection(kNoObject);
  if (o == nullptr) return;
  // Protected objects are refused before the dialog opens; confirmNameDialog checks again on
  // confirm.
  if (o->isProtected()) return error("$r7$g2$b2Cannot Rename Selected Object");
  postMenuCommand(kCmdNameEntry);
}

void chooseGeomObjColour() {
  GEOMOBJ* o = requireSelection(kNoObject);
  if (o == nullptr) return;
  platform::Interaction* ui = S().hooks.interaction;
  // With no interaction hook installed, the command does nothing and shows no message.
  if (ui == nullptr) return;
  // The chooser opens on mid grey. A cancelled choice returns nothing, and the object and its
  // change state stay untouched.
  const auto chosen = ui->chooseColour(platform::Rgb{128, 128, 128});
  // The chosen colour becomes the object's mesh colour (components 0-255).
  if (chosen) {
    noteGeomChanged();
    o->red = chosen->r;
    o->green = chosen->g;
    o->blue = chosen->b;
  }
}

void deleteGeomObjConfirm() {
  if (requireSelection(kNoObject3) == nullptr) return;
  postMenuCommand(kCmdDeleteObject);
}

void mergeObjects() {
  GEOMOBJ* o = requireSelection(kNoObject);
  if (o == nullptr) return;
  // Here geomObjInUse is the state's count of live objects: a merge needs at least two.
  if (S().geomObjInUse <= 1) return error("$r7$g2$b2Not enough objects to merge!");
  if (o->isProtected()) return error("$r7$g2$b2Can't MERGE with this object!");
  postMenuCommand(kCmdMergeObject);
}

void requestTransformObject() {
  if (requireSelection(kNoObject) == nullptr) return;
  postMenuCommand(kCmdTransform);
}

void requestRotateObject() {
  if (requireSelection(kNoObject) == nullptr) return;
  postMenuCommand(kCmdRotation);
}

void requestGeomObjScale() {
  if (requireSelection(kNoObject3) == nullptr) return;
  postMenuCommand(kCmdScale);
}

void hideSelectedGeomObject() {
  GEOMOBJ* o = requireSelection(kNoObject);
  if (o == nullptr) return;
  o->flags = static_cast<std::int16_t>(o->flags | kObjFlagHidden);
  // The selection is dropped, so later commands do not edit an object that cannot be seen.
  S().gSelectedObject = -1;
  noteGeomChanged();
}

void hideUnSelectedGeomObjects() {
  // Every object except the selected one is hidden; when nothing is selected, all of them are.
  for (std::int16_t i : geomObjWalk()) {
    if (i == S().gSelectedObject) continue;
    GEOMOBJ& o = S().geomObj[static_cast<std::size_t>(i)];
    o.flags = static_cast<std::int16_t>(o.flags | kObjFlagHidden);
  }
  noteGeomChanged();
}

void unhideAllGeomObjects() {
  // Hidden bits are cleared on every object; the selection is left alone.
  for (std::int16_t i : geomObjWalk()) {
    GEOMOBJ& o = S().geomObj[static_cast<std::size_t>(i)];
    o.flags = static_cast<std::int16_t>(o.flags & ~kObjFlagHidden);
  }
  noteGeomChanged();
}

void selectGeomObjByName() {
  if (S().geomObjInUse < 1) return error("$r7$g2$b2No Objects in environment!!!");
  postMenuCommand(kCmdSelectObject);
}

void centerPivotOnObject() {
  GEOMOBJ* o = requireSelection(kNoObject3);
  if (o == nullptr) return;
  // The mean is in object space: the pivot moves to its world position and the vertices
  // back by it, so every world position stays as it was.
  const point_4 a = getAverageVertexFromGeom(S().gSelectedObject);
  // Example: vertices at x 2 and 4 have mean 3, so they become -1 and 1 and the object is moved by
  // 3 transformed by its matrix.
  const float dx = a.aElements[0], dy = a.aElements[1], dz = a.aElements[2];
  for (int k = 0; k < o->numVertex; ++k) {
    float* p = o->vertexBuffer[static_cast<std::size_t>(k)].aElements;
    p[0] -= dx;
    p[1] -= dy;
    p[2] -= dz;
  }
  point_4 pivot{dx, dy, dz, 0.0f}; // a direction: the matrix's own offset stays out
  updateGeomObjPos(*o, &pivot, 1); // the object's matrix applies to the offset too
  o->x = pivot.aElements[0];
  o->y = pivot.aElements[1];
  o->z = pivot.aElements[2];
  noteGeomChanged();
}

void requestObjectInfo() {
  if (requireSelection(kNoObject3) == nullptr) return;
  postMenuCommand(kCmdObjectInfo);
}

void scaleVertex(float xPercent, float yPercent, float zPercent, float overallPercent) {
  GEOMOBJ* o = selectedGeomObj();
  if (o == nullptr) return;
  // Each factor is the axis percent × the overall percent / 10000: x 150 with overall 200 turns
  // vertex x 2 into 6. Vertices are scaled about the object's own origin.
  const float sx = xPercent * 0.01f, sy = yPercent * 0.01f, sz = zPercent * 0.01f;
  const float sa = overallPercent * 0.01f;
  noteGeomChanged();
  for (int k = 0; k < o->numVertex; ++k) {
    float* p = o->vertexBuffer[static_cast<std::size_t>(k)].aElements;
    p[0] = p[0] * sx * sa;
    p[1] = p[1] * sy * sa;
    p[2] = p[2] * sz * sa;
  }
}

bool doMergeObject(std::int16_t other) {
  GeomToolState& s = S();
  const std::int16_t sel = s.gSelectedObject;
  // Returns false, with nothing changed, when either object is not live or both are the same one.
  if (!geomObjInUse(sel) || !geomObjInUse(other) || other == sel) return false;
  GEOMOBJ& src = s.geomObj[static_cast<std::size_t>(other)];
  infoBarMessage(1500.0f, "$r7$g2$b2FOUND THE OBJECT (%i) TO MERGE: %s", static_cast<int>(other),
                 src.name);
  // The selected object must take all of the other object's vertices and faces, or nothing is
  // merged.
  if (!makeRoomGeomObj(sel, src.numVertex, src.numFaces)) {
    reportGeomObjFull(true);
    return false;
  }
  GEOMOBJ& dst = s.geomObj[static_cast<std::size_t>(sel)];
  // Appended vertices start at the destination's old count, so source links shift by base: with 8
  // destination vertices, source link 2 becomes 10.
  const int base = dst.numVertex;
  // The source's vertices are copied and then put into world space, so the source buffer itself is
  // not changed before it is removed.
  std::vector<point_4> world(src.vertexBuffer.get(), src.vertexBuffer.get() + src.numVertex);
  updateGeomObjPos(src, world.data(), src.numVertex);
  for (point_4& v : world) {
    // World positions are moved into the destination's space by subtracting its position.
    v.aElements[0] -= dst.x;
    v.aElements[1] -= dst.y;
    v.aElements[2] -= dst.z;
    appendGeomObjVertex(sel, v);
  }
  for (int f = 0; f < src.numFaces; ++f) {
    const GEOMFACE& in = src.faceBuffer[static_cast<std::size_t>(f)];
    GEOMFACE out;
    out.type = in.type;
    out.numVert = in.numVert;
    out.flags = in.flags;
    // Unused links (-1) stay -1 instead of being shifted.
    for (int l = 0; l < 4; ++l) out.links[l] = in.links[l] == -1 ? -1 : in.links[l] + base;
    appendGeomObjFace(sel, out);
  }
  // The source object is removed only after all of its geometry has been copied.
  killActiveGeomObj(other);
  return true;
}

// --- face level ------------------------------------------------------------------------

void deleteSelectedFaces() {
  // A null message means a missing object returns silently; only a missing face selection is
  // reported.
  if (requireSelection(nullptr) == nullptr) return;
  const auto faces = validSelectedFaces();
  if (faces.empty()) return error(kNoFaces);
  deleteFacesFromList(faces.data(), static_cast<int>(faces.size()));
  noteGeomChanged();
}

void flipSelectedFaceNormals() {
  GEOMOBJ* o = requireSelection(nullptr);
  if (o == nullptr) return;
  const auto faces = validSelectedFaces();
  if (faces.empty()) return error(kNoFaces);
  for (std::int16_t f : faces) {
    GEOMFACE& face = o->faceBuffer[static_cast<std::size_t>(f)];
    // Reversing the corner order flips the winding and so the normal: 0,1,2,3 becomes 3,2,1,0.
    // Faces with other corner counts are left as they are.
    if (face.numVert == 3 || face.numVert == 4) std::reverse(face.links, face.links + face.numVert);
  }
  noteGeomChanged();
}

void subDivideSelectedFaces() {
  if (requireSelection(kNoObject) == nullptr) return;
  if (validSelectedFaces().empty()) return error(kNoFaces);
  // The dialog only chooses the mode; subDivideSelectedFacesFaceCenter or
  // subDivideSelectedFacesEdge does the split.
  postMenuCommand(kCmdSubdivide);
  noteGeomChanged();
}

namespace {

// The selected faces in index order whose corners can be read.
std::vector<std::int16_t> subdividableFaces(const GEOMOBJ& o) {
  std::vector<std::int16_t> faces = validSelectedFaces();
  // Sorted in index order, then faces whose links fail faceLinksValid are dropped, so mean and
  // midpoint read only existing vertices.
  std::sort(faces.begin(), faces.end());
  std::erase_if(faces, [&](std::int16_t f) {
    return !faceLinksValid(o.faceBuffer[static_cast<std::size_t>(f)], o.numVertex);
  });
  return faces;
}

void subdivide(bool faceCentre) {
  GeomToolState& s = S();
  const std::int16_t sel = s.gSelectedObject;
  GEOMOBJ* o = selectedGeomObj();
  if (o == nullptr) return;
  const std::vector<std::int16_t> faces = subdividableFaces(*o);
  if (faces.empty()) return;
  // Space is counted first. Face-centre mode adds 1 vertex per face; edge mode adds the centre
  // plus one per edge, 5 for a quad and 4 for a triangle. Each quad gives 4 faces and each
  // triangle 3. For two quads and a triangle in edge mode that is 14 vertices and 11 faces.
  int addV = 0, addF = 0;
  for (std::int16_t f : faces) {
    const bool isQuad = o->faceBuffer[static_cast<std::size_t>(f)].numVert == 4;
    addV += faceCentre ? 1 : (isQuad ? 5 : 4);
    addF += isQuad ? 4 : 3;
  }
  if (!makeRoomGeomObj(sel, addV, addF)) {
    // The report flag says whether the vertex total would pass kMaxGrowCapacity; nothing has been
    // changed yet.
    reportGeomObjFull(o->numVertex + addV > kMaxGrowCapacity);
    return;
  }
  for (std::int16_t fi : faces) {
    // The face is copied, so its links stay fixed while new faces are appended to the same buffer.
    const GEOMFACE src = o->faceBuffer[static_cast<std::size_t>(fi)];
    const std::int32_t* l = src.links;
    // The centre vertex is appended in both modes and used as corner c.
    const std::int32_t c = appendGeomObjVertex(sel, mean(*o, l, src.numVert));
    if (faceCentre) {
      if (src.numVert == 4) {
        appendGeomObjFace(sel, derivedFace(src, 3, l[0], l[1], c));
        appendGeomObjFace(sel, derivedFace(src, 3, l[1], l[2], c));
        appendGeomObjFace(sel, derivedFace(src, 3, l[2], l[3], c));
        appendGeomObjFace(sel, derivedFace(src, 3, l[3], l[0], c));
        infoBarMessage(1000.0f, "$r7$g2$b2Got a RESULT 1!!!!");
      } else {
        appendGeomObjFace(sel, derivedFace(src, 3, l[0], l[1], c));
        appendGeomObjFace(sel, derivedFace(src, 3, l[1], l[2], c));
        appendGeomObjFace(sel, derivedFace(src, 3, l[2], l[0], c));
      }
      continue;
    }
    // Each face appends its own midpoints, so an edge shared by two selected faces gets two
    // separate midpoint vertices.
    const std::int32_t m01 = appendGeomObjVertex(sel, midpoint(*o, l[0], l[1]));
    const std::int32_t m21 = appendGeomObjVertex(sel, midpoint(*o, l[2], l[1]));
    if (src.numVert == 4) {
      const std::int32_t m32 = appendGeomObjVertex(sel, midpoint(*o, l[3], l[2]));
      const std::int32_t m30 = appendGeomObjVertex(sel, midpoint(*o, l[3], l[0]));
      // The quad becomes four quads, each holding one original corner, the two midpoints next to
      // it and the centre.
      appendGeomObjFace(sel, derivedFace(src, 4, l[0], m01, c, m30));
      appendGeomObjFace(sel, derivedFace(src, 4, m01, l[1], m21, c));
      appendGeomObjFace(sel, derivedFace(src, 4, m30, c, m32, l[3]));
      appendGeomObjFace(sel, derivedFace(src, 4, c, m21, l[2], m32));
    } else {
      // The triangle becomes three quads, each holding one original corner, two midpoints and the
      // centre.
      const std::int32_t m20 = appendGeomObjVertex(sel, midpoint(*o, l[2], l[0]));
      appendGeomObjFace(sel, derivedFace(src, 4, l[0], m01, c, m20));
      appendGeomObjFace(sel, derivedFace(src, 4, l[1], m21, c, m01));
      appendGeomObjFace(sel, derivedFace(src, 4, l[2], m20, c, m21));
    }
  }
  // New faces are appended after all the old ones, so the original indices in faces still name the
  // parent faces when they are removed here.
  deleteFacesFromList(faces.data(), static_cast<int>(faces.size()));
  noteGeomChanged();
}

} // namespace

void subDivideSelectedFacesFaceCenter() {
  subdivide(true);
}
void subDivideSelectedFacesEdge() {
  subdivide(false);
}

void splitObject() {
  GeomToolState& s = S();
  GEOMOBJ* o = requireSelection(kNoObject);
  if (o == nullptr) return;
  std::vector<std::int16_t> faces = validSelectedFaces();
  if (faces.empty()) return error(kNoFaces);
  // Faces with unreadable links are dropped before anything is created, and the command stops if
  // none are left.
  std::erase_if(faces, [&](std::int16_t f) {
    return !faceLinksValid(o->faceBuffer[static_cast<std::size_t>(f)], o->numVertex);
  });
  if (faces.empty()) return error(kNoFaces);
  const std::int16_t source = s.gSelectedObject;
  const std::int16_t n = findAvailableGeomObj();
  if (n == -1) return error("$r7$g2$b2ERROR: Could Not Create New Object");
  GEOMOBJ& src = s.geomObj[static_cast<std::size_t>(source)];
  GEOMOBJ& dst = s.geomObj[static_cast<std::size_t>(n)];
  // If allocation fails, the claimed slot is released again before the error is shown.
  if (!allocGeomObjArrays(dst, kInitialVertexCapacity, kInitialFaceCapacity)) {
    killActiveGeomObj(n);
    return error("$r7$g2$b2ERROR: Could Not Create New Object");
  }
  // Colour, position, matrix and flags are copied, so the moved faces keep their place and look in
  // the world.
  dst.red = src.red;
  dst.green = src.green;
  dst.blue = src.blue;
  dst.x = src.x;
  dst.y = src.y;
  dst.z = src.z;
  dst.matrix = src.matrix;
  dst.flags = src.flags;
  // At most 256 faces of 4 corners: the new object can always hold them.
  std::vector<std::int32_t> remap(static_cast<std::size_t>(src.numVertex), -1);
  // remap maps a source vertex to its new index, and stays -1 until first used, so shared vertices
  // are copied once. Faces (5,6,7) and (7,6,8) give new vertices 0,1,2 and then 3 for vertex 8.
  for (std::int16_t fi : faces) {
    const GEOMFACE& in = src.faceBuffer[static_cast<std::size_t>(fi)];
    GEOMFACE out = in;
    for (int k = 0; k < in.numVert; ++k) {
      std::int32_t& m = remap[static_cast<std::size_t>(in.links[k])];
      if (m == -1) {
        point_4 v = src.vertexBuffer[static_cast<std::size_t>(in.links[k])];
        v.aElements[3] = 1.0f;
        m = appendGeomObjVertex(n, v);
      }
      out.links[k] = m;
    }
    appendGeomObjFace(n, out);
  }
  // This must run while the source is still the selected object, since deleteFacesFromList works
  // on the selection. The source keeps its vertices; only its faces go.
  deleteFacesFromList(faces.data(), static_cast<int>(faces.size()));
  s.gNumSelectedVertex = 0; // its indices named the source object's vertices
  s.gSelectedObject = n;
  noteGeomChanged();
  // The new object is selected and the name dialog opens for it.
  postMenuCommand(kCmdNameEntry);
}

void hideSelectedFaces() {
  GEOMOBJ* o = requireSelection(nullptr);
  if (o == nullptr) return;
  const auto faces = validSelectedFaces();
  if (faces.empty()) return error(kNoFaces);
  for (std::int16_t f : faces) {
    GEOMFACE& face = o->faceBuffer[static_cast<std::size_t>(f)];
    face.flags = static_cast<std::int16_t>(face.flags | kFaceFlagHidden);
  }
  // The face selection is cleared now that those faces are hidden.
  S().gNumSelectedFaces = 0;
  noteGeomChanged();
}

void hideUnSelectedFaces() {
  GEOMOBJ* o = requireSelection(nullptr);
  if (o == nullptr) return;
  const auto faces = validSelectedFaces();
  if (faces.empty()) return error(kNoFaces);
  for (int f = 0; f < o->numFaces; ++f) {
    // Each face is checked by a linear search of the selection; the selection itself is kept.
    if (std::find(faces.begin(), faces.end(), f) != faces.end()) continue;
    GEOMFACE& face = o->faceBuffer[static_cast<std::size_t>(f)];
    face.flags = static_cast<std::int16_t>(face.flags | kFaceFlagHidden);
  }
  noteGeomChanged();
}

void unhideAllFaces() {
  GEOMOBJ* o = requireSelection(nullptr);
  if (o == nullptr) return;
  for (int f = 0; f < o->numFaces; ++f) {
    GEOMFACE& face = o->faceBuffer[static_cast<std::size_t>(f)];
    face.flags = static_cast<std::int16_t>(face.flags & ~kFaceFlagHidden);
  }
  noteGeomChanged();
}

// --- vertex level ----------------------------------------------------------------------

void createObjectVertex() {
  if (requireSelection(kNoObject) == nullptr) return;
  // The coordinate dialog's confirm passes the entered point to finishCreateVertex.
  postMenuCommand(kCmdCoord);
}

void mergeObjectVertex() {
  if (requireSelection(kNoObject) == nullptr) return;
  if (validSelectedVertices().empty()) return error(kNoVertex);
  postMenuCommand(kCmdMergeVertex);
}

void transformObjectVertex() {
  if (requireSelection(kNoObject) == nullptr) return;
  if (validSelectedVertices().empty()) return error(kNoVertex);
  postMenuCommand(kCmdTransform);
}

void requestChangeVertexSnapState() {
  if (requireSelection(nullptr) == nullptr) return;
  postMenuCommand(kCmdSnapState);
}

// The deltas are world units (confirmTransform multiplies by gfOneMetre). This function does not
// mark the change itself; its caller does that first.
void doTransformObjectVertex(float dx, float dy, float dz) {
  GEOMOBJ* o = selectedGeomObj();
  if (o == nullptr) return;
  for (std::int16_t k : validSelectedVertices()) {
    float* p = o->vertexBuffer[static_cast<std::size_t>(k)].aElements;
    p[0] += dx;
    p[1] += dy;
    p[2] += dz;
  }
}

namespace {

// New index of every vertex once the selected ones are removed (-1 for those).
std::vector<std::int32_t> survivorIndex(int numVertex, const std::vector<std::int16_t>& selected) {
  // Example: 5 vertices with {1,3} selected gives 0,-1,1,-1,2.
  std::vector<std::int32_t> map(static_cast<std::size_t>(numVertex), 0);
  for (std::int16_t k : selected) map[static_cast<std::size_t>(k)] = -1;
  std::int32_t next = 0;
  for (auto& m : map) m = m == -1 ? -1 : next++;
  return map;
}

// adjustLink with a precomputed table; links outside the array use the rule directly.
std::int32_t renumber(std::int32_t link, const std::vector<std::int32_t>& map,
                      const std::vector<std::int16_t>& selected) {
  // Survivors inside the table take their mapped index. Negative links are kept as they are.
  // Selected links, and links past the table, drop by the number of selected vertices below them:
  // with {1,3} selected, link 3 becomes 2 and link 7 becomes 5.
  if (link >= 0 && link < static_cast<std::int32_t>(map.size()) &&
      map[static_cast<std::size_t>(link)] != -1)
    return map[static_cast<std::size_t>(link)];
  if (link < 0) return link;
  std::int32_t below = 0;
  for (std::int16_t k : selected) below += k < link ? 1 : 0;
  return link - below;
}

} // namespace

void deleteSelectedVertex() {
  GEOMOBJ* o = requireSelection(nullptr);
  if (o == nullptr) return;
  const std::vector<std::int16_t> selected = validSelectedVertices();
  if (selected.empty()) return error(kNoVertex);
  const auto map = survivorIndex(o->numVertex, selected);
  // Every face that uses a selected vertex goes (all of them: the list is not capped).
  std::vector<std::int16_t> doomed;
  // Survivor faces are renumbered before the vertex array is compacted, so their links already
  // name the compacted positions.
  for (int f = 0; f < o->numFaces; ++f) {
    GEOMFACE& face = o->faceBuffer[static_cast<std::size_t>(f)];
    // Corner counts outside 0..4 are clamped, so the links array is never read past its four
    // entries.
    const int n = std::clamp(face.numVert, 0, 4);
    bool uses = false;
    for (int k = 0; k < n; ++k) {
      const std::int32_t l = face.links[k];
      if (l >= 0 && l < o->numVertex && map[static_cast<std::size_t>(l)] == -1) uses = true;
    }
    if (uses) {
      doomed.push_back(static_cast<std::int16_t>(f));
      continue;
    }
    for (int k = 0; k < n; ++k) face.links[k] = renumber(face.links[k], map, selected);
  }
  removeVertices(selected);
  // doomed holds face indices from before any face was removed; they are still valid because faces
  // are compacted only here.
  deleteFacesFromList(doomed.data(), static_cast<int>(doomed.size()));
  // Vertex indices have all shifted, so the vertex selection is cleared.
  S().gNumSelectedVertex = 0;
  noteGeomChanged();
}

int doMergeObjectVertex() {
  GeomToolState& s = S();
  const std::int16_t sel = s.gSelectedObject;
  GEOMOBJ* o = selectedGeomObj();
  if (o == nullptr) return 0;
  const std::vector<std::int16_t> selected = validSelectedVertices();
  if (selected.empty()) return 0;
  double sx = 0, sy = 0, sz = 0;
  for (std::int16_t k : selected) {
    const float* p = o->vertexBuffer[static_cast<std::size_t>(k)].aElements;
    sx += p[0];
    sy += p[1];
    sz += p[2];
  }
  const double n = static_cast<double>(selected.size());
  const point_4 merged{static_cast<float>(sx / n), static_cast<float>(sy / n),
                       static_cast<float>(sz / n), 1.0f};
  // The merged vertex is appended first and its index is added. If the append fails (-1), the
  // function returns before any face or vertex is touched.
  const std::int32_t added = appendGeomObjVertex(sel, merged);
  if (added == -1) return 0;
  const auto map = survivorIndex(o->numVertex, selected);
  std::vector<std::int16_t> doomed;
  for (int f = 0; f < o->numFaces; ++f) {
    GEOMFACE& face = o->faceBuffer[static_cast<std::size_t>(f)];
    const int cn = std::clamp(face.numVert, 0, 4);
    int selectedCorners = 0;
    for (int k = 0; k < cn; ++k) {
      const std::int32_t l = face.links[k];
      // Corners on selected vertices are sent to the merged vertex, so a face with only some
      // corners selected keeps the merged index in each of them.
      if (l >= 0 && l < added && map[static_cast<std::size_t>(l)] == -1) {
        face.links[k] = added;
        ++selectedCorners;
      }
    }
    // The merged vertex is not selected, so it moves down by the number of selected vertices: with
    // 10 vertices, the merged one at 10 and 3 selected, it ends at 7.
    for (int k = 0; k < cn; ++k) face.links[k] = renumber(face.links[k], map, selected);
    // A face whose every corner was selected would collapse onto the one merged point, so it is
    // removed.
    if (cn > 0 && selectedCorners == cn) doomed.push_back(static_cast<std::int16_t>(f));
  }
  removeVertices(selected);
  deleteFacesFromList(doomed.data(), static_cast<int>(doomed.size()));
  if (!doomed.empty())
    infoBarMessage(300.0f, "$r7$g2$b2NOTE: %i Faces removed!", static_cast<int>(doomed.size()));
  s.gNumSelectedVertex = 0;
  noteGeomChanged();
  // Returns the number of faces removed; 0 also covers the early returns.
  return static_cast<int>(doomed.size());
}

// --- list operations -------------------------------------------------------------------

namespace {
template <typename T>
void compact(ModelArray<T>& buffer, std::int16_t capacity, std::int16_t& count,
             const std::int16_t* list, int listCount) {
  // Indices that are negative or at least count are ignored, and duplicates just set the same flag
  // again.
  std::vector<std::uint8_t> drop(static_cast<std::size_t>(count), 0);
  for (int k = 0; k < listCount; ++k)
    if (list[k] >= 0 && list[k] < count) drop[static_cast<std::size_t>(list[k])] = 1;
  // Survivors are copied in order into a new array of the same capacity: count 5 with {1,3}
  // dropped keeps elements 0,2,4 at 0,1,2, and count becomes 3.
  ModelArray<T> fresh = allocModelArray<T>(static_cast<std::size_t>(capacity));
  if (!fresh) return; // out of memory: nothing is removed
  int out = 0;
  for (int k = 0; k < count; ++k)
    if (!drop[static_cast<std::size_t>(k)])
      fresh[static_cast<std::size_t>(out++)] = buffer[static_cast<std::size_t>(k)];
  buffer = std::move(fresh);
  count = static_cast<std::int16_t>(out);
}
} // namespace

void deleteFacesFromList(const std::int16_t* list, int count) {
  GEOMOBJ* o = selectedGeomObj();
  if (o == nullptr) return;
  // Only the selected object's faces are compacted. The face selection is cleared because the
  // remaining faces have shifted.
  compact(o->faceBuffer, o->facesAllocated, o->numFaces, list, count);
  S().gNumSelectedFaces = 0;
  checkVertexFaceListsSizeGeomObj(S().gSelectedObject);
}

void deleteVertexFromList(const std::int16_t* list, int count) {
  GEOMOBJ* o = selectedGeomObj();
  if (o == nullptr) return;
  // The vertex selection is not cleared here; the callers reset gNumSelectedVertex themselves.
  compact(o->vertexBuffer, o->vertexAllocated, o->numVertex, list, count);
  noteGeomChanged();
  checkVertexFaceListsSizeGeomObj(S().gSelectedObject);
}

std::int32_t adjustLink(std::int32_t index) {
  // Counts the selected vertices below index, whether or not index itself is selected: with {1,3}
  // selected, 4 becomes 2.
  std::int32_t below = 0;
  for (std::int16_t k : validSelectedVertices()) below += k < index ? 1 : 0;
  return index - below;
}

} // namespace facetor
