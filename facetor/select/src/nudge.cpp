// nudge.cpp: keyboard nudges and rotations of the selected object (camera.h).
#include <cmath>

#include "facetor_model/geom_table.h"
#include "render/overlay.h"
#include "select/camera.h"
#include "select/select_state.h"

namespace facetor::select {

namespace {
constexpr int kSlowFrames = 10;         // frames a key runs at the small step
constexpr float kMoveStepSlow = 0.005f; // world units per frame, per frame held
constexpr float kMoveStepFast = 0.01f;
constexpr float kTurnStepSlow = 0.5f; // 1024ths of a turn per frame, per frame held
constexpr float kTurnStepFast = 1.0f;
constexpr float kReleaseDecay = 0.5f;

struct AxisKeys {
  Key minus, plus;
};
constexpr AxisKeys kX{Key::Q, Key::W}, kY{Key::F, Key::R}, kZ{Key::E, Key::D};

// Steps one rate by its keys; returns true when a key of the axis is held (then the
// rate applies this frame). Without a key the rate halves and the count restarts.
bool stepRate(const AxisKeys& keys, float& rate, std::int16_t& hold, float slow, float fast) {
  const std::uint32_t in = selectState().game_input;
  const bool minus = (in & keyBit(keys.minus)) != 0, plus = (in & keyBit(keys.plus)) != 0;
  if (!minus && !plus) {
    rate *= kReleaseDecay;
    hold = 0;
    return false;
  }
  const float step = hold < kSlowFrames ? slow : fast;
  if (plus) rate += step;
  if (minus) rate -= step;
  if (hold < INT16_MAX) ++hold;
  return true;
}

void moveAxis(GEOMOBJ& o, int coord, float amount) {
  if (amount == 0.0f) return;
  noteGeomChanged();
  selectState().selectionMovedThisFrame = true;
  if (geomTool().gSelectionLevel == kLevelObject) {
    (coord == 0 ? o.x : (coord == 1 ? o.y : o.z)) += amount;
    return;
  }
  for (std::int16_t v : validSelectedVertices())
    o.vertexBuffer[static_cast<std::size_t>(v)].aElements[coord] += amount;
}

void rotateBy(std::int16_t obj, float rate, matrix_4x4 (*rotation)(int)) {
  const int angle = static_cast<int>(std::trunc(rate)) & 1023;
  if (angle == 0) return;
  applyRotationToGeomObjVertex(obj, rotation(angle));
  selectState().selectionMovedThisFrame = true;
}
} // namespace

void keyboardNudge() {
  SelectState& s = selectState();
  const std::int16_t sel = geomTool().gSelectedObject;
  GEOMOBJ* o = selectedGeomObj();
  if (o == nullptr) return;
  const render::OverlayGlobals& ov = render::overlay();

  if (s.gShiftHeld == 0) {
    if (ov.gbStopX && stepRate(kX, s.xRate, s.xHold, kMoveStepSlow, kMoveStepFast))
      moveAxis(*o, 0, s.xRate);
    if (ov.gbStopY && stepRate(kY, s.yRate, s.yHold, kMoveStepSlow, kMoveStepFast))
      moveAxis(*o, 1, s.yRate);
    if (ov.gbStopZ && stepRate(kZ, s.zRate, s.zHold, kMoveStepSlow, kMoveStepFast))
      moveAxis(*o, 2, s.zRate);
    s.rxRate *= kReleaseDecay;
    s.ryRate *= kReleaseDecay;
    s.rzRate *= kReleaseDecay;
    s.rxHold = s.ryHold = s.rzHold = 0;
    return;
  }
  if (geomTool().gSelectionLevel != kLevelObject) return;
  const bool rx = stepRate(kX, s.rxRate, s.rxHold, kTurnStepSlow, kTurnStepFast);
  const bool ry = stepRate(kY, s.ryRate, s.ryHold, kTurnStepSlow, kTurnStepFast);
  const bool rz = stepRate(kZ, s.rzRate, s.rzHold, kTurnStepSlow, kTurnStepFast);
  if (rx) rotateBy(sel, s.rxRate, &xRotationMatrix);
  if (rz) rotateBy(sel, s.rzRate, &zRotationMatrix);
  if (ry) rotateBy(sel, s.ryRate, &yRotationMatrix);
}

} // namespace facetor::select
