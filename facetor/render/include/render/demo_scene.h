// demo_scene.h: a small scene for the frame renderer: a camera over the edit grid, a
// box drawn as editor geometry (drawPoly with its edges) and the same box as an
// engine object (software mesh path), with the overlays. Used by the
// facetor-render-frame program and the golden-picture tests.
#pragma once

#include <array>

#include "render/device.h"
#include "render/sc1_model.h"

namespace render {

struct DemoSceneOptions {
  bool editorBox = true;          // the box drawn through drawPoly
  bool engineBox = true;          // the box as an engine object
  bool consoleOpen = false;       // console rolled out fully with a few lines typed
  int mouseX = 320, mouseY = 300; // the editor pointer (hover over the tool bar to highlight)
  int selectionLevel = 1;
};

// Owns the box model the engine object points at.
struct DemoScene {
  std::array<point_4, 8> vertices;
  std::array<SC1face_t, 6> faces{};
  std::array<MatDef, 1> materials{};
  SC1header_t model;
};

// Resets the engine, attaches the device (loading the interface bitmaps), sets the
// projection, camera, hooks and overlays, and fills `scene`. Call RenderFrame next.
void setUpDemoScene(RenderDevice& device, DemoScene& scene, const DemoSceneOptions& options);

} // namespace render
