// dialogs.cpp: the opening and on-Confirm work of the editing dialogs.
#include "facetor_model/dialogs.h"

#include <algorithm>
#include <cstring>

#include "facetor_model/edit_commands.h"
#include "facetor_model/geo_file.h"
#include "facetor_model/geom_state.h"
#include "facetor_model/geom_table.h"

namespace facetor {

namespace {
GeomToolState& S() {
  return geomTool();
}

// The stored name is a fixed buffer of kObjectNameSize characters that need not end in a
// terminator, so strnlen caps the read: a name filling the whole buffer comes back as exactly
// kObjectNameSize characters.
std::string nameOf(const GEOMOBJ& o) {
  return std::string(o.name, strnlen(o.name, kObjectNameSize));
}

// The oldest object in use named `name` that passes `accept`, or -1.
template <typename Accept>
std::int16_t oldestNamed(const std::string& name, Accept accept) {
  std::int16_t found = -1;
  // There is no early break, so each later match replaces the earlier one: if the walk meets
  // objects 7 and then 3, both named "box", the result is 3; with no match, or no objects at all,
  // it stays -1.
  for (std::int16_t i : geomObjWalk()) {
    const GEOMOBJ& o = S().geomObj[static_cast<std::size_t>(i)];
    if (accept(i, o) && nameOf(o) == name) found = i; // the walk runs newest to oldest
  }
  return found;
}

// Leaves out the selected object, so it can never merge into itself, along with hidden and
// protected objects. The same test builds the merge list and resolves the chosen name, so a listed
// name always resolves to an object from that list.
bool mergeCandidate(std::int16_t i, const GEOMOBJ& o) {
  return i != S().gSelectedObject && !o.hidden() && !o.isProtected();
}
// Only hidden objects are left out; protected objects and the current selection can still be
// chosen.
bool selectCandidate(std::int16_t, const GEOMOBJ& o) {
  return !o.hidden();
}
} // namespace

// The current name fills the field; nullopt means no object is selected and there is nothing to
// rename.
std::optional<std::string> openNameDialog() {
  const GEOMOBJ* o = selectedGeomObj();
  if (o == nullptr) return std::nullopt;
  return nameOf(*o);
}

void confirmNameDialog(const std::string& name) {
  GEOMOBJ* o = selectedGeomObj();
  // The selection is looked up again at confirm time; with no selection, or a protected object,
  // the name silently stays as it was.
  if (o == nullptr || o->isProtected()) return;
  setGeomObjName(*o, name);
}

std::optional<CreateObjectDialog> openCreateObjectDialog() {
  GeomToolState& s = S();
  // The object is created before the user confirms. Its slot is kept in createDialogObject so that
  // confirmCreateObject can fill it in or cancelCreateObject can delete it.
  const std::int16_t i = createDefaultGeomObj();
  // The slot is stored even when it is -1, so no earlier index is left behind for confirm or
  // cancel to act on.
  s.createDialogObject = i;
  if (i == -1) return std::nullopt;
  CreateObjectDialog d;
  d.fields.name = nameOf(s.geomObj[static_cast<std::size_t>(i)]);
  // Position and sizes start at the values last confirmed, in metres.
  d.fields.x = s.lastCrdX;
  d.fields.y = s.lastCrdY;
  d.fields.z = s.lastCrdZ;
  d.fields.width = s.gLastWidth;
  d.fields.height = s.gLastHeight;
  d.fields.length = s.gLastLength;
  d.fields.useDefaultObject = s.gbUsedDefaultObjLastTime;
  d.libraryEnabled = s.haveDefaultObjects;
  if (d.libraryEnabled) {
    for (const DefaultModelRecord& r : defaultLibraryRecords()) d.libraryNames.push_back(r.name);
    const auto n = static_cast<std::int32_t>(d.libraryNames.size());
    // A remembered library index outside the current list becomes -1, meaning no entry is chosen;
    // for example, 5 with only 3 records.
    d.fields.defaultSelected =
        s.gLastDefaultSelected >= 0 && s.gLastDefaultSelected < n ? s.gLastDefaultSelected : -1;
  }
  return d;
}

namespace {
// Replaces object i's geometry by library record `index`, x/y/z scaled by the last
// width/height/length in metres. False (object unchanged) when the record is missing or too big.
bool applyLibraryRecord(std::int16_t i, std::int32_t index) {
  std::vector<point_4> verts;
  std::vector<GEOMFACE> faces;
  if (!readDefaultLibraryRecord(index, verts, faces)) return false;
  GeomToolState& s = S();
  GEOMOBJ& o = s.geomObj[static_cast<std::size_t>(i)];
  const int nv = static_cast<int>(verts.size()), nf = static_cast<int>(faces.size());
  // The object grows only by the shortfall: one holding 8 vertices asks for 12 more to take a
  // 20-vertex record, and a smaller record asks for 0.
  if (!makeRoomGeomObj(i, std::max(0, nv - o.numVertex), std::max(0, nf - o.numFaces))) {
    reportGeomObjFull(nv > o.vertexAllocated);
    return false;
  }
  // Library shapes are one metre on every side at kLibraryUnitsPerMetre world units;
  // the sizes are metres, so a shape comes out as large as a plain box of the same
  // sizes whatever the current unit of length.
  const float unit = s.gfOneMetre / kLibraryUnitsPerMetre;
  // Trace: a vertex x of kLibraryUnitsPerMetre (one metre) with width 2 becomes 2 ×
  // kLibraryUnitsPerMetre × gfOneMetre / kLibraryUnitsPerMetre, which is 2 × gfOneMetre.
  for (int k = 0; k < nv; ++k) {
    point_4 v = verts[static_cast<std::size_t>(k)];
    v.aElements[0] *= s.gLastWidth * unit;
    v.aElements[1] *= s.gLastHeight * unit;
    v.aElements[2] *= s.gLastLength * unit;
    o.vertexBuffer[static_cast<std::size_t>(k)] = v;
  }
  // The record's face links index its own vertices, which now sit at 0..nv-1; setting the counts
  // below cuts off any old vertices and faces past them.
  std::copy(faces.begin(), faces.end(), o.faceBuffer.get());
  o.numVertex = static_cast<std::int16_t>(nv);
  o.numFaces = static_cast<std::int16_t>(nf);
  checkVertexFaceListsSizeGeomObj(i);
  return true;
}
} // namespace

void confirmCreateObject(const CreateObjectFields& f) {
  GeomToolState& s = S();
  const std::int16_t i = s.createDialogObject;
  // The slot is cleared before anything else, so once a dialog has been confirmed a later cancel
  // cannot delete its object.
  s.createDialogObject = -1;
  // This returns when the slot is -1 or the object is no longer in use.
  if (!geomObjInUse(i)) return;
  GEOMOBJ& o = s.geomObj[static_cast<std::size_t>(i)];
  setGeomObjName(o, f.name);
  s.lastCrdX = f.x;
  s.lastCrdY = f.y;
  s.lastCrdZ = f.z;
  s.gLastWidth = f.width;
  s.gLastHeight = f.height;
  s.gLastLength = f.length;
  noteGeomChanged();
  // Dialog coordinates are metres; the world position is metres × gfOneMetre.
  o.x = f.x * s.gfOneMetre;
  o.y = f.y * s.gfOneMetre;
  o.z = f.z * s.gfOneMetre;
  // The library path needs the box ticked, an entry chosen and the record applied. If any of these
  // fails, the object keeps its default box and the flag below records that no library shape was
  // used. The library path returns without changing the selection.
  if (f.useDefaultObject && f.defaultSelected >= 0 && applyLibraryRecord(i, f.defaultSelected)) {
    s.gbUsedDefaultObjLastTime = true;
    s.gLastDefaultSelected = f.defaultSelected;
    return;
  }
  s.gSelectedObject = i;
  reApplyVertex();
  s.gbUsedDefaultObjLastTime = false;
}

void cancelCreateObject() {
  GeomToolState& s = S();
  // Deletes the object that openCreateObjectDialog made when the dialog opened.
  deleteGeomObj(s.createDialogObject);
  s.createDialogObject = -1;
}

std::optional<TransformDialog> openTransformDialog() {
  GeomToolState& s = S();
  const GEOMOBJ* o = selectedGeomObj();
  if (o == nullptr) return std::nullopt;
  TransformDialog d{};
  const float m = s.gfOneMetre;
  // At object level the pivot shown is the object's position; at other levels it is the mean of
  // the selected vertices. Both are divided by gfOneMetre to give metres.
  if (s.gSelectionLevel == kLevelObject) {
    d.pivotX = o->x / m;
    d.pivotY = o->y / m;
    d.pivotZ = o->z / m;
  } else {
    const point_4 a = getVertexAverageSelected();
    d.pivotX = a.aElements[0] / m;
    d.pivotY = a.aElements[1] / m;
    d.pivotZ = a.aElements[2] / m;
  }
  d.x = s.lastTransX;
  d.y = s.lastTransY;
  d.z = s.lastTransZ;
  return d;
}

void confirmTransform(float dx, float dy, float dz) {
  GeomToolState& s = S();
  GEOMOBJ* o = selectedGeomObj();
  if (o == nullptr) return;
  // The deltas are stored before they are applied, so the next dialog opens with them.
  s.lastTransX = dx;
  s.lastTransY = dy;
  s.lastTransZ = dz;
  const float m = s.gfOneMetre;
  noteGeomChanged();
  // Both branches move by the same world distance: object level moves the object's position, other
  // levels move only the selected vertices.
  if (s.gSelectionLevel == kLevelObject) {
    o->x += dx * m;
    o->y += dy * m;
    o->z += dz * m;
  } else {
    doTransformObjectVertex(dx * m, dy * m, dz * m);
  }
}

std::optional<std::array<float, 3>> openRotationDialog() {
  if (selectedGeomObj() == nullptr) return std::nullopt;
  return std::array<float, 3>{S().lastRotX, S().lastRotY, S().lastRotZ};
}

void confirmRotation(float ax, float ay, float az) {
  GeomToolState& s = S();
  if (selectedGeomObj() == nullptr) return;
  // The angles are remembered even when all are zero. The three rotations below run in x, y, z
  // order, each one on the result of the last.
  s.lastRotX = ax;
  s.lastRotY = ay;
  s.lastRotZ = az;
  // A zero angle is the identity; skipping it keeps the vertices bit for bit.
  if (const int a = degreesToAngle1024(ax))
    applyRotationToGeomObjVertex(s.gSelectedObject, xRotationMatrix(a));
  if (const int a = degreesToAngle1024(ay))
    applyRotationToGeomObjVertex(s.gSelectedObject, yRotationMatrix(a));
  if (const int a = degreesToAngle1024(az))
    applyRotationToGeomObjVertex(s.gSelectedObject, zRotationMatrix(a));
}

std::optional<std::array<float, 4>> openScaleDialog() {
  if (selectedGeomObj() == nullptr) return std::nullopt;
  // Scale always opens at 100%; unlike the other dialogs it does not reopen with the last values.
  return std::array<float, 4>{100.0f, 100.0f, 100.0f, 100.0f};
}

void confirmScale(float xPercent, float yPercent, float zPercent, float overallPercent) {
  if (selectedGeomObj() == nullptr) return;
  scaleVertex(xPercent, yPercent, zPercent, overallPercent);
  checkDravikSize();
}

std::optional<std::array<float, 3>> openCoordDialog() {
  if (selectedGeomObj() == nullptr) return std::nullopt;
  return std::array<float, 3>{S().lastCrdX, S().lastCrdY, S().lastCrdZ};
}

void confirmCoord(float x, float y, float z) {
  GeomToolState& s = S();
  if (selectedGeomObj() == nullptr) return;
  // These are the same fields that prefill the create-object position, so a point entered here
  // also appears in the next create dialog.
  s.lastCrdX = x;
  s.lastCrdY = y;
  s.lastCrdZ = z;
  finishCreateVertex(x, y, z);
}

void confirmMergeVertex() {
  // The count of removed faces that doMergeObjectVertex returns is not used.
  doMergeObjectVertex();
}

std::vector<std::string> openMergeObjectDialog() {
  std::vector<std::string> names;
  // Names come in walk order, newest to oldest, with duplicates listed as often as they occur;
  // confirmMergeObject resolves a duplicate name to the oldest.
  for (std::int16_t i : geomObjWalk()) {
    const GEOMOBJ& o = S().geomObj[static_cast<std::size_t>(i)];
    if (mergeCandidate(i, o)) names.push_back(nameOf(o));
  }
  return names;
}

void confirmMergeObject(const std::string& chosen) {
  if (selectedGeomObj() == nullptr) return;
  const std::int16_t other = oldestNamed(chosen, mergeCandidate);
  if (other != -1) doMergeObject(other);
}

std::vector<std::string> openSelectObjectDialog() {
  std::vector<std::string> names;
  for (std::int16_t i : geomObjWalk()) {
    const GEOMOBJ& o = S().geomObj[static_cast<std::size_t>(i)];
    if (selectCandidate(i, o)) names.push_back(nameOf(o));
  }
  return names;
}

void confirmSelectObject(const std::string& chosen) {
  const std::int16_t i = oldestNamed(chosen, selectCandidate);
  // A name that matches no selectable object leaves the selection as it was.
  if (i != -1) S().gSelectedObject = i;
}

void confirmDeleteObject() {
  GeomToolState& s = S();
  if (selectedGeomObj() == nullptr) return;
  deleteGeomObj(s.gSelectedObject);
  clearSelectionLists();
}

std::optional<ObjectInfo> openObjectInfoDialog() {
  const GEOMOBJ* o = selectedGeomObj();
  if (o == nullptr) return std::nullopt;
  return ObjectInfo{nameOf(*o), o->numVertex, o->numFaces};
}

std::optional<SnapSettings> openSnapDialog() {
  if (selectedGeomObj() == nullptr) return std::nullopt;
  const GeomToolState& s = S();
  return SnapSettings{s.gDoVertexSnap, s.gDoVertexSnapToObjVertex, s.gSnapToVertexRange};
}

void confirmSnapDialog(const SnapSettings& settings) {
  GeomToolState& s = S();
  s.gSnapToVertexRange = settings.range;
  s.gDoVertexSnap = settings.active;
  // Snapping to object vertices is kept only while snapping is active, so turning snapping off
  // clears it too.
  s.gDoVertexSnapToObjVertex = settings.active && settings.toObjectVertex;
}

void confirmSubdivide(bool faceCentre) {
  // Face-centre mode fans each face into triangles around its centre; edge mode splits it into
  // quads using edge midpoints.
  if (faceCentre)
    subDivideSelectedFacesFaceCenter();
  else
    subDivideSelectedFacesEdge();
}

} // namespace facetor
