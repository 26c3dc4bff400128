// select_test.cpp: picking, face building, handles, nudges and camera through the
// headless editor session, frame by frame as the user would drive them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <vector>

#include "facetor_model/geom_table.h"
#include "render/frame.h"
#include "render/overlay.h"
#include "render/primitives.h"
#include "render/software_device.h"
#include "select/camera.h"
#include "select/editor_script.h"
#include "select/editor_session.h"
#include "select/picking.h"

namespace facetor::select {
namespace {

// Integer screen position. screenOf truncates projected coordinates into it, and click and drag
// move the mouse to it.
struct Pixel {
  int x, y;
};

// A session looking along +z from (0, 0, -20): world (x, y, 0) lands near
// (320 + 12x, 240 - 12y). Snapping is off unless a test turns it on, so single
// selected vertices stay where the test puts them.
class SelectTest : public ::testing::Test {
protected:
  // The camera is placed and applied before the first frame, so that frame already projects with
  // it. That first frame runs once the camera, snap and grid settings are in place, so every test
  // starts from a session that has drawn a frame.
  void SetUp() override {
    placeCamera(0, 0, -20);
    geomTool().gDoVertexSnap = false;
    render::overlay().gShowGrid = false;
    session.runFrame();
  }

  // Writes the shared selectState().testCamera rather than anything owned by the fixture, so a
  // fresh session can read the same camera. The matrix is re-initialised here and applyCameraView
  // runs last; without that last call the new position is not taken into the view.
  static void placeCamera(float x, float y, float z) {
    GEOM_CAMERA& c = selectState().testCamera;
    c.x = x;
    c.y = y;
    c.z = z;
    c.matrix.init();
    applyCameraView();
  }

  // An object from vertices (object space) and faces given as corner lists.
  static std::int16_t makeObject(const std::vector<point_4>& vertices,
                                 const std::vector<std::vector<int>>& faces, float x = 0,
                                 float y = 0, float z = 0) {
    // Takes a free slot and allocates arrays of 512 and 256 entries. EXPECT_TRUE is used because
    // gtest's ASSERT_* macros only compile in functions returning void, and this helper returns
    // the slot index. Vertices are appended in the order given, so their indices match the
    // positions in the vertices argument.
    const std::int16_t i = findAvailableGeomObj();
    GEOMOBJ& o = geomTool().geomObj[static_cast<std::size_t>(i)];
    EXPECT_TRUE(allocGeomObjArrays(o, 512, 256));
    o.x = x;
    o.y = y;
    o.z = z;
    for (const point_4& v : vertices) appendGeomObjVertex(i, v);
    for (const auto& corners : faces) {
      GEOMFACE f;
      f.numVert = static_cast<std::int32_t>(corners.size());
      for (std::size_t k = 0; k < corners.size(); ++k) f.links[k] = corners[k];
      appendGeomObjFace(i, f);
    }
    return i;
  }
  // A square of side 2h in the plane z = 0 of its object, facing the camera.
  static std::int16_t makeSquare(float x, float y, float z, float h = 2.0f, bool facing = true) {
    // Reversing the corner order gives the opposite winding. The back-face test uses this to get a
    // square that faces away from the camera.
    std::vector<std::vector<int>> faces = {facing ? std::vector<int>{0, 1, 2, 3}
                                                  : std::vector<int>{3, 2, 1, 0}};
    // Corners are in object space and the object position offsets them. For example,
    // makeSquare(-5, 0, 0) with h = 2 spans world x from -7 to -3 and y from -2 to 2.
    return makeObject({{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}}, faces, x, y, z);
  }

  GEOMOBJ& obj(std::int16_t i) { return geomTool().geomObj[static_cast<std::size_t>(i)]; }

  // Projects a world point with the session's device, centre (320, 240) and the current software
  // view. The casts truncate toward zero. With the SetUp camera, (2, 2, 0) lands near (320 + 24,
  // 240 - 24) = (344, 216).
  Pixel screenOf(float x, float y, float z) {
    const render::XYZRESULT r = render::projectVertex(render::point_4{x, y, z}, session.device(),
                                                      320, 240, render::frame().softwareView);
    return {static_cast<int>(r.x), static_cast<int>(r.y)};
  }

  // The press gets a frame of its own before the release, so the session sees a press with no
  // movement. Two frames follow the release before the test reads any state.
  void click(Pixel p) {
    session.mouseMove(p.x, p.y);
    session.leftDown();
    session.runFrame();
    session.leftUp();
    session.runFrames(2);
  }
  // A press frame at the start, a frame with the mouse at the end while still held, then the
  // release and two more frames. The session therefore sees one box from `from` to `to`.
  void drag(Pixel from, Pixel to) {
    session.mouseMove(from.x, from.y);
    session.leftDown();
    session.runFrame();
    session.mouseMove(to.x, to.y);
    session.runFrame();
    session.leftUp();
    session.runFrames(2);
  }
  // Sets the selected object directly, then the edit level. An ASSERT failure inside this void
  // helper returns only from the helper; the calling test goes on.
  void select(std::int16_t object, std::int16_t level) {
    geomTool().gSelectedObject = object;
    ASSERT_TRUE(session.setLevel(level));
  }
  // The list is read only up to gNumSelectedVertex, since entries past the count are not part of
  // the selection.
  static std::vector<std::int16_t> selectedVertices() {
    const GeomToolState& m = geomTool();
    return {m.gSelectedVertexList.begin(), m.gSelectedVertexList.begin() + m.gNumSelectedVertex};
  }
  static std::vector<std::int16_t> selectedFaces() {
    const GeomToolState& m = geomTool();
    return {m.gSelectedFacesList.begin(), m.gSelectedFacesList.begin() + m.gNumSelectedFaces};
  }

  EditorSession session;
};

using V = std::vector<std::int16_t>;

// Both squares are centred on the world z axis, so the screen centre (320, 240) hits both, and
// only depth and creation order decide the pick.
TEST_F(SelectTest, ObjectClickPicksNearerObjectAndOlderOnEqualDepth) {
  struct Case {
    const char* name;
    float firstZ, secondZ; // the first object made is the older one
    int winner;            // 0 first, 1 second
  };
  const Case cases[] = {
      {"nearer made first", 0, 10, 0},
      {"nearer made second", 10, 0, 1},
      {"equal depth: older wins", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The object list is emptied for each case, so slot allocation starts over and `a` is always
    // the older object.
    releaseAllGeomObj();
    initGeomObjList();
    const std::int16_t a = makeSquare(0, 0, c.firstZ);
    const std::int16_t b = makeSquare(0, 0, c.secondZ);
    // The selection is cleared and one frame draws both new squares before the click lands.
    geomTool().gSelectedObject = -1;
    session.runFrame();
    click({320, 240});
    EXPECT_EQ(geomTool().gSelectedObject, c.winner == 0 ? a : b);
  }
}

TEST_F(SelectTest, ObjectWithoutFacesIsNeitherDrawnNorPickable) {
  // The face list is empty. After two frames the object's scrExt.zOK is still 0, and a click on
  // its centre leaves the selection at -1.
  const std::int16_t o = makeObject({{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}}, {});
  geomTool().gSelectedObject = -1;
  session.runFrames(2);
  EXPECT_EQ(obj(o).scrExt.zOK, 0);
  click({320, 240});
  EXPECT_EQ(geomTool().gSelectedObject, -1);
}

// At vertex level a click with no movement leaves the existing selection {0} unchanged, even
// though the cursor is on vertex 2.
TEST_F(SelectTest, ClickWithoutDragSelectsNoVertexButTheFaceUnderTheCursor) {
  const std::int16_t o = makeSquare(0, 0, 0);
  select(o, kLevelVertex);
  addSelectedVertex(0);
  session.runFrame();
  click(screenOf(2, 2, 0)); // right on vertex 2
  EXPECT_EQ(selectedVertices(), V{0});

  // (330, 230) is about world (0.83, 0.83), inside the square. At quad level that click selects
  // face 0, and the vertex list is replaced by its corners in face order.
  ASSERT_TRUE(session.setLevel(kLevelQuad));
  click({330, 230});
  EXPECT_EQ(selectedFaces(), V{0});
  EXPECT_EQ(selectedVertices(), (V{0, 1, 2, 3})); // rebuilt from the face's corners
}

// 20 columns by 15 rows gives 300 vertices, x from -5 to 4.5 and y from -3.5 to 3.5. The single
// face (0, 1, 21, 20) exists so the object is drawn and pickable.
TEST_F(SelectTest, VertexBoxKeepsTheFirst256AndReportsTheLimit) {
  std::vector<point_4> grid;
  for (int row = 0; row < 15; ++row)
    for (int col = 0; col < 20; ++col)
      grid.emplace_back(static_cast<float>(col) * 0.5f - 5.0f,
                        static_cast<float>(row) * 0.5f - 3.5f, 0.0f);
  const std::int16_t o = makeObject(grid, {{0, 1, 21, 20}});
  select(o, kLevelVertex);
  session.runFrame();
  // The box from (-6, 5) to (6, -5) encloses all 300 vertices. Only indices 0 to 255 are kept, in
  // index order, and a model message is added.
  drag(screenOf(-6, 5, 0), screenOf(6, -5, 0));
  const V got = selectedVertices();
  ASSERT_EQ(got.size(), 256u);
  // ASSERT inside the loop stops at the first wrong index instead of reporting up to 256 failures.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], i);
  ASSERT_FALSE(session.modelMessages().empty());
  EXPECT_EQ(session.modelMessages().back(), "$r7$g2$b2Too Many Vertex Selected! (Max = 256)");
}

// Every case starts from {0, 1} and boxes {1, 2}. A plain box gives {1, 2}. Ctrl toggles, dropping
// 1 and adding 2 to give {0, 2}. Alt removes 1 and ignores 2, leaving {0}.
TEST_F(SelectTest, VertexBoxModifiersReplaceToggleAndRemove) {
  struct Case {
    const char* name;
    Key modifier; // Key::Count: none
    V expected;
  };
  const Case cases[] = {
      {"none replaces", Key::Count, {1, 2}},
      {"ctrl toggles", Key::Control, {0, 2}},
      {"alt removes", Key::Alt, {0}},
  };
  // Key::Count stands for "no modifier", so those cases send no key events.
  const std::int16_t o = makeSquare(0, 0, 0, 4.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    select(o, kLevelVertex);
    // The count is zeroed directly so each case rebuilds {0, 1} regardless of what the previous
    // case left.
    geomTool().gNumSelectedVertex = 0;
    addSelectedVertex(0);
    addSelectedVertex(1);
    if (c.modifier != Key::Count) session.keyDown(c.modifier);
    // Around vertices 1 (4, -4) and 2 (4, 4) only.
    drag(screenOf(2, 6, 0), screenOf(6, -6, 0));
    if (c.modifier != Key::Count) session.keyUp(c.modifier);
    EXPECT_EQ(selectedVertices(), c.expected);
  }
}

// The two quads share the edge from vertex 1 to vertex 4. The box from (-3, 1) to (3, -1) reaches
// into both faces.
TEST_F(SelectTest, TwoQuadsSharingAnEdgeSelectSixVertices) {
  const std::int16_t o =
      makeObject({{-4, -2, 0}, {0, -2, 0}, {4, -2, 0}, {-4, 2, 0}, {0, 2, 0}, {4, 2, 0}},
                 {{0, 1, 4, 3}, {1, 2, 5, 4}});
  select(o, kLevelQuad);
  drag(screenOf(-3, 1, 0), screenOf(3, -1, 0));
  EXPECT_EQ(selectedFaces(), (V{0, 1}));
  // Face 0's corners come first in face order, then face 1's corners not yet listed (2 and 5).
  // Shared corners appear once.
  EXPECT_EQ(selectedVertices(), (V{0, 1, 4, 3, 2, 5}));
}

// Each case rebuilds the object and zeroes the face count, so the first case leaves nothing behind
// for the second.
TEST_F(SelectTest, BackFacesArePickedOnlyWhenAllowed) {
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "back faces selectable" : "back faces not selectable");
    releaseAllGeomObj();
    initGeomObjList();
    const std::int16_t o = makeSquare(0, 0, 0, 2.0f, /*facing=*/false);
    select(o, kLevelQuad);
    geomTool().gNumSelectedFaces = 0;
    selectState().gbBackFaceSelections = allowed;
    session.runFrame();
    // (322, 238) is about world (0.17, 0.17), inside the reversed square.
    click({322, 238});
    EXPECT_EQ(geomTool().gNumSelectedFaces, allowed ? 1 : 0);
  }
}

// Vertices 4 at (-8, -8) and 5 at (8, -8) belong to no face until the build adds one.
TEST_F(SelectTest, BuildingAQuadTakesCornersInClickOrderAndRightClickAbandons) {
  const std::int16_t o = makeObject(
      {{-4, -4, 0}, {4, -4, 0}, {4, 4, 0}, {-4, 4, 0}, {-8, -8, 0}, {8, -8, 0}}, {{0, 1, 2, 3}});
  select(o, kLevelQuad);
  // The object sits at the origin, so object-space coordinates are world coordinates here.
  auto clickVertex = [&](int v) {
    const point_4& p = obj(o).vertexBuffer[static_cast<std::size_t>(v)];
    const Pixel at = screenOf(p.aElements[0], p.aElements[1], p.aElements[2]);
    click({at.x + 2, at.y - 2}); // within the 8-pixel reach
  };

  // The create action switches the cursor into building mode, shown by gCursorMode 1. Four vertex
  // clicks finish the face, store its links in click order with type 0, and return the mode to 0.
  render::runEditorAction(kLevelQuad, render::kActCreate);
  ASSERT_EQ(render::overlay().gCursorMode, 1);
  for (int v : {4, 5, 2, 3}) clickVertex(v);
  ASSERT_EQ(obj(o).numFaces, 2);
  const GEOMFACE& built = obj(o).faceBuffer[1];
  EXPECT_EQ(built.numVert, 4);
  EXPECT_EQ(built.type, 0);
  EXPECT_EQ((std::vector<int>{built.links[0], built.links[1], built.links[2], built.links[3]}),
            (std::vector<int>{4, 5, 2, 3}));
  EXPECT_EQ(render::overlay().gCursorMode, 0);

  render::runEditorAction(kLevelQuad, render::kActCreate);
  clickVertex(0);
  clickVertex(1);
  // A right press and release between frames ends building after two corners. The later clicks on
  // 2 and 3 build nothing, so the face count stays at 2.
  session.rightDown();
  session.runFrame();
  session.rightUp();
  session.runFrame();
  EXPECT_EQ(render::overlay().gCursorMode, 0);
  clickVertex(2);
  clickVertex(3);
  EXPECT_EQ(obj(o).numFaces, 2);
}

// One hover frame lets the session mark the x handle, gOverTransformAxis == kAxisX, before the
// press.
TEST_F(SelectTest, ShiftHandleDragMovesAnEquallyNamedCopy) {
  const std::int16_t o = makeSquare(-5, 0, 0);
  select(o, kLevelObject);
  session.runFrame();
  const Pixel onX = screenOf(-5 + 3, 0, 0); // along the x handle (1 metre = 4 units)
  session.mouseMove(onX.x, onX.y);
  session.runFrame();
  ASSERT_EQ(selectState().gOverTransformAxis, kAxisX);
  session.keyDown(Key::Shift);
  session.leftDown();
  session.runFrame();
  // 36 pixels at 12 pixels per unit is 3 units. The copy therefore ends near -5 + 3 = -2, while
  // the original stays at -5.
  session.mouseMove(onX.x + 36, onX.y); // 3 units to the right
  session.runFrames(2);
  session.leftUp();
  session.keyUp(Key::Shift);
  session.runFrame();

  // After the shift drag the selection has moved to a new slot holding a copy with the same name
  // and the one face.
  const std::int16_t copy = geomTool().gSelectedObject;
  ASSERT_NE(copy, o);
  EXPECT_STREQ(obj(copy).name, obj(o).name);
  EXPECT_FLOAT_EQ(obj(o).x, -5.0f);
  EXPECT_NEAR(obj(copy).x, -2.0f, 0.2f);
  EXPECT_EQ(obj(copy).numFaces, 1);
}

// After 20 held frames the rate reaches 0.15 and x reaches 1.325. On release, the next frame moves
// nothing, while the rate drops to 0.075 instead of returning to zero.
TEST_F(SelectTest, HeldNudgeKeyAcceleratesAndStopsAtOnce) {
  const std::int16_t o = makeSquare(0, 0, 0);
  select(o, kLevelObject);
  session.keyDown(Key::W);
  session.runFrames(20);
  EXPECT_NEAR(selectState().xRate, 0.15f, 1e-5f);
  EXPECT_NEAR(obj(o).x, 1.325f, 1e-4f);
  session.keyUp(Key::W);
  session.runFrame();
  EXPECT_NEAR(obj(o).x, 1.325f, 1e-4f);
  EXPECT_NEAR(selectState().xRate, 0.075f, 1e-5f);
}

// gbStopY is set to `enabled`, so true here means the y axis can be used. (-5, 3, 0) lies on the y
// handle of a square centred at x = -5.
TEST_F(SelectTest, DisabledYAxisIsNeitherHitNorMovable) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "y enabled" : "y disabled");
    releaseAllGeomObj();
    initGeomObjList();
    const std::int16_t o = makeSquare(-5, 0, 0);
    select(o, kLevelObject);
    render::overlay().gbStopY = enabled;
    const Pixel onY = screenOf(-5, 3, 0);
    session.mouseMove(onY.x, onY.y);
    session.runFrame();
    EXPECT_EQ(selectState().gOverTransformAxis == kAxisY, enabled);
    session.leftDown();
    session.runFrame();
    // 24 pixels up is 2 units. Holding R for three frames is a second attempt at moving, so the
    // disabled case checks that neither route changes y. The enabled threshold of 1.5 sits below
    // the 2-unit drag.
    session.mouseMove(onY.x, onY.y - 24);
    session.runFrames(2);
    session.leftUp();
    session.runFrame();
    session.keyDown(Key::R);
    session.runFrames(3);
    session.keyUp(Key::R);
    session.runFrame();
    if (enabled)
      EXPECT_GT(obj(o).y, 1.5f);
    else
      EXPECT_FLOAT_EQ(obj(o).y, 0.0f);
  }
}

// A selection alone never moves a vertex; a vertex that moves (here one nudge frame,
// +0.005 in x) snaps onto a drawn vertex in range.
TEST_F(SelectTest, SingleSelectedVertexSnapsOnlyWhenItMoves) {
  constexpr float kNudge = 0.005f;
  struct Case {
    const char* name;
    float offset;    // distance along x from the target vertex
    bool hideTarget; // the other object not drawn
    bool snaps;
  };
  const Case cases[] = {
      {"within range", 1.2f, false, true},  // squared 1.195^2 < 2.0
      {"out of range", 1.5f, false, false}, // squared 1.495^2
      {"target hidden", 1.2f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    releaseAllGeomObj();
    initGeomObjList();
    geomTool().gDoVertexSnap = true;
    // Target vertex 0 is (-2, -2) + (6, 0) = (4, -2). The moving square's vertex 1 starts at (2,
    // -2) + (-6, 0) = (-4, -2).
    const std::int16_t target = makeSquare(6, 0, 0);  // vertex 0 at world (4, -2, 0)
    const std::int16_t moving = makeSquare(-6, 0, 0); // vertex 1 at world (-4, -2, 0)
    if (c.hideTarget) obj(target).flags = kObjFlagHidden;
    select(moving, kLevelVertex);
    geomTool().gNumSelectedVertex = 0;
    addSelectedVertex(1);
    // Put vertex 1 at world (4 - offset, -2, 0).
    obj(moving).vertexBuffer[1] = point_4{4.0f - c.offset + 6.0f, -2.0f, 0.0f};
    // gbJustSaved is set so the three frames can show that a selection alone neither moves the
    // vertex nor clears the flag. The nudge below does clear it.
    geomTool().gbJustSaved = true;
    session.runFrames(3);
    // `v` is a reference into the vertex buffer, so the reads after the nudge see the updated
    // vertex.
    const point_4& v = obj(moving).vertexBuffer[1];
    EXPECT_FLOAT_EQ(v.aElements[0] + obj(moving).x, 4.0f - c.offset) << "moved by selection";
    EXPECT_TRUE(geomTool().gbJustSaved);

    // A single frame with W held moves the selected vertex once, which is the move that may snap.
    session.keyDown(Key::W);
    session.runFrame();
    session.keyUp(Key::W);
    if (c.snaps) {
      // Exact equality, because a snapped vertex takes the target's coordinates.
      EXPECT_EQ(v.aElements[0] + obj(moving).x, 4.0f);
      EXPECT_EQ(v.aElements[1] + obj(moving).y, -2.0f);
    } else {
      // The rate left over from the previous case adds a little to the step.
      EXPECT_NEAR(v.aElements[0] + obj(moving).x, 4.0f - c.offset + kNudge, 1e-3f);
    }
    EXPECT_FALSE(geomTool().gbJustSaved);
  }
}

// Saving and restoring happen on the key events themselves: infoText is checked right after keyUp,
// with no frame run.
TEST_F(SelectTest, CameraViewsSaveRestoreAndTurnWithoutMoving) {
  session.keyDown(Key::Control);
  session.keyDown(Key::Digit2);
  session.keyUp(Key::Digit2);
  session.keyUp(Key::Control);
  EXPECT_EQ(session.infoText(), "$r2$g2$b7Saving Camera View 2");
  // A copy by value, so later camera motion cannot change what is compared against.
  const GEOM_CAMERA saved = selectState().testCamera;

  // Five frames with A and Left held must change z, or the restore below would prove nothing.
  session.keyDown(Key::A); // forward, and turn left
  session.keyDown(Key::Left);
  session.runFrames(5);
  session.keyUp(Key::A);
  session.keyUp(Key::Left);
  session.runFrame();
  ASSERT_NE(selectState().testCamera.z, saved.z);

  session.keyDown(Key::Digit2);
  session.keyUp(Key::Digit2);
  EXPECT_EQ(session.infoText(), "$r2$g2$b7Restoring Camera View 2");
  const GEOM_CAMERA& now = selectState().testCamera;
  EXPECT_EQ(now.z, saved.z);
  // The whole matrix is compared exactly, so the turn is undone as well as the move.
  EXPECT_EQ(now.matrix.aElements, saved.matrix.aElements);

  const float x = now.x, y = now.y, z = now.z;
  // Digits 5 and 7 set the matrix element (2, 2) to +1 and -1 respectively, and leave x, y and z
  // exactly where the restore put them.
  for (auto [key, forwardZ, text] :
       {std::tuple{Key::Digit5, 1.0f, "$r2$g2$b7Plus Z Camera View"},
        std::tuple{Key::Digit7, -1.0f, "$r2$g2$b7Minus Z Camera View"}}) {
    session.keyDown(key);
    session.keyUp(key);
    session.runFrame();
    const GEOM_CAMERA& c = selectState().testCamera;
    EXPECT_NEAR(c.matrix.GetElement(2, 2), forwardZ, 1e-6f);
    EXPECT_EQ(session.infoText(), text);
    EXPECT_EQ(c.x, x);
    EXPECT_EQ(c.y, y);
    EXPECT_EQ(c.z, z);
  }
}

// Released at (150, 140) after a press at (100, 100). The box keeps distinct x ends for three
// frames after the release, and collapses to equal ends on the fourth.
TEST_F(SelectTest, DragBoxOutlivesTheReleaseByThreeFrames) {
  session.mouseMove(100, 100);
  session.leftDown();
  session.runFrame();
  session.mouseMove(150, 140);
  session.runFrame();
  session.leftUp();
  for (int frame = 0; frame < 3; ++frame) {
    session.runFrame();
    EXPECT_NE(selectState().gDragBox.startX, selectState().gDragBox.endX) << "frame " << frame;
  }
  session.runFrame();
  EXPECT_EQ(selectState().gDragBox.startX, selectState().gDragBox.endX);
}

// ---- scripts ---------------------------------------------------------------------------

// The draw pass keeps per-object scratch between objects and frames. Whatever is
// edited between frames (corners rewound in place, faces hidden or added, vertices
// nudged, an object replaced in a reused slot), the next frame must draw exactly
// what a fresh editor draws from the same model.
TEST_F(SelectTest, EditedObjectsDrawAsAFreshEditorDrawsThem) {
  // A 4 x 3 grid of quads with one cell split into two triangles, so faces of both
  // corner counts alternate, and a square; the world drawn solid.
  std::vector<point_4> vertices;
  // 5 by 4 vertices, x from -4 to 4 and y from -3 to 3. Index v = y * 5 + x.
  for (int y = 0; y <= 3; ++y)
    for (int x = 0; x <= 4; ++x) vertices.push_back({x * 2.0f - 4.0f, y * 2.0f - 3.0f, 0});
  std::vector<std::vector<int>> faces;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const int v = y * 5 + x;
      // Cell (1, 1) becomes faces 5 and 6, making 13 faces. Face 3 is the quad of cell (3, 0) and
      // face 7 the quad of cell (2, 1).
      if (x == 1 && y == 1) {
        faces.push_back({v, v + 1, v + 6});
        faces.push_back({v, v + 6, v + 5});
      } else {
        faces.push_back({v, v + 1, v + 6, v + 5});
      }
    }
  const std::int16_t grid = makeObject(vertices, faces, -3, 0, 2);
  const std::int16_t square = makeSquare(9, 2, 0);
  obj(grid).red = 200;
  obj(square).green = 180;
  selectState().gDefaultWorldDrawType = 1;
  select(grid, kLevelQuad);
  // World (-6, -2, 2) is object (-3, -2) in the grid at (-3, 0, 2), which lies inside cell (0, 0),
  // that is face 0.
  click(screenOf(-3 - 3, -2, 2)); // selects face 0: drawn highlighted
  ASSERT_EQ(selectedFaces(), V({0}));
  // A new device for each call, so no pixels carry over between the captured images.
  const auto drawGeometry = [] {
    render::SoftwareDevice device(640, 480);
    geomObjDraw(device, 320, 240, render::frame().softwareView);
    return device.colour().rgba;
  };
  const std::vector<std::uint8_t> before = drawGeometry();

  // Each edit lands between frames, after the objects were drawn.
  std::swap(obj(grid).faceBuffer[3].links[1], obj(grid).faceBuffer[3].links[3]);
  session.runFrame();
  obj(grid).faceBuffer[7].flags = kFaceFlagHidden;
  session.runFrame();
  GEOMFACE extra;
  extra.numVert = 3;
  extra.links[0] = 0;
  extra.links[1] = 6;
  extra.links[2] = 10;
  appendGeomObjFace(grid, extra);
  session.runFrame();
  session.keyDown(Key::W); // nudges the selected face's corners
  session.runFrames(3);
  session.keyUp(Key::W);
  session.runFrames(2);
  // Vertex 19 is the grid's last corner, object (4, 3).
  obj(grid).vertexBuffer[19].aElements[2] = -3.0f; // a corner through the near side
  session.runFrame();
  deleteGeomObj(square);
  const std::int16_t replaced =
      makeObject({{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 1}}, {{0, 1, 2, 3}, {0, 2, 1}}, 8, -2, 0);
  obj(replaced).blue = 220;
  session.runFrame();

  const std::vector<std::uint8_t> edited = drawGeometry();

  // The same model, oldest object first, in a new editor.
  struct Copy {
    GEOMOBJ header;
    std::vector<point_4> vertices;
    std::vector<GEOMFACE> faces;
    bool selected;
  };
  std::vector<Copy> copies;
  const std::vector<std::int16_t> walk = geomObjWalk();
  for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
    const GEOMOBJ& o = obj(*it);
    // Only colours, position, matrix, vertices, faces and whether the object is selected are
    // carried over. Every other header field starts at its default.
    Copy c{{}, {}, {}, *it == geomTool().gSelectedObject};
    c.header.red = o.red;
    c.header.green = o.green;
    c.header.blue = o.blue;
    c.header.x = o.x;
    c.header.y = o.y;
    c.header.z = o.z;
    c.header.matrix = o.matrix;
    c.vertices.assign(o.vertexBuffer.get(), o.vertexBuffer.get() + o.numVertex);
    c.faces.assign(o.faceBuffer.get(), o.faceBuffer.get() + o.numFaces);
    copies.push_back(std::move(c));
  }
  const std::vector<std::int16_t> facesSelected = selectedFaces();
  const GEOM_CAMERA camera = selectState().testCamera;
  // The fresh session is given the same mouse position, so the same handles light up as in the
  // edited image.
  const render::MousePosition mouse = render::overlay().Last; // the handles light up under it

  EditorSession fresh;
  // Camera, snap and draw type are set after the fresh session exists, then the objects are
  // rebuilt through the shared tool state.
  selectState().testCamera = camera;
  applyCameraView();
  geomTool().gDoVertexSnap = false;
  selectState().gDefaultWorldDrawType = 1;
  for (const Copy& c : copies) {
    const std::int16_t i = findAvailableGeomObj();
    GEOMOBJ& o = obj(i);
    ASSERT_TRUE(allocGeomObjArrays(o, 512, 256));
    o.red = c.header.red;
    o.green = c.header.green;
    o.blue = c.header.blue;
    o.x = c.header.x;
    o.y = c.header.y;
    o.z = c.header.z;
    o.matrix = c.header.matrix;
    // The buffers are filled directly, advancing the counts by hand.
    for (const point_4& v : c.vertices) o.vertexBuffer[static_cast<std::size_t>(o.numVertex++)] = v;
    for (const GEOMFACE& f : c.faces) o.faceBuffer[static_cast<std::size_t>(o.numFaces++)] = f;
    if (c.selected) geomTool().gSelectedObject = i;
  }
  ASSERT_TRUE(fresh.setLevel(kLevelQuad));
  fresh.mouseMove(mouse.x, mouse.y);
  // The level is set before the faces are added, and one frame draws the result before it is
  // captured.
  for (std::int16_t f : facesSelected) addSelectedFace(f);
  fresh.runFrame();
  const std::vector<std::uint8_t> expected = drawGeometry();
  // Sizes are checked first, so a dimension mismatch is reported on its own rather than as a
  // failed comparison of whole images.
  ASSERT_EQ(edited.size(), expected.size());
  EXPECT_TRUE(edited == expected);
  // Guards against a trivial match: the edits must change the image.
  EXPECT_FALSE(edited == before); // the edits show
}

TEST(EditorScript, RejectsMalformedScriptsWithTheLineAndRunsNothing) {
  struct Case {
    const char* text;
    int line;
  };
  const Case cases[] = {
      {"bogus", 1},
      {"frame 0", 1},
      {"# fine\n\nmouse 10", 3},
      {"mouse 10 99999", 1},
      {"key q sideways", 1},
      {"key hyper down", 1},
      {"down middle", 1},
      {"box 0 0 0\nframe 999999\nframe 999999", 3},
      {"box 0 0 0 1 2", 1},
      {"box 0 0 nan", 1},
      {"set far 0", 1},
      {"set axis w on", 1},
      {"level side", 1},
      {"frame\x01", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EditorSession session;
    std::ostringstream out;
    const ScriptOutcome r = runEditorScript(c.text, session, out, ".");
    EXPECT_EQ(r.status, ScriptOutcome::Status::BadScript);
    EXPECT_EQ(r.line, c.line);
    // rfind with position 0 tests whether the message starts with "line N: ".
    EXPECT_EQ(r.message.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << r.message;
    EXPECT_EQ(geomTool().geomObjInUse, 0);
  }
}

TEST(EditorScript, ReplaysAVertexDragAndWritesPngAndDump) {
  // The output directory comes from DSK_TEST_TMP when it is set, otherwise /tmp.
  const std::filesystem::path dir =
      std::filesystem::path(std::getenv("DSK_TEST_TMP") ? std::getenv("DSK_TEST_TMP") : "/tmp") /
      "facetor_select_script";
  std::filesystem::create_directories(dir);
  // The drag goes from (250, 150) to (400, 225) at vertex level with the camera raised to y = 2.
  // The dump must list vertices 4 to 7 as selected.
  const char* script = R"(# a box, its top corners selected by a drag at vertex level
camera 0 2 -20 0
box 0 0 0
frame
level vertex
mouse 250 150
down left
frame
mouse 400 225
frame
up left
frame 2
png shot.png
dump model.txt
dump
)";
  EditorSession session;
  std::ostringstream out;
  const ScriptOutcome r = runEditorScript(script, session, out, dir);
  ASSERT_EQ(r.status, ScriptOutcome::Status::Ok) << r.message;
  EXPECT_EQ(out.str().rfind("selected 0 level 5 drawtype 2", 0), 0u) << out.str();
  EXPECT_NE(out.str().find("selected-vertices 4 5 6 7\n"), std::string::npos) << out.str();
  EXPECT_TRUE(std::filesystem::file_size(dir / "shot.png") > 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "model.txt"));

  std::ostringstream out2;
  // A well-formed line that fails when run returns Failed, not BadScript, and still reports its
  // line.
  const ScriptOutcome missing = runEditorScript("load nothing-here.geo", session, out2, dir);
  EXPECT_EQ(missing.status, ScriptOutcome::Status::Failed);
  EXPECT_EQ(missing.line, 1);
}

} // namespace
} // namespace facetor::select
