// camera.h: the frame task's keyboard work: nudges of the selected object, the view
// camera's keys, rates, velocities and decay, and the saved and fixed camera views.
//
// Rates are in 1024ths of a turn per frame-time unit (render::frame().FPUf,
// milliseconds per frame); velocities in world units per frame.
#pragma once

#include <cstdint>

namespace facetor::select {

inline constexpr float kCameraTurnStep = 0.125f;   // rate added per frame a key is held
inline constexpr float kCameraRateLimit = 0.5f;    // |rate| clamp
inline constexpr float kCameraMoveStep = 0.03125f; // × FPUf per frame a key is held
inline constexpr float kCameraDecay = 0.75f;       // rates and velocity, every frame

// One frame of the frame task: H toggles the grid, the nudges, the camera keys, the
// rotations (turn about y, pitch about x, roll about z), the view rebuild, the
// position update and the decay. Uses game_input sampled for this frame.
void GameTask();
// The keyboard nudges of the selected object (step 2 of GameTask).
void keyboardNudge();
// Writes the camera's view into the rendering engine (Origin, Viewpoint, Up) and
// rebuilds finalMatrix and camMatrix.
void applyCameraView();
// Key-release camera views: digit 0-9, with Ctrl held for saving 1-4. Returns true
// when the key was a camera-view key.
bool cameraViewKey(int digit, bool control);

} // namespace facetor::select
