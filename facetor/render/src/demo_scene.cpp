// demo_scene.cpp: the demonstration scene (see demo_scene.h).
#include "render/demo_scene.h"

#include <numbers>

#include "render/display.h"
#include "render/frame.h"
#include "render/overlay.h"
#include "render/primitives.h"

namespace render {

namespace {
// A unit-metre box's corners (4 world units a side), base on the ground.
constexpr float kBox = 4.0f;
// Each row lists four corner indices into the eight vertices that fillBox writes. Indices 0–3 are
// the z = -h side, 4–7 the z = +h side, and 0, 1, 4 and 5 sit on the ground. The same table drives
// both the engine model's faces and the editor hook's quads.
constexpr int kBoxFaces[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7},
                                 {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};

// The model header is pointed at the scene's own vertex, face and material storage, so the scene
// must outlive any object3D that refers to scene.model.
void fillBox(DemoScene& s) {
  const float h = kBox / 2;
  s.vertices = {point_4{-h, 0, -h}, point_4{h, 0, -h}, point_4{h, kBox, -h}, point_4{-h, kBox, -h},
                point_4{-h, 0, h},  point_4{h, 0, h},  point_4{h, kBox, h},  point_4{-h, kBox, h}};
  for (int f = 0; f < 6; ++f) {
    SC1face_t& face = s.faces[static_cast<std::size_t>(f)];
    // The face is value-reset first, so fields not set below (UV and colour links among them)
    // start from their defaults rather than from earlier contents.
    face = SC1face_t{};
    face.num_vertices = 4;
    face.material_id = 0;
    for (int k = 0; k < 4; ++k) face.links[k] = kBoxFaces[f][k];
  }
  // The only material has Type 0, which validateSC1Model and ProjectAndDraw treat as untextured,
  // so no UV array is needed.
  s.materials[0] = MatDef{0, 0, RGBf{255, 255, 255}, 0.0f};
  s.model = SC1header_t{};
  s.model.num_vertices = 8;
  s.model.num_faces = 6;
  s.model.vertices = s.vertices.data();
  s.model.faces = s.faces.data();
  s.model.num_exp_mats = 1;
  s.model.Matdefs = s.materials.data();
}

class DemoActions final : public EditorActions {
public:
  bool objectSelected() const override { return true; }
  std::string selectedObjectName() const override { return "Box01"; }
  bool selectedObjectEditable() const override { return true; }
};
} // namespace

void setUpDemoScene(RenderDevice& device, DemoScene& scene, const DemoSceneOptions& options) {
  // All resets come before any setting below, because each later step writes into the freshly
  // reset globals; attachRenderDevice must follow resetDisplay because it records the device in
  // the display globals.
  resetPipeline();
  resetDisplay();
  resetFrame();
  resetOverlay();
  display().HaveZBuffer = 1;
  attachRenderDevice(device);
  D3DMATRIX proj;
  // A field of view of pi/2 with aspect 1 and near plane 1 gives a cotangent of 1, so x and y are
  // scaled by 1 and gTransC becomes 1.
  SetProjectionMatrixGlobals(proj, std::numbers::pi_v<float> / 2.0f, 1.0f, 1.0f,
                             pipeline().gFarClipPlane);
  setViewPerspective(device.height());
  pipeline().LightSourceDirection1 = vector_4{0.4f, 0.8f, -0.45f};
  pipeline().LightSourceDirection1.Normalize();

  FrameGlobals& f = frame();
  f.Origin = point_4{14, 13, -22};
  f.Viewpoint = point_4{2, 1, 0};
  // A clock fixed at zero keeps the elapsed time at 0 every frame, and the frame-rate branch of
  // advanceFrameClock never fires.
  f.timeSource = [] { return 0u; };

  fillBox(scene);
  if (options.engineBox) {
    object3D& obj = f.game_object[0];
    obj.active = 1;
    // render_type 1 sends this object down the software transform path in drawObject, at x = 8
    // with a y angle of 96.
    obj.render_type = 1;
    obj.x = 8;
    obj.angle_y = 96;
    obj.model_base = &scene.model;
    obj.tvert_base_index = 0;
    obj.shades_base_index = 0;
  }
  if (options.editorBox) {
    // The hook captures a pointer, not a copy, so the scene must stay alive while frame().hooks
    // holds this lambda.
    const DemoScene* s = &scene;
    f.hooks.drawEditorGeometry = [s](RenderDevice& dev, float xo, float yo,
                                     const view_transform& T) {
      for (const auto& face : kBoxFaces) {
        const point_4 quad[4] = {s->vertices[static_cast<std::size_t>(face[0])],
                                 s->vertices[static_cast<std::size_t>(face[1])],
                                 s->vertices[static_cast<std::size_t>(face[2])],
                                 s->vertices[static_cast<std::size_t>(face[3])]};
        point_4 moved[4];
        for (int k = 0; k < 4; ++k)
          moved[k] = point_4{quad[k].GetX() - 6.0f, quad[k].GetY(), quad[k].GetZ()};
        // The filled quad is drawn first, then its four edges in white; (k + 1) % 4 closes the
        // outline back to corner 0.
        drawPoly(moved, 4, 96, 160, 224, dev, xo, yo, T, 0);
        for (int k = 0; k < 4; ++k)
          drawLine(moved[k], moved[(k + 1) % 4], 255, 255, 255, dev, xo, yo, T);
      }
    };
  }

  // The object is static, so the pointer handed to setEditorActions stays valid after this
  // function returns.
  static DemoActions actions;
  setEditorActions(&actions);
  OverlayGlobals& o = overlay();
  o.Last = MousePosition{options.mouseX, options.mouseY};
  facetor::geomTool().gSelectionLevel = static_cast<std::int16_t>(options.selectionLevel);
  if (options.consoleOpen) {
    o.showConsole = true;
    o.consoleRollout = 254;
    // The banner, typed out in full.
    doConsoleMessage(CM_CONSOLE_INIT);
    for (int i = 0; i < 200; ++i) processAddConsoleMessage();
    const char* typed = "VERSION";
    // Copies the seven characters of "VERSION" with no terminator; userLinePos 7 puts the cursor
    // just past the last one.
    for (int i = 0; typed[i]; ++i) o.userInputLine[static_cast<std::size_t>(i)] = typed[i];
    o.userLinePos = 7;
  }
}

} // namespace render
