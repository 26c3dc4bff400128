// frame.h: one whole frame: the engine object table and its mesh models, the
// ordering table (a bucket sort of screen-space primitives), the 2D interface quads,
// RenderFrame in its fixed order and the frame clock.
//
// Order of a frame: animation clock, lost-surface check, clear, camera, engine
// objects (transformed, lit, projected, clipped and bucketed), then the overlays
// (console, tool cursor, tool bar with its bars), the drag box, the edit grid, the
// editor's geometry (the drawEditorGeometry hook), the ordering table, and the
// clock. Buckets run far (0) to near (1023); within a bucket the newest primitive is
// drawn first. Bucket 1023 holds only 2D interface quads, so they cover every 3D
// primitive.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "render/device.h"
#include "render/maths.h"
#include "render/primitives.h"
#include "render/sc1_model.h"

namespace render {

inline constexpr int kMaxGameObjects = 100;
inline constexpr int kMaxTransformedVertices = 131072;
inline constexpr int kMaxTLVertices = 500000;
inline constexpr int kBarrelSize = 16384; // ring of primitives (index & 0x3FFF)
inline constexpr int kOTBuckets = 1024;
inline constexpr int kInterfaceBucket = kOTBuckets - 1;

struct HotWire {
  std::int32_t vertex = -1; // model vertex replaced, -1 none
  point_4 position;         // its model-space position
};

struct object3D {
  int active = 0;
  std::int16_t render_type = 1; // 1 software, 2 hardware (vertex buffer)
  int typeflags = 0;            // 0x1000: faces the camera
  float x = 0, y = 0, z = 0;
  int angle_x = 0, angle_y = 0, angle_z = 0;
  float old_x = 0, old_y = 0, old_z = 0;
  int old_angle_x = 0, old_angle_y = 0, old_angle_z = 0;
  int changed_orient = 0; // 1: the cached transform is valid
  int tvert_base_index = 0, shades_base_index = 0;
  const SC1header_t* model_base = nullptr;
  const SC1header_t* old_model_base = nullptr;  // the model drawn last frame
  const SC1header_t* model_base_low1 = nullptr; // beyond 15 units
  const SC1header_t* model_base_low2 = nullptr; // beyond 25 units
  float scale = 1.0f;
  const std::vector<MeshVertex>* lpvbModelBase = nullptr;
  int base_page = 0;
  int GO_Red = 0;
  HotWire HotWired_Vertex[4];
};

struct OT_Prim {
  std::int32_t link = -1;       // next in the bucket, -1 ends
  std::int32_t prim_tpage = -1; // Texture entry, -1 none
  std::int32_t prim_numvertex = 0;
  std::int32_t prim_vertInd[8] = {}; // [0]: first of a consecutive run in aTLVertices
  float prim_otz = 0.0f;
  std::int32_t flags = 0; // bit 0 blended, bit 1 multiplicative (else additive)
};

struct FrameHooks {
  // Draws the editor's geometry through the primitives (offsets: screen centre).
  std::function<void(RenderDevice&, float xo, float yo, const view_transform&)> drawEditorGeometry;
  // Draws the drag box and construction lines (screen lines, after the tool bar).
  std::function<void(RenderDevice&)> drawDragBox;
  // Runs after the overlays are queued and before the ordering table is drawn.
  std::function<void(RenderDevice&)> beforeDrawOT;
};

struct FrameGlobals {
  // Engine objects and shared per-frame arrays.
  std::array<object3D, kMaxGameObjects> game_object;
  int FINAL_base_object = 0;
  std::vector<point_4> TransformedVertices;       // kMaxTransformedVertices, world space
  std::vector<ProjectedVertex> ProjectedVertices; // projection of TransformedVertices
  std::vector<std::array<std::int16_t, 3>> TransformedVertexLight;
  std::vector<std::array<std::int16_t, 3>> TransformedVertexOrgLight;
  std::vector<D3DTLVERTEX> aTLVertices; // kMaxTLVertices
  int lTLVertCnt = 0;
  std::vector<OT_Prim> OT_Prim_barrel; // kBarrelSize
  int current_barrel_prim = 0;
  int primsThisFrame = 0;
  std::array<std::int32_t, kOTBuckets> OT_table;
  bool loggedVertexLimit = false, loggedPrimLimit = false, loggedVertexBase = false;

  // Lights for the software mesh path.
  int AmbientR = 64, AmbientG = 64, AmbientB = 64;
  bool LightSource1Active = true, LightSource2Active = false;
  int LightSource1R = 191, LightSource1G = 191, LightSource1B = 191;
  int LightSource2R = 0, LightSource2G = 0, LightSource2B = 0;
  vector_4 LightSourceDirection2{0, -1, 0};
  bool doPlayerOmni = false;
  int forceSoftwareRendering = 0;

  // Camera.
  point_4 Origin{0, 0, -10};
  point_4 Viewpoint{0, 0, 0};
  vector_4 Up{0, 1, 0};
  matrix_4x4 ViewPerspective; // zero except [0][0] = [1][1] = half height, [2][2] = 1
  matrix_4x4 SecondCamera;    // camera matrix of GameView 1 and 2
  int GameView = 0;
  int debug_mode = 0, edit_mode = 0;
  point_4 testCamera{0, 0, 0};
  view_transform cameraView;   // world to camera, this frame
  view_transform softwareView; // ViewPerspective x cameraView
  D3DMATRIX deviceView{};

  // Frame clock.
  std::uint32_t FrameCount = 0;
  std::uint32_t FrameTime = 0, oldFrameTime = 0, FrameTime0 = 0, FrameCount0 = 0;
  std::uint32_t FrameRate = 0, frameClicks = 0, fpu = 0;
  float FPUf = 0.0f;
  float cycleCount4f = 0.0f;
  int cycleCount4 = 0;
  std::uint64_t gCpuTime = 0, gLastCpuTime = 0;
  float ft = 0.0f;
  std::function<std::uint32_t()> timeSource;  // default platform::timeGetTime
  std::function<std::uint64_t()> cycleSource; // default readTimeStampCounter

  FrameHooks hooks;
};
FrameGlobals& frame();
// Restores every field to its start value and clears the ordering table.
void resetFrame();
// ViewPerspective for a render target of the given height.
void setViewPerspective(int height);

void Init_GameObjects();
int FindFreeGameObject();
void Process_GameObjects();

void ClearOT();
void DrawOT(RenderDevice& device);
void BeginDraw(RenderDevice& device);
void EndDraw(RenderDevice& device);

// 2D quads into the interface bucket. Corners in screen pixels; page 0 untextured,
// else Texture entry page - 1; flags bit 0 blended, bit 1 multiplicative.
void Draw_2D_Prim(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
                  float u0, float v0, float u1, float v1, float u2, float v2, float u3, float v3,
                  int r, int g, int b, int flags, int page);
// A sprite centred on (cx, cy) from texel corners (tx0, ty0)-(tx1, ty1) of a page.
void Draw_2D_Object(float cx, float cy, int page, float tx0, float ty0, float tx1, float ty1, int r,
                    int g, int b, int flags, float scale);

// Triple-product facing tests on eye-space vertices: FacesIn2 (3 vertices, 9 floats)
// is true when E2 . (E1 x E0) < 0 (back-facing); FacesIn (4 vertices, 12 floats) when
// both triangles (0, 1, 2) and (0, 2, 3) are back-facing.
bool FacesIn(const float* v12);
bool FacesIn2(const float* v9);

void Transform_SC1Game_Object(const matrix_4x4& objectMatrix, object3D& obj,
                              const SC1header_t& model, int detail);
void ScaleTransform_SC1Game_Object(const matrix_4x4& objectMatrix, object3D& obj, float scale,
                                   const SC1header_t& model, int detail);
void MovingLight_SC1Game_Object(object3D& obj, const SC1header_t& model);
void ProjectAndDraw_SC1Game_Object(RenderDevice& device, float xo, float yo,
                                   const view_transform& T, object3D& obj,
                                   const SC1header_t& model);

// The model an object draws with at its distance from the camera position.
const SC1header_t* chooseDetailModel(const object3D& obj, const point_4& camera);

// One frame on the device attached with attachRenderDevice.
void RenderFrame(RenderDevice& device);
// The clock at the end of a frame (steps 10 and 11 of the frame).
void advanceFrameClock();

} // namespace render
