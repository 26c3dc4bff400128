// geom_process.cpp: the per-frame object pass (picking.h).
#include <algorithm>

#include "facetor_model/geom_table.h"
#include "render/overlay.h"
#include "select/picking.h"
#include "select/select_state.h"

namespace facetor::select {

namespace {
// At object level: the object under the cursor with the smallest depth; on equal depth
// the one met later in the newest-first walk (the older) wins. -1 when none.
std::int16_t pickObjectUnderCursor() {
  const GeomToolState& m = geomTool();
  const render::MousePosition& at = render::overlay().Last;
  std::int16_t best = -1;
  int bestZ = 0;
  for (std::int16_t i = m.lastGeomObjUsed; i != -1;
       i = m.geomObj[static_cast<std::size_t>(i)].prev) {
    const GEOMOBJ& o = m.geomObj[static_cast<std::size_t>(i)];
    const SCREEN_EXTENTS& e = o.scrExt;
    if (o.hidden() || e.zOK <= 0) continue;
    if (!(e.minX < at.x && at.x < e.maxX && e.minY < at.y && at.y < e.maxY)) continue;
    if (e.sortZ > kMaxPickDepth) continue;
    if (best == -1 || e.sortZ <= bestZ) {
      best = i;
      bestZ = e.sortZ;
    }
  }
  return best;
}

void finishBuiltFace(std::int16_t obj) {
  render::OverlayGlobals& o = render::overlay();
  SelectState& s = selectState();
  GEOMFACE f;
  f.type = 0;
  f.numVert = o.buildNumVertex;
  f.flags = 0;
  for (int k = 0; k < 4; ++k)
    f.links[k] = k < o.buildNumVertex ? s.buildFace[static_cast<std::size_t>(k)] : -1;
  appendGeomObjFace(obj, f); // reports a full object itself
  o.currentBuiltVertex = 0;
  o.gCursorMode = 0;
}
} // namespace

void geomObjProcess() {
  SelectState& s = selectState();
  render::OverlayGlobals& o = render::overlay();
  GeomToolState& m = geomTool();

  // 1. A right-button release cancels face building.
  if (o.gCursorMode == 1 && s.gRightButtonUp) {
    o.gCursorMode = 0;
    o.currentBuiltVertex = 0;
    s.gRightButtonUp = 0;
  }

  // 2. Object picking.
  if (m.gSelectionLevel == kLevelObject && s.gLeftMouseButtonDown && !o.gbOverMenuFlag &&
      s.gOverTransformAxis == -1) {
    const std::int16_t picked = pickObjectUnderCursor();
    if (picked != -1) {
      m.gSelectedObject = picked;
      s.gLeftMouseButtonDown = 0;
    }
  }

  // A release that ends a handle drag is the drag's, not a pick.
  if (s.releaseEndsHandleDrag && s.gLeftButtonUp) {
    s.gLeftButtonUp = 0;
    s.releaseEndsHandleDrag = false;
  }

  const std::int16_t sel = m.gSelectedObject;
  if (selectedGeomObj() != nullptr) {
    if (o.gCursorMode != 1) {
      // 3. Vertex and face requests.
      const DragBox& b = s.gDragBox;
      const bool dragged = b.startX != b.endX || b.startY != b.endY;
      if (m.gModelDrawType == 2 && s.gLeftButtonUp && dragged) {
        s.gLeftButtonUp = 0;
        if (s.gOverTransformAxis == -1) s.gGrabVertexObject = sel;
      } else if (m.gModelDrawType == 1 && s.gLeftButtonUp) {
        s.gLeftButtonUp = 0;
        if (!o.gbOverMenuFlag && s.gOverTransformAxis == -1) s.gGrabFaceObject = sel;
      }
    } else {
      // 4. Face building: take the corner the last draw pass found, then ask again.
      if (o.buildNumVertex != 3 && o.buildNumVertex != 4) { // not started by an action
        o.gCursorMode = 0;
        o.currentBuiltVertex = 0;
      } else if (s.gBuildFaceFoundLink != -1 && o.currentBuiltVertex < 4) {
        s.buildFace[static_cast<std::size_t>(o.currentBuiltVertex)] = s.gBuildFaceFoundLink;
        ++o.currentBuiltVertex;
        if (o.currentBuiltVertex >= o.buildNumVertex) finishBuiltFace(sel);
      }
      s.gBuildFaceFoundLink = -1;
      if (s.gLeftButtonUp && !o.gbOverMenuFlag) {
        s.gLeftButtonUp = 0;
        if (s.gOverTransformAxis == -1) s.gBuildFaceObject = sel;
      }
    }
  }

  // 5. Drag-box lifetime: alive while a button is held and three frames after.
  if (s.leftHeld || s.rightHeld) {
    s.gTrashDragBoxCnt = 3;
  } else if (s.gTrashDragBoxCnt > 0) {
    if (--s.gTrashDragBoxCnt == 0) {
      s.gDragBox.startX = s.gDragBox.endX;
      s.gDragBox.startY = s.gDragBox.endY;
    }
  }
}

} // namespace facetor::select
