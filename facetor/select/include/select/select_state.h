// select_state.h: the selection module's process-wide state: input, pick requests,
// face building, transform handles, keyboard nudges and the view camera.
//
// Everything sits in one SelectState reached through selectState();
// resetSelectState() restores the start-up values. State that the rendering engine's
// tool bar also writes (Last, gCursorMode, buildNumVertex, currentBuiltVertex,
// gTransformMovement, gbStopX/Y/Z, gbOverMenuFlag, gDeleteReleased) lives in
// render::overlay() and is used from there, so each value has one home; the edit level
// and draw type live in the model, where the tool bar sets them.
//
// Objects, vertices and faces are int16 indices with -1 for none. Screen positions
// are view pixels, y down. Everything runs on one thread in frame order.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/maths.h"
#include "render/primitives.h"

namespace facetor::select {

// Keys the editor reads. The frame samples which are held into `game_input`.
enum class Key : std::uint8_t {
  Q,
  W,
  E,
  R,
  F,
  D, // nudges: Q/W x -/+, F/R y -/+, E/D z -/+
  A,
  Z,
  X,
  C, // camera forward/back, roll
  Left,
  Right,
  Up,
  Down,
  H, // grid toggle
  Digit0,
  Digit1,
  Digit2,
  Digit3,
  Digit4,
  Digit5,
  Digit6,
  Digit7,
  Digit8,
  Digit9,
  Shift,
  Control,
  Alt,
  Delete,
  Count
};
inline constexpr std::uint32_t keyBit(Key k) {
  return 1u << static_cast<unsigned>(k);
}
static_assert(static_cast<unsigned>(Key::Count) <= 32, "game_input is a 32-bit set");

// The drag box: start and end of the current drag, view pixels.
struct DragBox {
  std::int32_t startX = 0, startY = 0, endX = 0, endY = 0;
};

struct ScreenPoint {
  std::int32_t x = 0, y = 0;
};

// The view camera. Rows of `matrix`: 0 right, 1 up, 2 forward (world directions).
struct GEOM_CAMERA {
  float x = -16.0f, y = 8.0f, z = -16.0f;
  std::int16_t angle_x = 0, angle_y = 128, angle_z = 0; // 1024ths of a turn
  float GO_vel_x = 0.0f, GO_vel_z = 0.0f, GO_vel_y = 0.0f;
  float turn_rate = 0.0f, pitch_rate = 0.0f, roll_rate = 0.0f;
  render::matrix_4x4 matrix;      // orientation
  render::matrix_4x4 finalMatrix; // world to camera, rebuilt every frame
  render::matrix_4x4 oldMatrix;   // finalMatrix of the previous frame
  render::D3DMATRIX camMatrix{};  // finalMatrix in the device's row-vector form
};
// The start-up camera: position (-16, 8, -16), facing 315 degrees about y.
GEOM_CAMERA initialCamera();

inline constexpr std::int16_t kAxisY = 0, kAxisX = 1, kAxisZ = 2; // handle numbers

struct SelectState {
  // --- input (written by the handlers in input.h) ----------------------------------
  DragBox gDragBox;
  std::int16_t gLeftMouseButtonDown = 0, gLeftButtonUp = 0;
  std::int16_t gRightMouseButtonDown = 0, gRightButtonUp = 0;
  std::int16_t gControlHeld = 0, gShiftHeld = 0, gAltHeld = 0;
  std::int16_t gTrashDragBoxCnt = 0;
  // The buttons as they physically are (the flags above are consumed by requests).
  bool leftHeld = false, rightHeld = false;
  // The release that ends a handle drag selects nothing (see geomObjProcess).
  bool releaseEndsHandleDrag = false;
  std::uint32_t heldKeys = 0;   // keys down now (Key bits)
  std::uint32_t game_input = 0; // sampled at the start of a frame
  std::uint32_t last_game_input = 0;

  // --- pick requests (object pass -> draw pass) -------------------------------------
  std::int16_t gGrabVertexObject = -1, gGrabFaceObject = -1, gBuildFaceObject = -1;
  std::int16_t gBuildFaceFoundLink = -1;

  // --- face building (gCursorMode, buildNumVertex, currentBuiltVertex: overlay) -------
  std::array<std::int16_t, 4> buildFace{-1, -1, -1, -1};
  std::array<ScreenPoint, 4> buildFacePoints{};

  // --- transform handles --------------------------------------------------------------
  std::int16_t gOverTransformAxis = -1, gWasOverTransform = -1, gOldOverTransform = -1;
  std::int16_t gTAxisX = 0, gTAxisY = 0;
  ScreenPoint posLastTimeIn;
  // Set when a handle drag or a nudge moved the selection this frame; only then does
  // a single selected vertex snap (cleared by the draw pass).
  bool selectionMovedThisFrame = false;

  // --- keyboard nudging -----------------------------------------------------------------
  float xRate = 0, yRate = 0, zRate = 0;    // world units per frame
  float rxRate = 0, ryRate = 0, rzRate = 0; // 1024ths of a turn per frame
  std::int16_t xHold = 0, yHold = 0, zHold = 0;
  std::int16_t rxHold = 0, ryHold = 0, rzHold = 0;

  // --- visibility and drawing -------------------------------------------------------------
  bool gbBackFaceSelections = false;
  std::int16_t gDefaultWorldDrawType = 0; // unselected objects: 0 lines, 1 polygons

  // --- camera -----------------------------------------------------------------------------
  GEOM_CAMERA testCamera = initialCamera();
  std::array<GEOM_CAMERA, 4> gCameraBackups{initialCamera(), initialCamera(), initialCamera(),
                                            initialCamera()};

  // --- per-frame scratch of the draw pass (kept to avoid allocating every frame) ----------
  // Nothing here outlives the drawing of one object: each object is projected and its
  // faces are walked afresh every frame, so no edit of vertices or faces can leave a
  // stale copy behind.
  std::vector<render::point_4> world;
  render::ScreenProjection projection; // the object being drawn
  std::vector<int> batchCorners;       // faces queued for one batched draw
  std::vector<render::D3DTLVERTEX> lines;
  std::vector<render::D3DTLVERTEX> points;
  std::vector<std::uint8_t> faceSelected;
  std::vector<std::uint8_t> vertexSelected;
};

SelectState& selectState();
// Start-up values everywhere, scratch released.
void resetSelectState();

} // namespace facetor::select
