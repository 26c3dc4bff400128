// picking.h: the per-frame object pass and draw pass of the editor's geometry:
// object, vertex and face picking, drag boxes, face building, transform handles and
// cloning.
//
// Frame order: input handlers, geomObjProcess (turns input into requests), then the
// draw pass geomObjDraw inside RenderFrame (answers the requests against the screen
// positions it draws with). Requests set by one frame's object pass are answered by
// the same frame's draw pass; results the object pass needs (gBuildFaceFoundLink)
// are read in the next frame.
#pragma once

#include <cstdint>

#include "render/device.h"
#include "render/maths.h"

namespace facetor::select {

inline constexpr int kMaxPickDepth = 2000;      // sortZ above this is not picked
inline constexpr float kHandleHitDistance = 60; // squared pixels
inline constexpr int kBuildSnapDistance = 64;   // squared pixels (8)
inline constexpr int kDragBoxFrames = 4;        // gTrashDragBoxCnt on every drag event
inline constexpr int kHighlight = 64;           // added to colours of selected faces

// The object pass: cancel of face building, object picking, the vertex/face/build
// requests of the selected object, face completion and the drag-box lifetime.
void geomObjProcess();

// The draw pass over every object, newest first: draws, fills each object's
// scrExt, evaluates the requests, snaps, draws and drags the handles.
void geomObjDraw(render::RenderDevice& device, float xo, float yo, const render::view_transform& T);

// Handle pivot of the selected object in world space (object position plus the mean
// of the selection in object space). False when the level has nothing selected.
bool selectionPivot(render::point_4& pivot);
// Draws the enabled handles at the pivot and sets gOverTransformAxis.
void drawSelectionAxis(render::RenderDevice& device, float xo, float yo,
                       const render::view_transform& T);
// Applies one frame of a handle drag (gWasOverTransform not -1) about `pivot`.
void checkAndUpdateTransform(render::RenderDevice& device, float xo, float yo,
                             const render::view_transform& T, const render::point_4& pivot);

// Duplicates the selection in place at the current level; the copy becomes the
// selection. Returns false when nothing could be copied (no room, no free slot).
bool cloneSelection();

// Draws the drag box and the construction lines of a face being built (screen lines).
void drawSelectDragBox(render::RenderDevice& device);

} // namespace facetor::select
