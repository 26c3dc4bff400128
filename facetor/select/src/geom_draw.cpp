// geom_draw.cpp: the per-frame draw and pick pass (picking.h).
//
// Sections: object set-up (world positions, projection, far clip), faces (drawing,
// edges, screen extents, face picking), the vertex pass (drag-box collection, the
// nearest vertex for face building, snapping, markers), selection lists, handles.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "facetor_model/edit_commands.h"
#include "facetor_model/geom_table.h"
#include "render/frame.h"
#include "render/overlay.h"
#include "select/picking.h"
#include "select/select_state.h"

namespace facetor::select {

namespace {
using render::D3DTLVERTEX;
using render::DRAWPOLYRESULT;
using render::ScreenVertex;

// Wholly beyond one screen edge, beyond the far plane or behind the viewer.
constexpr unsigned kOutReject = render::kOutScreen | render::kOutFar | render::kOutBehind;

// Object depth keys (scrExt.sortZ) are eye-space depths in half world units, so the
// pick limit of 2000 is the farthest view depth the editor offers (1000 units).
constexpr float kDepthKeyScale = 2.0f;

// Every screen coordinate stored in a 16-bit field in this file goes through here, so any change
// to the conversion reaches extents, build points, handle offsets and mouse tests alike.
std::int16_t clampShort(float v) {
  return render::truncToShort(v);
}

// Pixel bounds whose edges mean different things per user: faceRegion treats max as exclusive,
// while the vertex drag test treats min as exclusive and max as inclusive.
struct Rect {
  int minX, maxX, minY, maxY;
};

// The drag box with min/max per axis.
Rect normalisedDragBox() {
  // Dragging in any direction gives the same box: start (50,10) and end (20,40) give x 20..50, y
  // 10..40.
  const DragBox& b = selectState().gDragBox;
  return {std::min(b.startX, b.endX), std::max(b.startX, b.endX), std::min(b.startY, b.endY),
          std::max(b.startY, b.endY)};
}

// The face pick region: the drag box, where a zero extent (a click) becomes the two
// pixels either side of the cursor. Its pixels are minX <= px < maxX, minY <= py < maxY.
Rect faceRegion() {
  // Each axis is widened on its own, so a purely horizontal drag keeps its x span and gains a
  // two-pixel y span. For a click at (100,80) the region is x 99..100, y 79..80.
  Rect r = normalisedDragBox();
  if (r.minX == r.maxX) {
    r.minX -= 1;
    r.maxX += 1;
  }
  if (r.minY == r.maxY) {
    r.minY -= 1;
    r.maxY += 1;
  }
  return r;
}

// True when the region overlaps the face's projected outline: no edge has every
// pixel of the region outside it. The edge function is linear in the pixel, so its
// four corner pixels decide for the whole region.
bool faceHit(const DRAWPOLYRESULT& r, const Rect& reg) {
  // An outline with fewer than three points has no area and can never be hit.
  const int n = r.outputVertCnt;
  if (n < 3) return false;
  // The four corners are the region's inclusive pixel bounds, hence maxX - 1 and maxY - 1.
  const float px[4] = {float(reg.minX), float(reg.maxX - 1), float(reg.minX), float(reg.maxX - 1)};
  const float py[4] = {float(reg.minY), float(reg.minY), float(reg.maxY - 1), float(reg.maxY - 1)};
  for (int k = 0; k < n; ++k) {
    // Each edge runs from the previous output vertex to the current one, wrapping from the last
    // vertex to the first.
    const D3DTLVERTEX* a = &r.outputVert[(k + n - 1) % n];
    const D3DTLVERTEX* b = &r.outputVert[k];
    // A back-facing outline winds the other way; swapping the ends keeps the same sign meaning
    // inside for both windings.
    if (r.backFacing) std::swap(a, b);
    bool allOutside = true;
    for (int c = 0; c < 4 && allOutside; ++c) {
      // Edge function of corner c against edge a to b; zero or positive puts the corner on or
      // inside the edge, and one such corner is enough to keep this edge from rejecting.
      const float v = (a->sx - px[c]) * (a->sy - b->sy) + (a->sy - py[c]) * (b->sx - a->sx);
      if (v >= 0.0f) allOutside = false;
    }
    if (allOutside) return false;
  }
  return true;
}

// Applies a collected list to a selection list with the modifier rules: none
// replaces, Alt removes, Ctrl toggles. Additions stop at the list's capacity.
template <typename Add, typename Remove, typename Has>
void applyCollected(const std::int16_t* collected, int count, std::int16_t& selectedCount, Add add,
                    Remove remove, Has has) {
  // Alt is tested first, so with Alt and Ctrl both held the collected items are only removed.
  const SelectState& s = selectState();
  if (s.gAltHeld) {
    for (int i = 0; i < count; ++i)
      if (has(collected[i])) remove(collected[i]);
  } else if (s.gControlHeld) {
    for (int i = 0; i < count; ++i) {
      if (has(collected[i]))
        remove(collected[i]);
      else
        add(collected[i]);
    }
  } else {
    // Replacing resets the count before adding, so an empty collection (a click on nothing) clears
    // the selection.
    selectedCount = 0;
    for (int i = 0; i < count; ++i) add(collected[i]);
  }
}

// Vertex selection rebuilt as the corners of the selected faces (face order, corner
// order, no duplicates, at most 256).
void rebuildVertexSelectionFromFaces() {
  GeomToolState& m = geomTool();
  const GEOMOBJ* o = selectedGeomObj();
  if (o == nullptr) return;
  // With no valid selected faces the vertex selection is left as it was, not cleared.
  const std::vector<std::int16_t> faces = validSelectedFaces();
  if (faces.empty()) return;
  m.gNumSelectedVertex = 0;
  for (std::int16_t f : faces) {
    const GEOMFACE& face = o->faceBuffer[static_cast<std::size_t>(f)];
    // Faces whose links fail faceLinksValid add no corners, so the rebuilt list can be shorter
    // than the faces suggest.
    if (!faceLinksValid(face, o->numVertex)) continue;
    for (int k = 0; k < face.numVert; ++k)
      addSelectedVertex(static_cast<std::int16_t>(face.links[k]));
  }
}

// Everything the pass needs about the frame, fixed at its start.
struct PassContext {
  render::RenderDevice* device = nullptr;
  // Screen offsets passed on unchanged to every projection and line draw in the pass.
  float xo = 0, yo = 0;
  const render::view_transform* T = nullptr;
  int mouseX = 0, mouseY = 0;
  // The selected object's index, or -1 when selectedGeomObj has nothing.
  std::int16_t selected = -1;
  // True while the cursor is in face-building mode (mode 1) and an object is selected.
  bool building = false;
  // Snapping of the single selected vertex.
  bool snapActive = false;
  // Index, in the selected object, of the one selected vertex that snapping moves.
  std::int16_t snapVertex = -1;
  // World position of that vertex, used as the centre of the snap search.
  render::point_4 snapOrigin;
  // Squared world distance of the best snap candidate so far; meaningful only once snapFound is
  // set. It is carried across all objects, so the winner is the closest vertex in the whole scene.
  float snapBest = 0.0f;
  bool snapFound = false;
  render::point_4 snapTarget;
  // Nearest vertex of the selected object to the cursor while building.
  std::int16_t nearestVertex = -1;
};

// Fills s.world with object o's vertices in world space; returns their mean.
render::point_4 worldPositions(const GEOMOBJ& o, std::vector<render::point_4>& out) {
  // A negative vertex count is treated as zero.
  const std::size_t n = static_cast<std::size_t>(std::max<std::int16_t>(o.numVertex, 0));
  out.resize(n);
  const float* e = o.matrix.aElements.data();
  // The matrix is compared exactly with the identity; only an exact match skips the multiply, and
  // any other matrix goes through o.matrix * v.
  const bool identity = e[0] == 1 && e[1] == 0 && e[2] == 0 && e[3] == 0 && e[4] == 0 &&
                        e[5] == 1 && e[6] == 0 && e[7] == 0 && e[8] == 0 && e[9] == 0 &&
                        e[10] == 1 && e[11] == 0 && e[12] == 0 && e[13] == 0 && e[14] == 0 &&
                        e[15] == 1;
  double sx = 0, sy = 0, sz = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const point_4& v = o.vertexBuffer[i];
    render::point_4 w;
    if (identity) {
      w = render::point_4{v.aElements[0] + o.x, v.aElements[1] + o.y, v.aElements[2] + o.z,
                          v.aElements[3]};
    } else {
      // The matrix is applied first and the object position is added afterwards, so the position
      // is never scaled or rotated.
      const quadruple r = o.matrix * v;
      w = render::point_4{r.aElements[0] + o.x, r.aElements[1] + o.y, r.aElements[2] + o.z,
                          r.aElements[3]};
    }
    out[i] = w;
    sx += w.aElements[0];
    sy += w.aElements[1];
    sz += w.aElements[2];
  }
  // An object with no vertices reports its own position as its centre; the sums are kept in double
  // so large vertex counts lose less precision.
  if (n == 0) return render::point_4{o.x, o.y, o.z};
  const double inv = 1.0 / static_cast<double>(n);
  return render::point_4{float(sx * inv), float(sy * inv), float(sz * inv)};
}

// An edge end: the vertex's screen record with its depth pulled towards the viewer,
// so an edge wins the depth test against its own face.
D3DTLVERTEX edgeVertex(const ScreenVertex& v, std::uint32_t colour) {
  return D3DTLVERTEX{v.sx, v.sy, v.sz - 0.0005f, v.rhw, colour, 0, 0, 0};
}

// Screen position of a projected vertex drawn as a marker: false when it lies outside
// the depth range drawVertex draws (in front of the near plane, before the far plane).
bool markerPosition(const ScreenVertex& v, int& x, int& y) {
  // The ez test comes after the division, but it rejects both zero and NaN depths, so a bad sz
  // from that division is never used. Example: Z 0.5 and ez 1 give sz 0.5, which is drawn; sz 1.0
  // is not.
  const float sz = v.Z / v.ez;
  if (!(v.ez > 0.0f) || sz < 0.0f || sz >= 1.0f) return false;
  x = clampShort(v.sx);
  y = clampShort(v.sy);
  return true;
}

int brighten(int c, bool on) {
  // Adds kHighlight to a lit channel and caps it at 255; an unlit channel is returned unchanged.
  return on ? std::min(c + kHighlight, 255) : c;
}

// ---- one object -----------------------------------------------------------------------

void drawObject(std::int16_t index, PassContext& ctx) {
  SelectState& s = selectState();
  GeomToolState& m = geomTool();
  const render::PipelineGlobals& g = render::pipeline();
  GEOMOBJ& o = m.geomObj[static_cast<std::size_t>(index)];
  // zOK is cleared before any early return, so an object that is hidden, empty or too far reports
  // no screen extent and geomObjDraw draws no handles for it.
  o.scrExt.zOK = 0;
  if (o.hidden() || o.numFaces <= 0 || o.numVertex <= 0) return;

  const render::point_4 centre = worldPositions(o, s.world);
  const render::point_4& cam = render::frame().Origin;
  const float dx = centre.GetX() - cam.GetX(), dy = centre.GetY() - cam.GetY(),
              dz = centre.GetZ() - cam.GetZ();
  // The range test uses squared distances from the vertex mean, not from the nearest vertex. An
  // object whose centre lies beyond the far clip plane is skipped whole, even if some of it would
  // be in range.
  if (dx * dx + dy * dy + dz * dz > g.gFarClipPlane * g.gFarClipPlane) return;

  const std::size_t nv = s.world.size();
  render::ScreenProjection& proj = s.projection;
  // The projection lives in the shared select state; sv and oc below point into it and stay valid
  // only until the next object is projected.
  proj.project(s.world, *ctx.T, ctx.xo, ctx.yo);

  const bool isSelected = index == ctx.selected;
  const int drawType = isSelected ? m.gModelDrawType : s.gDefaultWorldDrawType;
  // Faces are picked only on the frame the selected object is the grab target and shown at draw
  // type 1, which also means drawFaces is true whenever pickFaces is.
  const bool pickFaces = isSelected && s.gGrabFaceObject == index && m.gModelDrawType == 1;
  const bool highlightFaces = isSelected && m.gModelDrawType == 1;
  if (highlightFaces) {
    // A per-face flag array, rebuilt for each draw from the current selection so that lookups
    // inside the face loop are direct.
    s.faceSelected.assign(static_cast<std::size_t>(o.numFaces), 0);
    for (std::int16_t f : validSelectedFaces()) s.faceSelected[static_cast<std::size_t>(f)] = 1;
  }
  const Rect region = pickFaces ? faceRegion() : Rect{};
  int collectedFaces = 0;
  bool tooManyFaces = false;

  // Faces are drawn only at draw type 1; otherwise a face is clipped (into a device
  // that discards) only when its outline is needed for the screen box.
  const bool drawFaces = drawType == 1;
  // A discarding device the same size as the real one, so clipping yields the same outline without
  // drawing anything.
  render::NullDevice pickOnly(ctx.device->width(), ctx.device->height());
  render::RenderDevice& faceDevice = drawFaces ? *ctx.device : pickOnly;
  const std::uint16_t faceFlags = drawFaces ? 0 : 1; // flat: no shading work when unseen
  // Edges are white over drawn faces and take the object's colour when they are the only thing
  // drawn.
  const std::uint32_t edgeColour =
      drawFaces ? render::packColour(255, 255, 255) : render::packColour(o.red, o.green, o.blue);
  s.lines.clear();

  // Extents start inverted so the first extend call sets them; a maxRhw still at zero means no
  // point was seen.
  float minX = std::numeric_limits<float>::max(), minY = minX;
  float maxX = -minX, maxY = -minX, maxRhw = 0.0f;
  bool anyInView = false;
  const render::point_4* wv = s.world.data();
  const ScreenVertex* sv = proj.vertices();
  const std::uint8_t* oc = proj.outcodes();
  const auto extend = [&](float x, float y, float rhw) {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
    maxRhw = std::max(maxRhw, rhw);
  };

  // Faces whose drawing nobody inspects (plain colour, no clipping, no pick) are queued
  // and drawn in batches; the queue is drawn before any face drawn on its own, so the
  // device sees the faces and the clipped edges in face order.
  std::vector<int>& batch = s.batchCorners;
  batch.clear();
  int batchCorners = 0;
  // A batch holds only faces with batchCorners corners each; flushing draws them all in one call
  // and empties the queue.
  const auto flushBatch = [&] {
    if (batch.empty()) return;
    render::drawPolysIndexed(wv, proj, batch, batchCorners, o.red, o.green, o.blue, *ctx.device,
                             faceFlags);
    batch.clear();
  };

  for (std::int16_t fi = 0; fi < o.numFaces; ++fi) {
    const GEOMFACE& face = o.faceBuffer[static_cast<std::size_t>(fi)];
    // Hidden faces and faces with invalid links are neither drawn nor picked, and add nothing to
    // the screen extent.
    if ((face.flags & kFaceFlagHidden) != 0 || !faceLinksValid(face, o.numVertex)) continue;
    const int n = face.numVert;
    const int idx[4] = {face.links[0], face.links[1], face.links[2], face.links[3]};
    // all keeps the outcode bits shared by every corner and any keeps the bits of at least one
    // corner. Corners with codes 01, 01 and 11 give all 01 and any 11.
    unsigned all = oc[idx[0]], any = all;
    for (int k = 1; k < n; ++k) {
      all &= oc[idx[k]];
      any |= oc[idx[k]];
    }
    // Wholly beyond a screen edge, the far plane or behind the viewer: nothing drawn,
    // no outline, so neither seen nor picked.
    if (all & kOutReject) continue;
    // Every corner on screen in front of the near plane: the outline is the corners.
    const bool whole = (any & render::kOutClip) == 0;
    const bool lit = highlightFaces && s.faceSelected[static_cast<std::size_t>(fi)] != 0;

    DRAWPOLYRESULT r;
    // A face is drawn on its own when picking needs its result, when it is clipped and needs a
    // clipped outline, or when it is lit in a different colour. Without drawn faces only the
    // clipped case remains, and that face goes to the discarding device.
    const bool alone = pickFaces || !whole || lit;
    if (alone && (drawFaces || !whole)) {
      flushBatch();
      r = render::drawPolyIndexed(wv, proj, idx, n, brighten(o.red, lit), brighten(o.green, lit),
                                  brighten(o.blue, lit), faceDevice, faceFlags);
      // Zero output vertices means clipping removed the whole face: it adds no extent, no edges
      // and no pick.
      if (r.outputVertCnt == 0) continue;
    } else if (drawFaces) {
      // A face with a different corner count cannot share the queued call, so the queue is flushed
      // first.
      if (batchCorners != n) {
        flushBatch();
        batchCorners = n;
      }
      batch.insert(batch.end(), idx, idx + n);
    }

    anyInView = true;
    // Unclipped: the extent comes from the projected corners, and every edge joins the single line
    // list drawn after all faces.
    if (whole) {
      for (int k = 0; k < n; ++k) {
        const ScreenVertex& v = sv[idx[k]];
        extend(v.sx, v.sy, v.rhw);
        s.lines.push_back(edgeVertex(v, edgeColour));
        s.lines.push_back(edgeVertex(sv[idx[(k + 1) % n]], edgeColour));
      }
    } else {
      // Clipped: the extent comes from the clipped outline, not from the off-screen corners.
      for (int k = 0; k < r.outputVertCnt; ++k)
        extend(r.outputVert[k].sx, r.outputVert[k].sy, r.outputVert[k].rhw);
      // Edges with an end off screen go through drawLine, which clips.
      for (int k = 0; k < n; ++k) {
        const int a = idx[k], b = idx[(k + 1) % n];
        if (((oc[a] | oc[b]) & render::kOutClip) == 0) {
          s.lines.push_back(edgeVertex(sv[a], edgeColour));
          s.lines.push_back(edgeVertex(sv[b], edgeColour));
        } else {
          // The colour is unpacked with red in bits 16 to 23, green in bits 8 to 15 and blue in
          // the low byte.
          render::drawLine(wv[a], wv[b], int(edgeColour >> 16) & 255, int(edgeColour >> 8) & 255,
                           int(edgeColour) & 255, *ctx.device, ctx.xo, ctx.yo, *ctx.T);
        }
      }
    }
    // Back faces are pickable only when gbBackFaceSelections is set; otherwise the clip must have
    // succeeded and the face must face the viewer.
    if (pickFaces && (s.gbBackFaceSelections || (r.success && !r.backFacing)) &&
        faceHit(r, region)) {
      // Past capacity the loop goes on drawing, but further hits are dropped and only flagged for
      // the message.
      if (collectedFaces < kSelectionListCapacity)
        m.gCollectedFacesList[static_cast<std::size_t>(collectedFaces++)] = fi;
      else
        tooManyFaces = true;
    }
  }
  // The last batch is drawn before the line list, so edges always follow their faces to the
  // device.
  flushBatch();
  if (!s.lines.empty()) {
    ctx.device->setTexture(0);
    ctx.device->drawLineList(s.lines);
  }

  if (anyInView) {
    o.scrExt.minX = clampShort(minX);
    o.scrExt.maxX = clampShort(maxX);
    o.scrExt.minY = clampShort(minY);
    o.scrExt.maxY = clampShort(maxY);
    // rhw is the reciprocal of depth, so the largest rhw is the nearest point. A maxRhw of 0.1
    // gives the key 20, which is 10 world units; with no rhw the key is 32767.
    o.scrExt.sortZ = clampShort(maxRhw > 0.0f ? kDepthKeyScale / maxRhw : 32767.0f);
    o.scrExt.zOK = 1;
  }

  if (pickFaces) {
    m.gNumCollectedFaces = static_cast<std::int16_t>(collectedFaces);
    if (tooManyFaces)
      infoBarMessage(kDefaultHoldTime, "$r7$g2$b2Too Many Faces Selected! (Max = %i)",
                     kSelectionListCapacity);
    applyCollected(
        m.gCollectedFacesList.data(), collectedFaces, m.gNumSelectedFaces,
        [](std::int16_t f) { addSelectedFace(f); },
        [](std::int16_t f) { removeSelectedFaceFromList(f); },
        [](std::int16_t f) { return checkFaceSelected(f); });
    // The pick request and drag box are used up here, so the same drag is not applied again next
    // frame.
    s.gGrabFaceObject = -1;
    s.gDragBox = DragBox{};
    if (m.gNumSelectedFaces > 0) rebuildVertexSelectionFromFaces();
  }

  // ---- vertex pass ----------------------------------------------------------------------
  const bool visit = m.gDoVertexSnap || ctx.building || drawType == 2;
  if (!visit) return;
  const bool collect = s.gGrabVertexObject == index;
  const bool nearest = isSelected && ctx.building;
  const bool markers = drawType == 2 || nearest;
  // This object has no drag box to collect, no cursor search, no markers and no snap search, so it
  // is done.
  if (!collect && !nearest && !markers && !ctx.snapActive) return;

  if (markers) {
    // Objects other than the selected one get an all-zero array, so their markers are always drawn
    // as unselected.
    s.vertexSelected.assign(nv, 0);
    if (isSelected)
      for (std::int16_t v : validSelectedVertices())
        s.vertexSelected[static_cast<std::size_t>(v)] = 1;
  }
  const Rect box = collect ? normalisedDragBox() : Rect{};
  int collected = 0;
  bool tooManyVertices = false;
  // The start value is compared with squared pixel distances, so kBuildSnapDistance is in squared
  // pixels; the strict less-than lets the first vertex found win a tie.
  int nearestDist = kBuildSnapDistance;
  s.points.clear();
  for (std::size_t i = 0; i < nv; ++i) {
    const auto vi = static_cast<std::int16_t>(i);
    int x = 0, y = 0;
    const bool onScreen = markerPosition(sv[i], x, y);
    // Min is exclusive and max is inclusive, so a box from 10 to 20 collects x 11..20, and a
    // zero-size click box collects nothing.
    if (collect && onScreen && box.minX < x && x <= box.maxX && box.minY < y && y <= box.maxY) {
      if (collected < kSelectionListCapacity)
        m.gCollectedVertexList[static_cast<std::size_t>(collected++)] = vi;
      else
        tooManyVertices = true;
    }
    if (nearest && onScreen) {
      const int ddx = x - ctx.mouseX, ddy = y - ctx.mouseY;
      const int d = ddx * ddx + ddy * ddy;
      if (d < nearestDist) {
        nearestDist = d;
        ctx.nearestVertex = vi;
      }
    }
    // Every object's vertices are candidates, but the moving vertex never snaps to itself.
    if (ctx.snapActive && !(isSelected && vi == ctx.snapVertex)) {
      const float ex = wv[i].GetX() - ctx.snapOrigin.GetX(),
                  ey = wv[i].GetY() - ctx.snapOrigin.GetY(),
                  ez = wv[i].GetZ() - ctx.snapOrigin.GetZ();
      const float d = ex * ex + ey * ey + ez * ez;
      // The first candidate must lie within gSnapToVertexRange, compared with squared distance;
      // after that a candidate only has to be closer than the best found so far.
      if (ctx.snapFound ? d < ctx.snapBest : d < m.gSnapToVertexRange) {
        ctx.snapFound = true;
        ctx.snapBest = d;
        ctx.snapTarget = wv[i];
      }
    }
    if (markers && onScreen) {
      const bool sel = s.vertexSelected[i] != 0;
      // Selected vertices are yellow and the rest grey; while building, kHighlight is added to red
      // and green only.
      int r = sel ? 255 : 160, gr = sel ? 255 : 160, b = sel ? 0 : 160;
      if (ctx.building) {
        r = std::min(r + kHighlight, 255);
        gr = std::min(gr + kHighlight, 255);
      }
      const ScreenVertex& v = sv[i];
      // This depth bias is twice the edges' bias, so a marker wins over an edge passing through
      // the same vertex.
      s.points.push_back(
          D3DTLVERTEX{v.sx, v.sy, v.sz - 0.001f, v.rhw, render::packColour(r, gr, b), 0, 0, 0});
    }
  }
  if (!s.points.empty()) {
    ctx.device->setTexture(0);
    ctx.device->drawPointList(s.points);
  }

  if (collect) {
    m.gNumCollectedVertex = static_cast<std::int16_t>(collected);
    if (tooManyVertices)
      infoBarMessage(kDefaultHoldTime, "$r7$g2$b2Too Many Vertex Selected! (Max = %i)",
                     kSelectionListCapacity);
    applyCollected(
        m.gCollectedVertexList.data(), collected, m.gNumSelectedVertex,
        [](std::int16_t v) { addSelectedVertex(v); },
        [](std::int16_t v) { removeSelectedVertexFromList(v); },
        [](std::int16_t v) { return checkVertexSelected(v); });
    // The request and drag box are cleared as for faces, so the box is applied to this object only
    // once.
    s.gGrabVertexObject = -1;
    s.gDragBox = DragBox{};
  }
}

render::point_4 axisDirection(int axis) {
  // Any value other than kAxisY or kAxisX gives the Z direction.
  if (axis == kAxisY) return {0, 1, 0, 0};
  if (axis == kAxisX) return {1, 0, 0, 0};
  return {0, 0, 1, 0};
}

bool axisEnabled(int axis) {
  const render::OverlayGlobals& o = render::overlay();
  // Returns the overlay's per-axis flag; any axis other than Y and X reads the Z flag.
  return axis == kAxisY ? o.gbStopY : (axis == kAxisX ? o.gbStopX : o.gbStopZ);
}

void drawConstruction(const PassContext& ctx) {
  SelectState& s = selectState();
  const render::OverlayGlobals& ov = render::overlay();
  const GEOMOBJ* o = selectedGeomObj();
  // Nothing is drawn unless a face is being built on a selected object.
  if (!ctx.building || o == nullptr) return;
  std::vector<render::point_4> placed;
  const auto toWorld = [&](std::int16_t v) {
    point_4 p = o->vertexBuffer[static_cast<std::size_t>(v)];
    updateGeomObjPos(*o, &p, 1);
    return p;
  };
  // At most four built vertices are used. A stored index outside the object is skipped, so its
  // buildFacePoints slot keeps its old screen point and placed can hold fewer than
  // currentBuiltVertex points.
  for (int k = 0; k < ov.currentBuiltVertex && k < 4; ++k) {
    const std::int16_t v = s.buildFace[static_cast<std::size_t>(k)];
    if (v < 0 || v >= o->numVertex) continue;
    placed.push_back(toWorld(v));
    const render::XYZRESULT p =
        render::projectVertex(placed.back(), *ctx.device, ctx.xo, ctx.yo, *ctx.T);
    s.buildFacePoints[static_cast<std::size_t>(k)] = ScreenPoint{clampShort(p.x), clampShort(p.y)};
  }
  if (placed.empty()) return;
  // The rubber-band end follows the vertex nearest the cursor found in the vertex pass, or stays
  // on the last placed vertex when none was in range.
  const render::point_4 snap = ctx.nearestVertex >= 0 && ctx.nearestVertex < o->numVertex
                                   ? toWorld(ctx.nearestVertex)
                                   : placed.back();
  render::drawConstructionLines(*ctx.device, ctx.xo, ctx.yo, *ctx.T, placed, snap);
}
} // namespace

// ---- pass -------------------------------------------------------------------------------

void geomObjDraw(render::RenderDevice& device, float xo, float yo,
                 const render::view_transform& T) {
  SelectState& s = selectState();
  GeomToolState& m = geomTool();
  PassContext ctx;
  ctx.device = &device;
  ctx.xo = xo;
  ctx.yo = yo;
  ctx.T = &T;
  ctx.mouseX = render::overlay().Last.x;
  ctx.mouseY = render::overlay().Last.y;
  // An index is treated as selected only when selectedGeomObj resolves it.
  ctx.selected = selectedGeomObj() != nullptr ? m.gSelectedObject : -1;
  ctx.building = render::overlay().gCursorMode == 1 && ctx.selected != -1;

  // Snapping is set up only with exactly one selected vertex and both snap flags on; the vertex's
  // world position becomes the centre of the search.
  if (ctx.selected != -1 && m.gNumSelectedVertex == 1 && m.gDoVertexSnap &&
      m.gDoVertexSnapToObjVertex) {
    const GEOMOBJ& o = m.geomObj[static_cast<std::size_t>(ctx.selected)];
    const std::int16_t v = m.gSelectedVertexList[0];
    if (v >= 0 && v < o.numVertex) {
      point_4 p = o.vertexBuffer[static_cast<std::size_t>(v)];
      updateGeomObjPos(o, &p, 1);
      ctx.snapActive = true;
      ctx.snapVertex = v;
      ctx.snapOrigin = p;
    }
  }

  // The hovered axis is cleared every frame and set again only by drawSelectionAxis, so it stays
  // -1 when no handle is drawn.
  s.gOverTransformAxis = -1;
  // With no axis held, the previous-axis state is reset, so the next grab takes the path that
  // records a fresh grab offset.
  if (s.gWasOverTransform == -1) s.gOldOverTransform = -1;

  // Objects are visited from lastGeomObjUsed backwards through prev links until -1.
  for (std::int16_t i = m.lastGeomObjUsed; i != -1;
       i = m.geomObj[static_cast<std::size_t>(i)].prev) {
    drawObject(i, ctx);
    // Handles follow the selected object only if it produced a screen extent this frame.
    if (i == ctx.selected && m.geomObj[static_cast<std::size_t>(i)].scrExt.zOK > 0) {
      render::point_4 pivot;
      // The drag is applied before the axis is drawn, so the axis appears at the pivot after this
      // frame's move.
      if (s.gWasOverTransform != -1 && selectionPivot(pivot))
        checkAndUpdateTransform(device, xo, yo, T, pivot);
      drawSelectionAxis(device, xo, yo, T);
    }
  }

  // Only a vertex that moved this frame (handle drag or nudge) snaps: selecting or
  // merely holding a selection never changes geometry.
  if (ctx.snapFound && s.selectionMovedThisFrame) {
    noteGeomChanged();
    GEOMOBJ& o = m.geomObj[static_cast<std::size_t>(ctx.selected)];
    // The snap target is turned back into vertex coordinates by subtracting the object position
    // only; the object matrix is not applied here.
    float* p = o.vertexBuffer[static_cast<std::size_t>(ctx.snapVertex)].aElements;
    p[0] = ctx.snapTarget.GetX() - o.x;
    p[1] = ctx.snapTarget.GetY() - o.y;
    p[2] = ctx.snapTarget.GetZ() - o.z;
  }
  // The move flag lasts exactly one frame, whether or not a snap happened.
  s.selectionMovedThisFrame = false;
  // The nearest vertex found this frame is handed to face building only when building was
  // requested for the selected object; the request is then cleared.
  if (ctx.building && s.gBuildFaceObject == ctx.selected) s.gBuildFaceFoundLink = ctx.nearestVertex;
  s.gBuildFaceObject = -1;
  // Requests for objects that were not drawn this frame lapse with the drag box.
  if (s.gGrabVertexObject != -1 || s.gGrabFaceObject != -1) {
    s.gGrabVertexObject = s.gGrabFaceObject = -1;
    s.gDragBox = DragBox{};
  }
  drawConstruction(ctx);
}

// ---- handles ----------------------------------------------------------------------------

bool selectionPivot(render::point_4& pivot) {
  const GeomToolState& m = geomTool();
  const GEOMOBJ* o = selectedGeomObj();
  if (o == nullptr) return false;
  // At object level the pivot is the object position itself.
  if (m.gSelectionLevel == kLevelObject) {
    pivot = render::point_4{o->x, o->y, o->z};
    return true;
  }
  std::vector<std::int16_t> vertices;
  if (m.gSelectionLevel == kLevelVertex) {
    vertices = validSelectedVertices();
  } else {
    // Face level collects each corner once, using a linear search, so a vertex shared by several
    // faces is not weighted twice.
    for (std::int16_t f : validSelectedFaces()) {
      const GEOMFACE& face = o->faceBuffer[static_cast<std::size_t>(f)];
      if (!faceLinksValid(face, o->numVertex)) continue;
      for (int k = 0; k < face.numVert; ++k) {
        const auto v = static_cast<std::int16_t>(face.links[k]);
        if (std::find(vertices.begin(), vertices.end(), v) == vertices.end()) vertices.push_back(v);
      }
    }
  }
  if (vertices.empty()) return false;
  // The pivot is the mean of local vertex coordinates plus the object position. Vertices (0,0,0)
  // and (2,0,0) on an object at (10,0,0) give (11,0,0).
  double sx = 0, sy = 0, sz = 0;
  for (std::int16_t v : vertices) {
    const point_4& p = o->vertexBuffer[static_cast<std::size_t>(v)];
    sx += p.aElements[0];
    sy += p.aElements[1];
    sz += p.aElements[2];
  }
  const double inv = 1.0 / static_cast<double>(vertices.size());
  pivot = render::point_4{float(sx * inv) + o->x, float(sy * inv) + o->y, float(sz * inv) + o->z};
  return true;
}

void drawSelectionAxis(render::RenderDevice& device, float xo, float yo,
                       const render::view_transform& T) {
  SelectState& s = selectState();
  render::point_4 pivot;
  if (!selectionPivot(pivot)) return;
  const float len = geomTool().gfOneMetre;
  const render::MousePosition& mouse = render::overlay().Last;
  // Only an enabled axis whose line passes within kHandleHitDistance of the mouse counts; the
  // closest one wins.
  float best = kHandleHitDistance;
  std::int16_t over = -1;
  render::point_4 ends[3];
  for (std::int16_t axis : {kAxisY, kAxisX, kAxisZ}) {
    const render::point_4 d = axisDirection(axis);
    // ends is indexed by the axis value itself, so the three axis constants must lie in 0..2.
    ends[axis] = render::point_4{pivot.GetX() + len * d.GetX(), pivot.GetY() + len * d.GetY(),
                                 pivot.GetZ() + len * d.GetZ()};
    if (!axisEnabled(axis)) continue;
    const float dist =
        render::linePointTest(pivot, ends[axis], device, xo, yo, T, clampShort(float(mouse.x)),
                              clampShort(float(mouse.y)));
    if (dist < best) {
      best = dist;
      over = axis;
    }
  }
  s.gOverTransformAxis = over;
  for (std::int16_t axis : {kAxisY, kAxisX, kAxisZ}) {
    // X is red, Y green and Z blue; a disabled axis is dark grey, and the axis held or hovered is
    // yellow.
    int r = axis == kAxisX ? 255 : 0, g = axis == kAxisY ? 255 : 0, b = axis == kAxisZ ? 255 : 0;
    if (!axisEnabled(axis))
      r = g = b = 64;
    else if (axis == s.gWasOverTransform || axis == over)
      r = g = 255, b = 0;
    render::drawLine(pivot, ends[axis], r, g, b, device, xo, yo, T);
  }
}

void checkAndUpdateTransform(render::RenderDevice& device, float xo, float yo,
                             const render::view_transform& T, const render::point_4& pivot) {
  SelectState& s = selectState();
  GeomToolState& m = geomTool();
  const std::int16_t axis = s.gWasOverTransform;
  // With no valid, enabled axis held, the state is still recorded so the next frame sees this
  // one's axis value.
  if (axis < 0 || axis > 2 || !axisEnabled(axis)) {
    s.gOldOverTransform = s.gWasOverTransform;
    return;
  }
  const render::MousePosition mouse = render::overlay().Last;
  const render::XYZRESULT at = render::projectVertex(pivot, device, xo, yo, T);
  // On the first frame of a drag, the offset between the mouse and the projected pivot is stored,
  // and the line search later keeps that offset; Shift clones the selection once, at the start of
  // the drag.
  if (s.gOldOverTransform == -1) {
    s.gTAxisX = clampShort(float(mouse.x) - at.x);
    s.gTAxisY = clampShort(float(mouse.y) - at.y);
    s.posLastTimeIn = ScreenPoint{mouse.x, mouse.y};
    if (s.gShiftHeld) cloneSelection();
  }
  const std::int16_t sel = m.gSelectedObject;
  if (selectedGeomObj() == nullptr) return;

  if (!render::overlay().gTransformMovement) {
    // Moving left or up makes d positive. The amount is doubled with Ctrl and wrapped by the mask
    // into 0..1023, so d = -1 gives 1023.
    int d = (s.posLastTimeIn.x - mouse.x) + (s.posLastTimeIn.y - mouse.y);
    if (s.gControlHeld) d *= 2;
    const int angle = d & 1023;
    if (angle != 0) {
      const matrix_4x4 r = axis == kAxisY   ? yRotationMatrix(angle)
                           : axis == kAxisX ? xRotationMatrix(angle)
                                            : zRotationMatrix(angle);
      applyRotationToGeomObjVertex(sel, r);
      s.selectionMovedThisFrame = true;
    }
    // The last position is updated every frame, so each frame rotates only by its own mouse
    // movement.
    s.posLastTimeIn = ScreenPoint{mouse.x, mouse.y};
  } else {
    const render::point_4 dir = axisDirection(axis);
    const auto along = [&](float t) {
      return render::point_4{pivot.GetX() + t * dir.GetX(), pivot.GetY() + t * dir.GetY(),
                             pivot.GetZ() + t * dir.GetZ()};
    };
    const auto error = [&](float t) {
      const render::XYZRESULT p = render::projectVertex(along(t), device, xo, yo, T);
      // Squared pixel error between the mouse and where the grabbed point would land if the pivot
      // moved t along the axis.
      const float ex = p.x + float(s.gTAxisX) - float(mouse.x);
      const float ey = p.y + float(s.gTAxisY) - float(mouse.y);
      return ex * ex + ey * ey;
    };
    // A step search along the axis, starting from the current pivot. Each move halves the step, so
    // one frame moves less than 100 × (1 + 1/2 + … + 1/1024), about 200 units.
    float q = 0.0f, step = 100.0f;
    for (int it = 0; it < 11; ++it) {
      const float here = error(q), plus = error(q + step), minus = error(q - step);
      // Both neighbours are worse, so a minimum lies within one step and the search narrows.
      if (plus > here && minus > here) {
        step *= 0.5f;
      } else if (minus < here && !(plus < here)) {
        q -= step;
        step *= 0.5f;
      } else if (minus < here && plus < here) {
        // Both ways improve: a saddle of the projection; keep searching from here.
      } else {
        q += step;
        step *= 0.5f;
      }
    }
    const float mx = q * dir.GetX(), my = q * dir.GetY(), mz = q * dir.GetZ();
    // A zero or non-finite result changes nothing and does not count as a move.
    if (q != 0.0f && std::isfinite(q)) {
      GEOMOBJ& o = m.geomObj[static_cast<std::size_t>(sel)];
      // Object level moves the position; the other levels move vertices, and only when that level
      // has something selected.
      if (m.gSelectionLevel == kLevelObject) {
        o.x += mx;
        o.y += my;
        o.z += mz;
      } else if (m.gSelectionLevel == kLevelVertex ? m.gNumSelectedVertex > 0
                                                   : m.gNumSelectedFaces > 0) {
        doTransformObjectVertex(mx, my, mz);
      }
      noteGeomChanged();
      s.selectionMovedThisFrame = true;
    }
  }
  // Recording the axis tells the next frame this is a continuing drag, so the grab offset is not
  // taken again.
  s.gOldOverTransform = s.gWasOverTransform;
}

void drawSelectDragBox(render::RenderDevice& device) {
  const SelectState& s = selectState();
  const DragBox& b = s.gDragBox;
  // The box is not drawn while an axis is being dragged or when the trash count is not positive; a
  // zero-size box (a click) is skipped as well.
  if (s.gTrashDragBoxCnt <= 0 || s.gWasOverTransform != -1) return;
  if (b.startX == b.endX && b.startY == b.endY) return;
  render::drawDragBox(device, b.startX, b.startY, b.endX, b.endY);
}

} // namespace facetor::select
