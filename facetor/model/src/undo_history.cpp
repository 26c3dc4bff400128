// undo_history.cpp: snapshots and the undo history (undo_history.h).
#include "facetor_model/undo_history.h"

#include <algorithm>
#include <cstring>

#include "facetor_model/geom_state.h"
#include "facetor_model/geom_table.h"

namespace facetor {

// This estimate feeds the memory limit. It counts the fixed sizes plus the stored elements of each
// vector, not their capacity; an empty snapshot counts only sizeof(GeomSnapshot).
std::size_t GeomSnapshot::bytes() const {
  std::size_t n = sizeof(GeomSnapshot) + freeNext.size() * sizeof(std::int16_t) +
                  (selectedVertices.size() + selectedFaces.size()) * sizeof(std::int16_t);
  for (const Object& o : objects)
    n += sizeof(Object) + o.vertices.size() * sizeof(point_4) + o.faces.size() * sizeof(GEOMFACE);
  return n;
}

GeomSnapshot captureGeomState() {
  const GeomToolState& s = geomTool();
  GeomSnapshot snap;
  // Every slot gets an entry here. Free slots keep their free-list link, while used slots leave -1
  // and are copied whole into objects.
  snap.freeNext.assign(s.geomObj.size(), -1);
  for (std::size_t i = 0; i < s.geomObj.size(); ++i) {
    const GEOMOBJ& o = s.geomObj[i];
    if (!s.slotInUse[i]) {
      snap.freeNext[i] = o.next;
      continue;
    }
    GeomSnapshot::Object copy;
    copy.slot = static_cast<std::int16_t>(i);
    copy.header.next = o.next;
    copy.header.prev = o.prev;
    std::memcpy(copy.header.name, o.name, sizeof o.name);
    copy.header.red = o.red, copy.header.green = o.green, copy.header.blue = o.blue;
    copy.header.x = o.x, copy.header.y = o.y, copy.header.z = o.z;
    copy.header.matrix = o.matrix;
    copy.header.numVertex = o.numVertex, copy.header.vertexAllocated = o.vertexAllocated;
    copy.header.numFaces = o.numFaces, copy.header.facesAllocated = o.facesAllocated;
    copy.header.flags = o.flags, copy.header.res1 = o.res1;
    copy.header.res2 = o.res2, copy.header.res3 = o.res3;
    std::memcpy(copy.header.resfloats, o.resfloats, sizeof o.resfloats);
    // Only the numVertex and numFaces live elements are copied. The allocated counts stay in the
    // header so restore can rebuild the same capacity.
    if (o.numVertex > 0)
      copy.vertices.assign(o.vertexBuffer.get(), o.vertexBuffer.get() + o.numVertex);
    if (o.numFaces > 0) copy.faces.assign(o.faceBuffer.get(), o.faceBuffer.get() + o.numFaces);
    snap.objects.push_back(std::move(copy));
  }
  snap.nextGeomObjFree = s.nextGeomObjFree;
  snap.lastGeomObjUsed = s.lastGeomObjUsed;
  snap.gSelectedObject = s.gSelectedObject;
  snap.gSelectionLevel = s.gSelectionLevel;
  snap.gModelDrawType = s.gModelDrawType;
  // Selection lists are copied only up to their current counts.
  snap.selectedVertices.assign(s.gSelectedVertexList.begin(),
                               s.gSelectedVertexList.begin() + s.gNumSelectedVertex);
  snap.selectedFaces.assign(s.gSelectedFacesList.begin(),
                            s.gSelectedFacesList.begin() + s.gNumSelectedFaces);
  snap.gDravikObject = s.gDravikObject;
  snap.gfOneMetre = s.gfOneMetre;
  snap.changeCount = s.changeCount;
  return snap;
}

bool restoreGeomState(const GeomSnapshot& snap) {
  GeomToolState& s = geomTool();
  // A snapshot from a table of another size cannot map onto these slots, so it is refused before
  // anything changes.
  if (snap.freeNext.size() != s.geomObj.size()) return false;
  // Allocate every array first: a failure leaves the model as it was.
  struct Arrays {
    ModelArray<point_4> v;
    ModelArray<GEOMFACE> f;
  };
  std::vector<Arrays> arrays(snap.objects.size());
  for (std::size_t k = 0; k < snap.objects.size(); ++k) {
    const GeomSnapshot::Object& o = snap.objects[k];
    // Each buffer gets the captured capacity, at least one element. The copy below relies on
    // vertexAllocated and facesAllocated being no smaller than the stored counts, as they were
    // when captured.
    arrays[k].v = allocModelArray<point_4>(
        static_cast<std::size_t>(std::max<int>(1, o.header.vertexAllocated)));
    arrays[k].f = allocModelArray<GEOMFACE>(
        static_cast<std::size_t>(std::max<int>(1, o.header.facesAllocated)));
    if (!arrays[k].v || !arrays[k].f) return false;
    std::copy(o.vertices.begin(), o.vertices.end(), arrays[k].v.get());
    std::copy(o.faces.begin(), o.faces.end(), arrays[k].f.get());
  }
  // From here on nothing can fail. Every slot is first emptied and linked as free, then each
  // captured object overwrites its own slot.
  for (std::size_t i = 0; i < s.geomObj.size(); ++i) {
    GEOMOBJ& o = s.geomObj[i];
    o.vertexBuffer.reset();
    o.faceBuffer.reset();
    o = GEOMOBJ{};
    o.next = snap.freeNext[i];
    s.slotInUse[i] = 0;
  }
  for (std::size_t k = 0; k < snap.objects.size(); ++k) {
    const GeomSnapshot::Object& from = snap.objects[k];
    GEOMOBJ& o = s.geomObj[static_cast<std::size_t>(from.slot)];
    o.next = from.header.next;
    o.prev = from.header.prev;
    std::memcpy(o.name, from.header.name, sizeof o.name);
    o.red = from.header.red, o.green = from.header.green, o.blue = from.header.blue;
    o.x = from.header.x, o.y = from.header.y, o.z = from.header.z;
    o.matrix = from.header.matrix;
    o.numVertex = from.header.numVertex, o.vertexAllocated = from.header.vertexAllocated;
    o.numFaces = from.header.numFaces, o.facesAllocated = from.header.facesAllocated;
    o.flags = from.header.flags, o.res1 = from.header.res1;
    o.res2 = from.header.res2, o.res3 = from.header.res3;
    std::memcpy(o.resfloats, from.header.resfloats, sizeof o.resfloats);
    o.vertexBuffer = std::move(arrays[k].v);
    o.faceBuffer = std::move(arrays[k].f);
    s.slotInUse[static_cast<std::size_t>(from.slot)] = 1;
  }
  s.geomObjInUse = static_cast<std::int32_t>(snap.objects.size());
  s.nextGeomObjFree = snap.nextGeomObjFree;
  s.lastGeomObjUsed = snap.lastGeomObjUsed;
  s.gSelectedObject = snap.gSelectedObject;
  s.gSelectionLevel = snap.gSelectionLevel;
  s.gModelDrawType = snap.gModelDrawType;
  // The selection counts are clamped to the list sizes, so copy_n stays within the lists.
  s.gNumSelectedVertex = static_cast<std::int16_t>(
      std::min(snap.selectedVertices.size(), s.gSelectedVertexList.size()));
  std::copy_n(snap.selectedVertices.begin(), s.gNumSelectedVertex, s.gSelectedVertexList.begin());
  s.gNumSelectedFaces =
      static_cast<std::int16_t>(std::min(snap.selectedFaces.size(), s.gSelectedFacesList.size()));
  std::copy_n(snap.selectedFaces.begin(), s.gNumSelectedFaces, s.gSelectedFacesList.begin());
  s.gNumCollectedVertex = s.gNumCollectedFaces = 0;
  s.gDravikObject = snap.gDravikObject;
  s.gfOneMetre = snap.gfOneMetre;
  s.createDialogObject = -1;
  // The change count is not taken from the snapshot. noteGeomChanged raises the current count, so
  // the restored state reads as a new change, and undo and redo recapture the present afterwards.
  noteGeomChanged();
  return true;
}

// --- history ------------------------------------------------------------------------------

void UndoHistory::reset() {
  // m_bytes counts the steps on both stacks but never m_present.
  m_undo.clear();
  m_redo.clear();
  m_bytes = 0;
  m_present = captureGeomState();
  m_havePresent = true;
}

bool UndoHistory::pending() const {
  // True before the first reset, or whenever an edit has raised the change count since the present
  // was captured.
  return !m_havePresent || geomTool().changeCount != m_present.changeCount;
}

void UndoHistory::settle(const std::string& label, bool busy) {
  // The first settle only records a baseline and adds no step.
  if (!m_havePresent) {
    reset();
    return;
  }
  // While busy, changes pile up against the old present and are recorded as one step at the next
  // settle that is not busy.
  if (busy || geomTool().changeCount == m_present.changeCount) return;
  // The previous present becomes the undo step under this label. Any new edit drops the whole redo
  // stack along with its bytes.
  Step step{std::move(m_present), label};
  m_bytes += step.state.bytes();
  m_undo.push_back(std::move(step));
  for (const Step& r : m_redo) m_bytes -= r.state.bytes();
  m_redo.clear();
  m_present = captureGeomState();
  trim();
}

void UndoHistory::trim() {
  // Keep at least the newest kMinSteps... unless they alone pass the memory limit: the
  // limit wins, whichever comes first.
  while (!m_undo.empty() && (m_undo.size() > kMinSteps || m_bytes > kMaxBytes)) {
    // settle calls this right after emptying the redo stack, so at that point m_bytes counts undo
    // steps only.
    m_bytes -= m_undo.front().state.bytes();
    m_undo.pop_front();
  }
}

std::string UndoHistory::undo() {
  if (m_undo.empty()) return {};
  // The step is taken off before the restore and put back with its bytes if the restore fails,
  // which leaves history and model unchanged. An empty label comes back both then and when there
  // is nothing to undo.
  Step step = std::move(m_undo.back());
  m_undo.pop_back();
  m_bytes -= step.state.bytes();
  if (!restoreGeomState(step.state)) {
    m_bytes += step.state.bytes();
    m_undo.push_back(std::move(step));
    return {};
  }
  const std::string label = step.label;
  // The present from before the undo becomes the redo step under the same label, so redo can
  // report it.
  Step redoStep{std::move(m_present), label};
  m_bytes += redoStep.state.bytes();
  m_redo.push_back(std::move(redoStep));
  // The present is recaptured instead of reused, so m_present carries the change count that
  // restoreGeomState just raised and pending() reads false.
  m_present = captureGeomState();
  return label;
}

std::string UndoHistory::redo() {
  if (m_redo.empty()) return {};
  // This mirrors undo: a failed restore puts the step back, and a success moves the present onto
  // the undo stack under the same label.
  Step step = std::move(m_redo.back());
  m_redo.pop_back();
  m_bytes -= step.state.bytes();
  if (!restoreGeomState(step.state)) {
    m_bytes += step.state.bytes();
    m_redo.push_back(std::move(step));
    return {};
  }
  const std::string label = step.label;
  Step undoStep{std::move(m_present), label};
  m_bytes += undoStep.state.bytes();
  m_undo.push_back(std::move(undoStep));
  m_present = captureGeomState();
  return label;
}

} // namespace facetor
