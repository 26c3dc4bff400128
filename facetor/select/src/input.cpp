// input.cpp: mouse and key handlers (input.h).
#include "select/input.h"

#include "render/overlay.h"
#include "select/camera.h"
#include "select/keyboard.h"
#include "select/picking.h"

namespace facetor::select {

namespace {
// Moves the drag box's end corner to the last cursor position and restarts the drag-box countdown
// at kDragBoxFrames, so a box keeps drawing for a while after its last update.
void dragEndToLast(SelectState& s) {
  const render::MousePosition& last = render::overlay().Last;
  s.gDragBox.endX = last.x;
  s.gDragBox.endY = last.y;
  s.gTrashDragBoxCnt = kDragBoxFrames;
}
} // namespace

// Starts a drag box of zero size at the cursor and marks the left button pressed and held for the
// next geomObjProcess pass.
void handleLeftButtonDown() {
  SelectState& s = selectState();
  render::OverlayGlobals& o = render::overlay();
  s.gDragBox = DragBox{o.Last.x, o.Last.y, o.Last.x, o.Last.y};
  s.gTrashDragBoxCnt = kDragBoxFrames;
  s.gLeftMouseButtonDown = 1;
  s.gLeftButtonUp = 0;
  s.leftHeld = true;
  s.releaseEndsHandleDrag = false;
  // The axis under the cursor at the press is kept, so the matching release can be told apart from
  // a pick.
  if (s.gOverTransformAxis != -1) s.gWasOverTransform = s.gOverTransformAxis;
  o.leftButton = true; // a click for the tool bar and action bars this frame
}

// A release fixes the box's end corner, raises gLeftButtonUp for the frame pass and notes whether
// the press began on a transform axis.
void handleLeftButtonUp() {
  SelectState& s = selectState();
  dragEndToLast(s);
  s.gLeftMouseButtonDown = 0;
  // geomObjProcess swallows this release when set, so ending a handle drag does not also select
  // vertices, faces or a face corner.
  s.releaseEndsHandleDrag = s.gWasOverTransform != -1;
  s.gWasOverTransform = -1;
  s.gLeftButtonUp = 1;
  s.leftHeld = false;
}

void handleRightButtonDown() {
  SelectState& s = selectState();
  s.gRightMouseButtonDown = 1;
  s.gRightButtonUp = 0;
  s.rightHeld = true;
}

void handleRightButtonUp() {
  SelectState& s = selectState();
  s.gRightMouseButtonDown = 0;
  s.gRightButtonUp = 1;
  s.rightHeld = false;
}

// Only the left button's state is used: while it is held (negative) the drag box follows the
// cursor.
void handleMouseMove(int leftState, int /*rightState*/) {
  if (leftState < 0) dragEndToLast(selectState());
}

// Stores the position before handleMouseMove reads it, and passes -1 for each button still held.
void handleMouseMoveTo(std::int32_t x, std::int32_t y) {
  render::overlay().Last = render::MousePosition{x, y};
  const SelectState& s = selectState();
  handleMouseMove(s.leftHeld ? -1 : 0, s.rightHeld ? -1 : 0);
}

void keyDown(Key key) {
  SelectState& s = selectState();
  s.heldKeys |= keyBit(key);
  // Finds the first scan code that maps to this editor key and, if that scan code has a character,
  // makes it this frame's ascii_key; modifiers and arrows have none, so they leave ascii_key as it
  // was.
  for (int scan = 1; scan < kScanCodeCount; ++scan) {
    if (editorKeyOfScanCode(scan) != key) continue;
    if (const int ascii = asciiKeyOfScanCode(scan)) render::overlay().ascii_key = ascii;
    break;
  }
  switch (key) {
  case Key::Shift:
    s.gShiftHeld = 1;
    break;
  case Key::Control:
    s.gControlHeld = 1;
    break;
  case Key::Alt:
    s.gAltHeld = 1;
    break;
  case Key::Delete:
    render::overlay().gDeleteReleased = false;
    break;
  default:
    break;
  }
}

void keyUp(Key key) {
  SelectState& s = selectState();
  s.heldKeys &= ~keyBit(key);
  switch (key) {
  case Key::Shift:
    s.gShiftHeld = 0;
    break;
  case Key::Control:
    s.gControlHeld = 0;
    break;
  case Key::Alt:
    s.gAltHeld = 0;
    break;
  case Key::Delete:
    render::overlay().gDeleteReleased = true;
    break;
  default:
    // Digit keys act on release: the digit (0-9) and whether Control is held go to cameraViewKey.
    if (key >= Key::Digit0 && key <= Key::Digit9)
      cameraViewKey(static_cast<int>(key) - static_cast<int>(Key::Digit0), s.gControlHeld != 0);
    break;
  }
}

} // namespace facetor::select
