// geom_table.cpp: object table, array growth, default box, Dravik figure, selection lists.
//
// Sections: table | arrays | objects | transforms | selection lists.
#include "facetor_model/geom_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace facetor {

namespace {
// Shorthand for the shared tool state used throughout this file.
GeomToolState& S() {
  return geomTool();
}
} // namespace

// --- table ---------------------------------------------------------------------------

void initGeomObjList() {
  // Marks every slot free, chains them 0, 1, ... through next to -1, and empties the used list.
  // resetTool calls it only after releaseAllGeomObj has dropped every object.
  GeomToolState& s = S();
  s.geomObjInUse = 0;
  s.lastGeomObjUsed = -1;
  s.nextGeomObjFree = 0;
  for (int i = 0; i < kGeomObjCapacity; ++i) {
    GEOMOBJ& o = s.geomObj[static_cast<std::size_t>(i)];
    o.next = static_cast<std::int16_t>(i + 1 < kGeomObjCapacity ? i + 1 : -1);
    o.prev = -1;
    o.flags = 0;
    o.vertexBuffer.reset();
    o.faceBuffer.reset();
    o.numVertex = o.vertexAllocated = o.numFaces = o.facesAllocated = 0;
    s.slotInUse[static_cast<std::size_t>(i)] = 0;
  }
}

// The bounds check makes -1 and out-of-range indexes read as unused, so the stored indexes can be
// passed straight in.
bool geomObjInUse(std::int16_t i) {
  if (i < 0 || i >= kGeomObjCapacity) return false;
  return S().slotInUse[static_cast<std::size_t>(i)] != 0;
}

// Pops the head of the free list and appends it at the tail of the doubly linked used list.
// Returns -1 when no slot is free.
std::int16_t findAvailableGeomObj() {
  GeomToolState& s = S();
  const std::int16_t i = s.nextGeomObjFree;
  if (i == -1) return -1;
  GEOMOBJ& o = s.geomObj[static_cast<std::size_t>(i)];
  o.prev = s.lastGeomObjUsed;
  if (s.lastGeomObjUsed != -1) s.geomObj[static_cast<std::size_t>(s.lastGeomObjUsed)].next = i;
  s.nextGeomObjFree = o.next;
  o.next = -1;
  // The arrays are left as killActiveGeomObj or initGeomObjList released them, so callers must
  // allocate them before storing anything.
  o.red = o.green = o.blue = 255;
  o.flags = 0;
  s.geomObjInUse += 1;
  s.lastGeomObjUsed = i;
  noteGeomChanged();
  s.slotInUse[static_cast<std::size_t>(i)] = 1;
  char name[16];
  // Example: slot 7 is named OBJECT0007. The name field is zero-filled before the copy.
  std::snprintf(name, sizeof name, "OBJECT%04d", static_cast<int>(i));
  std::memset(o.name, 0, sizeof o.name);
  std::memcpy(o.name, name, std::strlen(name));
  return i;
}

// Clears every shared index that names this slot, unlinks it from the used list, pushes it onto
// the free list and releases its arrays.
void killActiveGeomObj(std::int16_t i) {
  if (i < 0 || i >= kGeomObjCapacity) return;
  GeomToolState& s = S();
  if (!geomObjInUse(i)) return; // releasing a free slot would corrupt the free list
  GEOMOBJ& o = s.geomObj[static_cast<std::size_t>(i)];
  if (i == s.gSelectedObject) s.gSelectedObject = -1;
  if (i == s.gDravikObject) s.gDravikObject = -1;
  if (i == s.createDialogObject) s.createDialogObject = -1;
  // The tail must move back before unlinking; otherwise lastGeomObjUsed would name a free slot.
  if (i == s.lastGeomObjUsed) s.lastGeomObjUsed = o.prev;
  if (o.prev != -1) s.geomObj[static_cast<std::size_t>(o.prev)].next = o.next;
  if (o.next != -1) s.geomObj[static_cast<std::size_t>(o.next)].prev = o.prev;
  o.prev = -1;
  // Freed slots go to the front of the free list, so the most recently freed slot is the next one
  // handed out.
  o.next = s.nextGeomObjFree;
  s.nextGeomObjFree = i;
  s.geomObjInUse -= 1;
  s.slotInUse[static_cast<std::size_t>(i)] = 0;
  noteGeomChanged();
  o.vertexBuffer.reset();
  o.faceBuffer.reset();
  o.numVertex = o.vertexAllocated = o.numFaces = o.facesAllocated = 0;
}

// -1 is ignored here; other invalid or free indexes are rejected inside killActiveGeomObj.
void deleteGeomObj(std::int16_t i) {
  if (i != -1) killActiveGeomObj(i);
}

// Each kill moves lastGeomObjUsed back to the previous object, so the loop ends when the used list
// is empty.
void releaseAllGeomObj() {
  GeomToolState& s = S();
  while (s.lastGeomObjUsed != -1) killActiveGeomObj(s.lastGeomObjUsed);
}

// Returns a copy of the indexes, newest first, so callers can walk the list while killing objects.
std::vector<std::int16_t> geomObjWalk() {
  std::vector<std::int16_t> out;
  out.reserve(static_cast<std::size_t>(S().geomObjInUse));
  for (std::int16_t i = S().lastGeomObjUsed; i != -1;
       i = S().geomObj[static_cast<std::size_t>(i)].prev)
    out.push_back(i);
  return out;
}

GEOMOBJ* selectedGeomObj() {
  const std::int16_t i = S().gSelectedObject;
  if (!geomObjInUse(i)) return nullptr;
  return &S().geomObj[static_cast<std::size_t>(i)];
}

// The name is cut to kObjectNameSize - 1 bytes, leaving at least one NUL. An empty name leaves the
// field all zeros.
void setGeomObjName(GEOMOBJ& o, std::string_view name) {
  const std::size_t n = std::min(name.size(), static_cast<std::size_t>(kObjectNameSize - 1));
  std::memset(o.name, 0, sizeof o.name);
  if (n > 0) std::memcpy(o.name, name.data(), n);
  noteGeomChanged();
}

// --- arrays --------------------------------------------------------------------------

namespace {

// Copies the first count entries into a new array. If allocation fails, the buffer and capacity
// are left unchanged.
template <typename T>
bool reallocate(ModelArray<T>& buffer, std::int16_t& capacity, int count, int newCapacity) {
  ModelArray<T> fresh = allocModelArray<T>(static_cast<std::size_t>(newCapacity));
  if (!fresh) return false;
  if (count > 0) std::copy_n(buffer.get(), count, fresh.get());
  buffer = std::move(fresh);
  capacity = static_cast<std::int16_t>(newCapacity);
  noteGeomChanged();
  return true;
}

// One step of the growth rule for one array.
template <typename T>
void resizeStep(ModelArray<T>& buffer, std::int16_t& capacity, int count, int initial) {
  const int cap = capacity;
  if (count > cap / 2) {
    // A zero capacity cannot double. Growth past kMaxGrowCapacity or a failed allocation is
    // ignored, and the old array stays.
    if (cap > 0 && cap * 2 <= kMaxGrowCapacity) reallocate(buffer, capacity, count, cap * 2);
  } else if (cap > initial && count < cap / 4) {
    reallocate(buffer, capacity, count, cap / 2);
  }
}

// Capacity the growth rule reaches for `needed` entries, or 0 when it cannot.
int grownCapacity(int capacity, int needed) {
  // Example: capacity 16 and 40 needed gives 16, 32, 64. When the capacity already suffices, it is
  // returned unchanged.
  if (needed > kMaxElementCount) return 0;
  int cap = capacity;
  while (cap < needed) {
    if (cap <= 0 || cap * 2 > kMaxGrowCapacity) return 0;
    cap *= 2;
  }
  return cap;
}

} // namespace

// Called after each append. It may grow the array ahead of need, or shrink it once the count falls
// under a quarter.
void checkVertexFaceListsSizeGeomObj(std::int16_t i) {
  if (!geomObjInUse(i)) return;
  GEOMOBJ& o = S().geomObj[static_cast<std::size_t>(i)];
  resizeStep(o.vertexBuffer, o.vertexAllocated, o.numVertex, kInitialVertexCapacity);
  resizeStep(o.faceBuffer, o.facesAllocated, o.numFaces, kInitialFaceCapacity);
}

// Makes sure the arrays can take the extra entries. Returns false, changing nothing, if either
// count would exceed the growth rule or an allocation fails.
bool makeRoomGeomObj(std::int16_t i, int extraVertices, int extraFaces) {
  if (!geomObjInUse(i)) return false;
  GEOMOBJ& o = S().geomObj[static_cast<std::size_t>(i)];
  const int vCap = grownCapacity(o.vertexAllocated, o.numVertex + extraVertices);
  const int fCap = grownCapacity(o.facesAllocated, o.numFaces + extraFaces);
  if (vCap == 0 || fCap == 0) return false;
  // Allocate both before committing either, so a failure changes nothing.
  ModelArray<point_4> verts;
  ModelArray<GEOMFACE> faces;
  // Only an array whose capacity actually changes is reallocated and copied.
  if (vCap != o.vertexAllocated) {
    verts = allocModelArray<point_4>(static_cast<std::size_t>(vCap));
    if (!verts) return false;
  }
  if (fCap != o.facesAllocated) {
    faces = allocModelArray<GEOMFACE>(static_cast<std::size_t>(fCap));
    if (!faces) return false;
  }
  if (verts) {
    std::copy_n(o.vertexBuffer.get(), o.numVertex, verts.get());
    o.vertexBuffer = std::move(verts);
    o.vertexAllocated = static_cast<std::int16_t>(vCap);
    noteGeomChanged();
  }
  if (faces) {
    std::copy_n(o.faceBuffer.get(), o.numFaces, faces.get());
    o.faceBuffer = std::move(faces);
    o.facesAllocated = static_cast<std::int16_t>(fCap);
    noteGeomChanged();
  }
  return true;
}

// Both arrays are allocated before either replaces the old ones, so a failure leaves o untouched.
// On success the counts reset to zero and the previous contents are dropped.
bool allocGeomObjArrays(GEOMOBJ& o, int vertexCapacity, int faceCapacity) {
  ModelArray<point_4> verts = allocModelArray<point_4>(static_cast<std::size_t>(vertexCapacity));
  ModelArray<GEOMFACE> faces = allocModelArray<GEOMFACE>(static_cast<std::size_t>(faceCapacity));
  if (!verts || !faces) return false;
  o.vertexBuffer = std::move(verts);
  o.faceBuffer = std::move(faces);
  o.vertexAllocated = static_cast<std::int16_t>(vertexCapacity);
  o.facesAllocated = static_cast<std::int16_t>(faceCapacity);
  o.numVertex = 0;
  o.numFaces = 0;
  return true;
}

// Posts the vertex or face overflow error on the info bar; the two append functions call it when
// makeRoomGeomObj refuses.
void reportGeomObjFull(bool vertices) {
  if (vertices)
    infoBarMessage(kDefaultHoldTime, "$r7$g2$b2ERROR: Too Many Vertices In Object!");
  else
    infoBarMessage(kDefaultHoldTime, "$r7$g2$b2ERROR: Too Many Faces In Object!");
}

// Returns the new vertex's index, or -1 if the slot is unused or there is no room.
std::int16_t appendGeomObjVertex(std::int16_t i, const point_4& v) {
  if (!geomObjInUse(i)) return -1;
  if (!makeRoomGeomObj(i, 1, 0)) {
    reportGeomObjFull(true);
    return -1;
  }
  GEOMOBJ& o = S().geomObj[static_cast<std::size_t>(i)];
  const std::int16_t index = o.numVertex;
  o.vertexBuffer[static_cast<std::size_t>(index)] = v;
  o.numVertex = static_cast<std::int16_t>(index + 1);
  noteGeomChanged();
  // Example: with capacity 16, the ninth vertex makes the count more than half full, so the array
  // doubles to 32 ahead of need.
  checkVertexFaceListsSizeGeomObj(i);
  return index;
}

// Same flow as appendGeomObjVertex, applied to the face array.
std::int16_t appendGeomObjFace(std::int16_t i, const GEOMFACE& f) {
  if (!geomObjInUse(i)) return -1;
  if (!makeRoomGeomObj(i, 0, 1)) {
    reportGeomObjFull(false);
    return -1;
  }
  GEOMOBJ& o = S().geomObj[static_cast<std::size_t>(i)];
  const std::int16_t index = o.numFaces;
  o.faceBuffer[static_cast<std::size_t>(index)] = f;
  o.numFaces = static_cast<std::int16_t>(index + 1);
  noteGeomChanged();
  checkVertexFaceListsSizeGeomObj(i);
  return index;
}

// --- objects -------------------------------------------------------------------------

void nextAutoColour(GEOMOBJ& o) {
  GeomToolState& s = S();
  o.red = s.autoRed;
  o.green = s.autoGreen;
  o.blue = s.autoBlue;
  s.autoRed = static_cast<std::int16_t>((s.autoRed + 63) & 127);
  s.autoGreen = static_cast<std::int16_t>((s.autoGreen + 31) & 127);
  s.autoBlue = static_cast<std::int16_t>((s.autoBlue + 15) & 127);
}

namespace {

// Builds a four-vertex face of type 0. The fields not set here keep GEOMFACE's defaults.
GEOMFACE quad(int a, int b, int c, int d) {
  GEOMFACE f;
  f.type = 0;
  f.numVert = 4;
  f.links[0] = a;
  f.links[1] = b;
  f.links[2] = c;
  f.links[3] = d;
  return f;
}

// The box is centred on x and z with its base at y = 0. Vertices 0 to 3 form the bottom and 4 to 7
// the top, in the same order. The vertex array must hold at least eight entries.
void writeBoxVertices(GEOMOBJ& o, float w, float h, float l) {
  const point_4 v[8] = {{-w / 2, 0, -l / 2}, {w / 2, 0, -l / 2},  {w / 2, 0, l / 2},
                        {-w / 2, 0, l / 2},  {-w / 2, h, -l / 2}, {w / 2, h, -l / 2},
                        {w / 2, h, l / 2},   {-w / 2, h, l / 2}};
  std::copy(std::begin(v), std::end(v), o.vertexBuffer.get());
}

} // namespace

// Creates a box from the last width, height and length, selects it, and gives it the next
// automatic colour. Returns -1 if no slot or memory is available.
std::int16_t createDefaultGeomObj() {
  GeomToolState& s = S();
  const std::int16_t i = findAvailableGeomObj();
  if (i == -1) return -1;
  GEOMOBJ& o = s.geomObj[static_cast<std::size_t>(i)];
  if (!allocGeomObjArrays(o, kInitialVertexCapacity, kInitialFaceCapacity)) {
    killActiveGeomObj(i);
    return -1;
  }
  s.gSelectedObject = i;
  nextAutoColour(o);
  o.x = o.y = o.z = 0.0f;
  o.matrix.init();
  writeBoxVertices(o, s.gLastWidth, s.gLastHeight, s.gLastLength);
  o.numVertex = 8;
  // The bottom face lists its corners in reverse order (3, 2, 1, 0) against the top (4, 5, 6, 7),
  // so the two wind oppositely when seen from the same side.
  const GEOMFACE faces[6] = {quad(3, 2, 1, 0), quad(4, 5, 6, 7), quad(0, 1, 5, 4),
                             quad(1, 2, 6, 5), quad(2, 3, 7, 6), quad(3, 0, 4, 7)};
  std::copy(std::begin(faces), std::end(faces), o.faceBuffer.get());
  o.numFaces = 6;
  return i;
}

// Rewrites only the first eight vertices of the selected object, scaled by gfOneMetre. Objects
// with fewer than eight vertices are left alone.
void reApplyVertex() {
  GeomToolState& s = S();
  GEOMOBJ* o = selectedGeomObj();
  if (o == nullptr || o->numVertex < 8) return;
  const float m = s.gfOneMetre;
  writeBoxVertices(*o, s.gLastWidth * m, s.gLastHeight * m, s.gLastLength * m);
  noteGeomChanged();
}

// Replaces any existing Dravik figure. Deleting it clears gDravikObject, so on any failure the
// index stays -1.
void createDravikGeomObj() {
  GeomToolState& s = S();
  if (s.gDravikObject != -1) deleteGeomObj(s.gDravikObject);
  const std::int16_t i = findAvailableGeomObj();
  if (i == -1) {
    s.gDravikObject = -1;
    return;
  }
  GEOMOBJ& o = s.geomObj[static_cast<std::size_t>(i)];
  if (!allocGeomObjArrays(o, kInitialVertexCapacity, kInitialFaceCapacity)) {
    killActiveGeomObj(i);
    return;
  }
  s.gSelectedObject = i;
  setGeomObjName(o, "dravik");
  o.x = o.y = o.z = 0.0f;
  o.matrix.init();
  o.flags = kObjFlagProtected | kObjFlagSpecial;
  o.red = 128;
  o.green = 32;
  o.blue = 32;
  const float m = s.gfOneMetre;
  // Only the heights are scaled by gfOneMetre; x and z are fixed numbers. The top square sits at 2
  // * m.
  const point_4 v[16] = {{-1.5f, 0, -0.75f},       {1.5f, 0, -0.75f},       {1.5f, 0, 0.75f},
                         {-1.5f, 0, 0.75f},        {-3, 1.5f * m, -1.5f},   {3, 1.5f * m, -1.5f},
                         {3, 1.5f * m, 1.5f},      {-3, 1.5f * m, 1.5f},    {-1, 2 * m, -1},
                         {1, 2 * m, -1},           {1, 2 * m, 1},           {-1, 2 * m, 1},
                         {-0.9f, 1.5f * m, -0.9f}, {0.9f, 1.5f * m, -0.9f}, {0.9f, 1.5f * m, 0.9f},
                         {-0.9f, 1.5f * m, 0.9f}};
  std::copy(std::begin(v), std::end(v), o.vertexBuffer.get());
  o.numVertex = 16;
  const GEOMFACE f[11] = {quad(3, 2, 1, 0),     quad(4, 5, 6, 7),   quad(0, 1, 5, 4),
                          quad(1, 2, 6, 5),     quad(2, 3, 7, 6),   quad(3, 0, 4, 7),
                          quad(8, 9, 10, 11),   quad(12, 13, 9, 8), quad(15, 12, 8, 11),
                          quad(14, 15, 11, 10), quad(13, 14, 10, 9)};
  std::copy(std::begin(f), std::end(f), o.faceBuffer.get());
  o.numFaces = 11;
  s.gDravikObject = i;
}

// Sets gfOneMetre to half the figure's height. Example: vertices spanning y from 0 to 3.6 give a
// metre of 1.8.
void checkDravikSize() {
  GeomToolState& s = S();
  if (!geomObjInUse(s.gDravikObject)) return;
  const GEOMOBJ& o = s.geomObj[static_cast<std::size_t>(s.gDravikObject)];
  if (o.numVertex <= 0) return;
  float lo = o.vertexBuffer[0].aElements[1];
  float hi = lo;
  for (int k = 1; k < o.numVertex; ++k) {
    const float y = o.vertexBuffer[static_cast<std::size_t>(k)].aElements[1];
    lo = std::min(lo, y);
    hi = std::max(hi, y);
  }
  const float metre = (hi - lo) * 0.5f;
  // A flat or damaged figure would make the unit of length zero or not a number, and
  // every size typed in metres would collapse; the unit then stays as it was.
  if (std::isfinite(metre) && metre > 0.0f) s.gfOneMetre = metre;
}

std::int16_t finishCreateVertex(float x, float y, float z) {
  // The new vertex gets w = 1 and is appended to the selected object.
  return appendGeomObjVertex(S().gSelectedObject, point_4{x, y, z, 1.0f});
}

// --- transforms ----------------------------------------------------------------------

void updateGeomObjPos(const GEOMOBJ& o, point_4* points, int count) {
  const float* m = o.matrix.aElements.data();
  for (int k = 0; k < count; ++k) {
    float* p = points[k].aElements;
    const float px = p[0], py = p[1], pz = p[2], pw = p[3];
    p[0] = m[0] * px + m[1] * py + m[2] * pz + m[3] * pw + o.x;
    p[1] = m[4] * px + m[5] * py + m[6] * pz + m[7] * pw + o.y;
    p[2] = m[8] * px + m[9] * py + m[10] * pz + m[11] * pw + o.z;
    p[3] = m[12] * px + m[13] * py + m[14] * pz + m[15] * pw;
  }
}

// Multiplies every stored vertex by m in place; the position offset is not involved.
void applyRotationToGeomObjVertex(std::int16_t i, const matrix_4x4& m) {
  if (!geomObjInUse(i)) return;
  noteGeomChanged();
  GEOMOBJ& o = S().geomObj[static_cast<std::size_t>(i)];
  for (int k = 0; k < o.numVertex; ++k) {
    point_4& v = o.vertexBuffer[static_cast<std::size_t>(k)];
    const quadruple r = m * v;
    v.aElements[0] = r.aElements[0];
    v.aElements[1] = r.aElements[1];
    v.aElements[2] = r.aElements[2];
    v.aElements[3] = r.aElements[3];
  }
}

// Sums in double to limit rounding over many vertices. An unused slot or an empty object gives the
// origin with w = 1.
point_4 getAverageVertexFromGeom(std::int16_t i) {
  if (!geomObjInUse(i)) return point_4{0, 0, 0, 1};
  const GEOMOBJ& o = S().geomObj[static_cast<std::size_t>(i)];
  if (o.numVertex <= 0) return point_4{0, 0, 0, 1};
  double sx = 0, sy = 0, sz = 0;
  for (int k = 0; k < o.numVertex; ++k) {
    const float* p = o.vertexBuffer[static_cast<std::size_t>(k)].aElements;
    sx += p[0];
    sy += p[1];
    sz += p[2];
  }
  const double n = o.numVertex;
  return point_4{static_cast<float>(sx / n), static_cast<float>(sy / n), static_cast<float>(sz / n),
                 1.0f};
}

// Goes through validSelectedVertices, so stale, negative or duplicate indexes never read past
// numVertex or count twice.
point_4 getVertexAverageSelected() {
  const std::vector<std::int16_t> sel = validSelectedVertices();
  const GEOMOBJ* o = selectedGeomObj();
  if (o == nullptr || sel.empty()) return point_4{0, 0, 0, 1};
  double sx = 0, sy = 0, sz = 0;
  for (std::int16_t k : sel) {
    const float* p = o->vertexBuffer[static_cast<std::size_t>(k)].aElements;
    sx += p[0];
    sy += p[1];
    sz += p[2];
  }
  const double n = static_cast<double>(sel.size());
  return point_4{static_cast<float>(sx / n), static_cast<float>(sy / n), static_cast<float>(sz / n),
                 1.0f};
}

// --- selection lists -------------------------------------------------------------------

bool checkVertexSelectedFromList(std::int16_t index, const std::int16_t* list, int count) {
  return std::find(list, list + count, index) != list + count;
}
bool checkFaceSelectedFromList(std::int16_t index, const std::int16_t* list, int count) {
  return std::find(list, list + count, index) != list + count;
}
bool checkVertexSelected(std::int16_t index) {
  return checkVertexSelectedFromList(index, S().gSelectedVertexList.data(), S().gNumSelectedVertex);
}
bool checkFaceSelected(std::int16_t index) {
  return checkFaceSelectedFromList(index, S().gSelectedFacesList.data(), S().gNumSelectedFaces);
}

namespace {
// Removes the first match and shifts the rest left, keeping their order. addToList never stores
// duplicates, so one removal is enough.
void removeFromList(std::int16_t* list, std::int16_t& count, std::int16_t index) {
  std::int16_t* end = list + count;
  std::int16_t* it = std::find(list, end, index);
  if (it == end) return;
  std::copy(it + 1, end, it);
  --count;
}
// A duplicate counts as success without being added; a full list returns false.
bool addToList(std::int16_t* list, std::int16_t& count, std::int16_t index) {
  if (std::find(list, list + count, index) != list + count) return true;
  if (count >= kSelectionListCapacity) return false;
  list[count++] = index;
  return true;
}
// Keeps the first occurrence of each index in [0, limit) in list order. The duplicate search makes
// it quadratic in the count.
std::vector<std::int16_t> validEntries(const std::int16_t* list, int count, int limit) {
  std::vector<std::int16_t> out;
  for (int k = 0; k < count; ++k) {
    const std::int16_t v = list[k];
    if (v >= 0 && v < limit && std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  }
  return out;
}
} // namespace

void removeSelectedVertexFromList(std::int16_t index) {
  removeFromList(S().gSelectedVertexList.data(), S().gNumSelectedVertex, index);
}
void removeSelectedFaceFromList(std::int16_t index) {
  removeFromList(S().gSelectedFacesList.data(), S().gNumSelectedFaces, index);
}
bool addSelectedVertex(std::int16_t index) {
  return addToList(S().gSelectedVertexList.data(), S().gNumSelectedVertex, index);
}
bool addSelectedFace(std::int16_t index) {
  return addToList(S().gSelectedFacesList.data(), S().gNumSelectedFaces, index);
}
// Only the counts are reset; the old entries remain beyond them and are never read.
void clearSelectionLists() {
  S().gNumSelectedVertex = 0;
  S().gNumSelectedFaces = 0;
}

// Returns empty when no object is selected.
std::vector<std::int16_t> validSelectedVertices() {
  const GEOMOBJ* o = selectedGeomObj();
  if (o == nullptr) return {};
  return validEntries(S().gSelectedVertexList.data(), S().gNumSelectedVertex, o->numVertex);
}
std::vector<std::int16_t> validSelectedFaces() {
  const GEOMOBJ* o = selectedGeomObj();
  if (o == nullptr) return {};
  return validEntries(S().gSelectedFacesList.data(), S().gNumSelectedFaces, o->numFaces);
}

} // namespace facetor
