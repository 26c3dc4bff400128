// camera.cpp: GameTask's camera work and the camera views (camera.h).
#include "select/camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/frame.h"
#include "render/overlay.h"
#include "select/select_state.h"

namespace facetor::select {

namespace {
// True while key k's bit is set in game_input, the per-frame snapshot of held keys; keyBit turns
// the key into its mask.
bool held(const SelectState& s, Key k) {
  return (s.game_input & keyBit(k)) != 0;
}

// velocity += k × row `row` of the camera matrix.
void addRowToVelocity(GEOM_CAMERA& c, int row, float k) {
  // applyCameraView reads row 1 as the up axis and row 2 as the forward axis, so adding a row
  // moves the camera along its own axes rather than the world's.
  c.GO_vel_x += k * c.matrix.GetElement(row, 0);
  c.GO_vel_y += k * c.matrix.GetElement(row, 1);
  c.GO_vel_z += k * c.matrix.GetElement(row, 2);
}

// Held keys add kCameraTurnStep every frame, so without this cap a long press would keep spinning
// the camera faster.
float clampRate(float v) {
  return std::clamp(v, -kCameraRateLimit, kCameraRateLimit);
}

// matrix = R × matrix for a rotation of trunc(rate × fpu) AND 1023 about one axis.
void rotateCamera(GEOM_CAMERA& c, float rate, float fpu, int axis) {
  // Skips building a rotation matrix for an axis that is not turning.
  if (rate == 0.0f) return;
  // The cast truncates toward zero and the mask wraps the result into 0..1023. For example, rate ×
  // fpu = -3.7 truncates to -3, and -3 & 1023 = 1021. A product smaller than one in size gives
  // angle 0.
  const int angle = static_cast<int>(std::trunc(rate * fpu)) & 1023;
  render::matrix_4x4 r;
  if (axis == 0)
    r.ConcatenateYRotation2(angle);
  else if (axis == 1)
    r.ConcatenateXRotation2(angle);
  else
    r.ConcatenateZRotation2(angle);
  // The rotation is multiplied on the left of the stored orientation, so the turns pile up from
  // frame to frame. Axis 0 (turn) uses Y, axis 1 (pitch) uses X and axis 2 (roll) uses Z.
  c.matrix = r * c.matrix;
}

// Puts a plain message on the info bar. The save, restore and fixed-view messages below all use
// it.
void notice(const char* text) {
  // A notice never replaces an error still holding the bar.
  if (render::overlay().gInfoErrorOverride > 0.0f) return;
  render::infoBar().notice(text);
}
} // namespace

// Publishes testCamera to the renderer. Origin is the camera position, Viewpoint is one
// forward-row step ahead of it, and Up is row 1 of the orientation.
void applyCameraView() {
  GEOM_CAMERA& c = selectState().testCamera;
  render::FrameGlobals& f = render::frame();
  const render::point_4 position{c.x, c.y, c.z};
  const render::vector_4 forward{c.matrix.GetElement(2, 0), c.matrix.GetElement(2, 1),
                                 c.matrix.GetElement(2, 2)};
  const render::vector_4 up{c.matrix.GetElement(1, 0), c.matrix.GetElement(1, 1),
                            c.matrix.GetElement(1, 2)};
  f.Origin = position;
  f.Viewpoint = render::point_4{c.x + forward.GetX(), c.y + forward.GetY(), c.z + forward.GetZ()};
  f.Up = up;
  // The previous view is saved before finalMatrix is rebuilt, so this copy must come first.
  c.oldMatrix = c.finalMatrix;
  c.finalMatrix = render::view_transform(position, forward, up).get_matrix();
  const auto& e = c.finalMatrix.aElements;
  // camMatrix is finalMatrix transposed: its first four entries are e[0], e[4], e[8] and e[12],
  // which is column 0 of the flat array.
  c.camMatrix = render::D3DMATRIX{e[0], e[4], e[8],  e[12], e[1], e[5], e[9],  e[13],
                                  e[2], e[6], e[10], e[14], e[3], e[7], e[11], e[15]};
}

// One frame of camera control. Keys change the rates and the velocity, the rates rotate the
// orientation, the view is published, and then the position moves and every rate and velocity
// decays.
void GameTask() {
  SelectState& s = selectState();
  GEOM_CAMERA& c = s.testCamera;
  const float fpu = render::frame().FPUf;

  // H toggles the grid, except while the console is open and takes the typing.
  render::OverlayGlobals& ov = render::overlay();
  if (ov.ascii_key == 'H' && !ov.showConsole) {
    render::toggleShowGrid();
    // Clearing ascii_key consumes the press so nothing else acts on it.
    ov.ascii_key = 0;
  }

  keyboardNudge();

  // The step grows with FPUf, so a longer frame time moves the camera further for each held frame.
  const float move = kCameraMoveStep * fpu;
  // Without Shift the arrow keys turn and pitch. With Shift they slide the camera along its row 0
  // and row 1 axes instead.
  if (s.gShiftHeld == 0) {
    if (held(s, Key::Left)) c.turn_rate += kCameraTurnStep;
    if (held(s, Key::Right)) c.turn_rate -= kCameraTurnStep;
    if (held(s, Key::Up)) c.pitch_rate -= kCameraTurnStep;
    if (held(s, Key::Down)) c.pitch_rate += kCameraTurnStep;
    c.turn_rate = clampRate(c.turn_rate);
    c.pitch_rate = clampRate(c.pitch_rate);
  } else {
    if (held(s, Key::Left)) addRowToVelocity(c, 0, -move);
    if (held(s, Key::Right)) addRowToVelocity(c, 0, move);
    if (held(s, Key::Up)) addRowToVelocity(c, 1, move);
    if (held(s, Key::Down)) addRowToVelocity(c, 1, -move);
  }
  // Roll (X and C) and forward/back (A and Z) work whether or not Shift is held.
  if (held(s, Key::X)) c.roll_rate -= kCameraTurnStep;
  if (held(s, Key::C)) c.roll_rate += kCameraTurnStep;
  c.roll_rate = clampRate(c.roll_rate);
  if (held(s, Key::A)) addRowToVelocity(c, 2, move);
  if (held(s, Key::Z)) addRowToVelocity(c, 2, -move);

  // Each call multiplies on the left, so when more than one rate is nonzero the order turn, pitch,
  // roll changes the result.
  rotateCamera(c, c.turn_rate, fpu, 0);
  rotateCamera(c, c.pitch_rate, fpu, 1);
  rotateCamera(c, c.roll_rate, fpu, 2);

  // The view is published before the velocity is added below, so the frame draws from where the
  // camera stood at the start of it.
  applyCameraView();

  c.x += c.GO_vel_x;
  c.y += c.GO_vel_y;
  c.z += c.GO_vel_z;
  // Multiplying by kCameraDecay every frame lets turning and movement coast down after the keys
  // are released instead of stopping at once.
  c.turn_rate *= kCameraDecay;
  c.pitch_rate *= kCameraDecay;
  c.roll_rate *= kCameraDecay;
  c.GO_vel_x *= kCameraDecay;
  c.GO_vel_y *= kCameraDecay;
  c.GO_vel_z *= kCameraDecay;
}

// With digits 1 to 4, Control saves the camera to a backup slot and a plain press restores it.
// Digits 5 to 9 and 0 without Control snap the orientation to a fixed view. Returns whether the
// key was used.
bool cameraViewKey(int digit, bool control) {
  SelectState& s = selectState();
  if (digit >= 1 && digit <= 4) {
    // Digits 1..4 map to slots 0..3.
    GEOM_CAMERA& slot = s.gCameraBackups[static_cast<std::size_t>(digit - 1)];
    char text[64];
    if (control) {
      slot = s.testCamera;
      std::snprintf(text, sizeof text, "$r2$g2$b7Saving Camera View %i", digit);
    } else {
      // The whole camera is copied back, including its position, velocity and rates, not only its
      // orientation.
      s.testCamera = slot;
      std::snprintf(text, sizeof text, "$r2$g2$b7Restoring Camera View %i", digit);
    }
    notice(text);
    return true;
  }
  // Control with digits 0 or 5 to 9 is reported as unused.
  if (control) return false;
  struct FixedView {
    int digit;
    int axis; // 0 about y, 1 about x
    int angle;
    const char* message;
  };
  // Digits 5 to 8 yaw about Y by 0, 256, 512 and 768. Digits 9 and 0 pitch about X.
  static constexpr FixedView kViews[] = {
      {5, 0, 0, "$r2$g2$b7Plus Z Camera View"},    {6, 0, 256, "$r2$g2$b7Minus X Camera View"},
      {7, 0, 512, "$r2$g2$b7Minus Z Camera View"}, {8, 0, 768, "$r2$g2$b7Plus X Camera View"},
      {9, 1, 768, "$r2$g2$b7Down Camera View"},    {0, 1, 256, "$r2$g2$b7Up Camera View"},
  };
  for (const FixedView& v : kViews) {
    if (v.digit != digit) continue;
    render::matrix_4x4 m;
    if (v.axis == 0)
      m.ConcatenateYRotation2(v.angle);
    else
      m.ConcatenateXRotation2(v.angle);
    // Only the orientation is replaced. Position, velocity and any turning rate carry on from the
    // new view.
    s.testCamera.matrix = m;
    notice(v.message);
    return true;
  }
  return false;
}

} // namespace facetor::select
