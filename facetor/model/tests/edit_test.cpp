// Editing commands: requests, workers and the dialogs' on-Confirm work.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "facetor_model/dialogs.h"
#include "facetor_model/edit_commands.h"
#include "facetor_model/geo_file.h"
#include "model_fixture.h"

namespace facetor::test {
namespace {

using EditTest = ModelTest;

// Copies all four link slots, including the unused fourth slot of a triangle.
std::vector<int> links(const GEOMFACE& f) {
  return std::vector<int>(f.links, f.links + 4);
}

// With nothing selected, each request shows its message or stays silent, and none posts a command.
// With enough state, each request instead posts its command.
TEST_F(EditTest, RequestChecksAndTheirMessages) {
  struct Case {
    const char* name;
    std::function<void()> request;
    std::string message; // empty: silent
  };
  const Case noSelection[] = {
      {"name", nameGeomObj, "$r7$g2$b2No Object Selected!"},
      {"delete", deleteGeomObjConfirm, "$r7$g2$b2No Object Selected!!!"},
      {"merge", mergeObjects, "$r7$g2$b2No Object Selected!"},
      {"scale", requestGeomObjScale, "$r7$g2$b2No Object Selected!!!"},
      {"select by name", selectGeomObjByName, "$r7$g2$b2No Objects in environment!!!"},
      {"pivot", centerPivotOnObject, "$r7$g2$b2No Object Selected!!!"},
      {"delete faces", deleteSelectedFaces, ""},
      {"subdivide", subDivideSelectedFaces, "$r7$g2$b2No Object Selected!"},
      {"split", splitObject, "$r7$g2$b2No Object Selected!"},
      {"delete vertex", deleteSelectedVertex, ""},
      {"snap", requestChangeVertexSnapState, ""},
  };
  for (const Case& c : noSelection) {
    SCOPED_TRACE(c.name);
    // Cleared so that lastText reflects only this request.
    info.entries.clear();
    c.request();
    EXPECT_EQ(info.lastText(), c.message);
    if (!c.message.empty()) {
      // Every non-silent message here is held for 500.
      EXPECT_EQ(info.entries.back().holdTime, 500.0f);
    }
  }
  EXPECT_TRUE(posted.commands.empty());

  createDefaultGeomObj();
  // A single box still lacks what these requests need: a second object to merge with, or a face or
  // vertex selection.
  const Case withBox[] = {
      {"merge alone", mergeObjects, "$r7$g2$b2Not enough objects to merge!"},
      {"faces", flipSelectedFaceNormals, "$r7$g2$b2No Faces Selected!"},
      {"split", splitObject, "$r7$g2$b2No Faces Selected!"},
      {"merge vertex", mergeObjectVertex, "$r7$g2$b2No Vertex Selected!"},
  };
  for (const Case& c : withBox) {
    SCOPED_TRACE(c.name);
    c.request();
    EXPECT_EQ(info.lastText(), c.message);
  }
  createDravikGeomObj();
  nameGeomObj();
  // The figure just created is selected and may not be renamed or merged.
  EXPECT_EQ(info.lastText(), "$r7$g2$b2Cannot Rename Selected Object");
  mergeObjects();
  EXPECT_EQ(info.lastText(), "$r7$g2$b2Can't MERGE with this object!");
  // Selects the box again so that each request below passes its checks.
  s().gSelectedObject = 0;
  for (auto r : {requestGeomObjCreate, nameGeomObj, mergeObjects, requestTransformObject,
                 requestRotateObject, requestGeomObjScale, selectGeomObjByName, requestObjectInfo,
                 createObjectVertex, requestChangeVertexSnapState})
    r();
  // Each request posts exactly one command, in call order.
  EXPECT_EQ(posted.commands, (std::vector<int>{40021, 40014, 40018, 40015, 40029, 40022, 40019,
                                               40027, 40016, 40028}));
}

TEST_F(EditTest, FlipTwiceRestores) {
  const std::int16_t i = createDefaultGeomObj();
  // Replaces face 0 with the quad 0 1 2 3 so that the reversal is easy to read.
  obj(i).faceBuffer[0] = GEOMFACE{0, 4, {0, 1, 2, 3}, 0, 0, 0};
  selectFaces({0});
  // Flipping reverses the corner order, and flipping again brings it back.
  flipSelectedFaceNormals();
  EXPECT_EQ(links(obj(i).faceBuffer[0]), (std::vector<int>{3, 2, 1, 0}));
  flipSelectedFaceNormals();
  EXPECT_EQ(links(obj(i).faceBuffer[0]), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(EditTest, SubdivisionCounts) {
  struct Case {
    bool faceCentre;
    int vertices, faces, faceCorners;
  };
  // Face centre: the selected quad becomes 4 triangles around one new centroid, so 8 + 1 = 9
  // vertices and 6 - 1 + 4 = 9 faces. Edge mode: 4 edge midpoints plus a centre give 13 vertices,
  // and 4 quads replace the one.
  for (const Case c : {Case{true, 9, 9, 3}, Case{false, 13, 9, 4}}) {
    SCOPED_TRACE(c.faceCentre);
    resetGeomToolState();
    const std::int16_t i = createDefaultGeomObj();
    selectFaces({1});
    s().gbJustSaved = true;
    confirmSubdivide(c.faceCentre);
    EXPECT_EQ(obj(i).numVertex, c.vertices);
    EXPECT_EQ(obj(i).numFaces, c.faces);
    EXPECT_EQ(s().gNumSelectedFaces, 0);
    EXPECT_FALSE(s().gbJustSaved);
    // The five remaining faces keep indices 0 to 4, and the four new faces are appended at 5 to 8.
    for (int f = 5; f < 9; ++f) EXPECT_EQ(obj(i).faceBuffer[f].numVert, c.faceCorners);
  }
  // The face-centre quad (4 5 6 7) gives (4 5 c) ... (7 4 c) with c the centroid.
  EXPECT_EQ(info.lastText(), "$r7$g2$b2Got a RESULT 1!!!!");
  resetGeomToolState();
  const std::int16_t i = createDefaultGeomObj();
  selectFaces({1});
  subDivideSelectedFacesFaceCenter();
  EXPECT_EQ(links(obj(i).faceBuffer[5]), (std::vector<int>{4, 5, 8, -1}));
  EXPECT_EQ(links(obj(i).faceBuffer[8]), (std::vector<int>{7, 4, 8, -1}));
  // The centroid of top face 1, whose corners are at y = 4 and x, z = ±2.
  EXPECT_EQ(obj(i).vertexBuffer[8], (point_4{0, 4, 0, 1}));
}

// Vertex 0 belongs to three box faces, so deleting it leaves 7 vertices and 3 faces, and every
// higher index moves down by one.
TEST_F(EditTest, DeleteVertexZeroRemovesItsQuads) {
  const std::int16_t i = createDefaultGeomObj();
  selectVertices({0});
  deleteSelectedVertex();
  EXPECT_EQ(obj(i).numVertex, 7);
  ASSERT_EQ(obj(i).numFaces, 3);
  for (int f = 0; f < 3; ++f)
    for (int k = 0; k < 4; ++k) {
      EXPECT_GE(obj(i).faceBuffer[f].links[k], 0);
      EXPECT_LE(obj(i).faceBuffer[f].links[k], 6);
    }
  EXPECT_EQ(links(obj(i).faceBuffer[0]), (std::vector<int>{3, 4, 5, 6})); // (4 5 6 7) renumbered
  EXPECT_EQ(s().gNumSelectedVertex, 0);
}

TEST_F(EditTest, MergingTheBottomVerticesRemovesTheBottomQuad) {
  const std::int16_t i = createDefaultGeomObj();
  selectVertices({0, 1, 2, 3});
  mergeObjectVertex();
  // The request only posts the dialog command; confirming does the merge.
  EXPECT_EQ(posted.commands, (std::vector<int>{kCmdMergeVertex}));
  confirmMergeVertex();
  EXPECT_EQ(obj(i).numVertex, 5);
  EXPECT_EQ(obj(i).numFaces, 5);
  EXPECT_EQ(info.lastText(), "$r7$g2$b2NOTE: 1 Faces removed!");
  EXPECT_EQ(info.entries.back().holdTime, 300.0f);
  // The top vertices 4 to 7 become 0 to 3, and the merged vertex, at the mean of the four bottom
  // corners, is appended as 4.
  EXPECT_EQ(obj(i).vertexBuffer[4], (point_4{0, 0, 0, 1}));
  // The side quad (0 1 5 4) keeps two equal corners: (4 4 1 0).
  EXPECT_EQ(links(obj(i).faceBuffer[1]), (std::vector<int>{4, 4, 1, 0}));
}

// Vertices of b are stored relative to a's position: world x = -2 + 5 becomes 4 - 1 = 2 in a. The
// faces of b follow a's six faces with their links raised by 8, so b's face 0 (3 2 1 0) becomes
// (11 10 9 8).
TEST_F(EditTest, MergeObjectsAppendsWorldVerticesAndReleasesTheOther) {
  const std::int16_t a = createDefaultGeomObj();
  const std::int16_t b = createDefaultGeomObj();
  obj(a).x = 1.0f;
  obj(b).x = 5.0f;
  setGeomObjName(obj(b), "second");
  createDravikGeomObj();
  s().gSelectedObject = a;
  // The list offers neither the selected object nor the protected figure.
  EXPECT_EQ(openMergeObjectDialog(), (std::vector<std::string>{"second"}));
  // Unlike the merge list, the select list offers all three objects, the figure included.
  EXPECT_EQ(openSelectObjectDialog().size(), 3u);
  confirmMergeObject("second");
  EXPECT_EQ(info.entries.front().text, "$r7$g2$b2FOUND THE OBJECT (1) TO MERGE: second");
  EXPECT_EQ(info.entries.front().holdTime, 1500.0f);
  EXPECT_EQ(obj(a).numVertex, 16);
  EXPECT_EQ(obj(a).numFaces, 12);
  EXPECT_EQ(obj(a).vertexBuffer[8].aElements[0], -2.0f + 5.0f - 1.0f);
  EXPECT_EQ(links(obj(a).faceBuffer[6]), (std::vector<int>{11, 10, 9, 8}));
  EXPECT_FALSE(geomObjInUse(b));
  // An unknown name merges nothing; a and the figure remain.
  confirmMergeObject("nothing by that name");
  EXPECT_EQ(s().geomObjInUse, 2);
}

TEST_F(EditTest, ScalingTheFigureChangesTheUnit) {
  createDravikGeomObj();
  EXPECT_EQ(openScaleDialog(), (std::array<float, 4>{100, 100, 100, 100}));
  // A 50% scale on the fourth field halves the unit of length, from 4 to 2; the dialog then
  // reopens at 100 rather than keeping the last values.
  confirmScale(100, 100, 100, 50);
  EXPECT_EQ(s().gfOneMetre, 2.0f);
  EXPECT_EQ(openScaleDialog(), (std::array<float, 4>{100, 100, 100, 100}));
}

TEST_F(EditTest, CentrePivotKeepsWorldPositions) {
  struct Case {
    const char* name;
    float x, y, z; // object position
    float turn;    // quarter turns of the object's matrix about y
    point_4 pivot; // expected pivot (world mean of the vertices)
  };
  const Case cases[] = {
      {"at the origin", 0, 0, 0, 0, {1, 2, 3}},
      {"away from the origin", 10, 0, 0, 0, {11, 2, 3}},
      {"turned a quarter", 10, 0, 0, 1, {13, 2, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetGeomToolState();
    const std::int16_t i = createDefaultGeomObj();
    GEOMOBJ& o = obj(i);
    o.x = c.x, o.y = c.y, o.z = c.z;
    if (c.turn != 0) o.matrix = yRotationMatrix(256);
    // The box's object-space mean is (0, 2, 0), so this shift brings it to (1, 2, 3).
    for (int k = 0; k < 8; ++k) {
      o.vertexBuffer[k].aElements[0] += 1;
      o.vertexBuffer[k].aElements[2] += 3;
    }
    // Object-space mean now (1, 2, 3).
    std::vector<point_4> before(o.vertexBuffer.get(), o.vertexBuffer.get() + 8);
    updateGeomObjPos(o, before.data(), 8);
    s().gbJustSaved = true;
    centerPivotOnObject();
    EXPECT_NEAR(o.x, c.pivot.aElements[0], 1e-5f);
    EXPECT_NEAR(o.y, c.pivot.aElements[1], 1e-5f);
    EXPECT_NEAR(o.z, c.pivot.aElements[2], 1e-5f);
    std::vector<point_4> after(o.vertexBuffer.get(), o.vertexBuffer.get() + 8);
    // The world positions after the pivot change must equal those before it.
    updateGeomObjPos(o, after.data(), 8);
    for (int k = 0; k < 8; ++k)
      for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(after[k].aElements[a], before[k].aElements[a], 1e-5f) << "vertex " << k;
    EXPECT_FALSE(s().gbJustSaved);
  }
}

// Every edit marks the model changed (quitting then asks) and bumps the change counter.
TEST_F(EditTest, EveryEditClearsJustSavedAndCountsAChange) {
  struct Case {
    const char* name;
    std::function<void()> edit;
  };
  const Case cases[] = {
      {"transform", [] { confirmTransform(1, 0, 0); }},
      {"rotate", [] { confirmRotation(0, 90, 0); }},
      {"scale", [] { confirmScale(100, 100, 100, 50); }},
      {"rename", [] { confirmNameDialog("door"); }},
      {"delete object", [] { confirmDeleteObject(); }},
      {"centre pivot", [] { centerPivotOnObject(); }},
      {"hide object", [] { hideSelectedGeomObject(); }},
      {"unhide all", [] { unhideAllGeomObjects(); }},
      {"vertex added", [] { confirmCoord(1, 1, 1); }},
      {"flip faces",
       [] {
         selectFaces({0});
         flipSelectedFaceNormals();
       }},
      {"create",
       [] {
         auto d = openCreateObjectDialog();
         confirmCreateObject(d->fields);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetGeomToolState();
    createDefaultGeomObj();
    s().gbJustSaved = true;
    // The counter must rise strictly, not merely be set.
    const std::uint64_t before = s().changeCount;
    c.edit();
    EXPECT_FALSE(s().gbJustSaved);
    EXPECT_GT(s().changeCount, before);
  }
  // A save marks the model saved without counting a change.
  resetGeomToolState();
  createDefaultGeomObj();
  const std::uint64_t before = s().changeCount;
  // Unlike an edit, a save sets gbJustSaved and leaves the counter alone.
  std::string error;
  ASSERT_TRUE(writeGeomFile(tempDir() / "saved.geo", &error)) << error;
  EXPECT_TRUE(s().gbJustSaved);
  EXPECT_EQ(s().changeCount, before);
}

// A library shape of W x H x L metres is as large as a plain box of W x H x L metres,
// whatever the unit of length.
TEST_F(EditTest, LibraryShapeAndPlainBoxAgreeInSize) {
  // Size of the axis-aligned bounding box along each axis.
  auto extent = [&](std::int16_t i) {
    const GEOMOBJ& o = obj(i);
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int k = 0; k < o.numVertex; ++k)
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], o.vertexBuffer[k].aElements[a]);
        hi[a] = std::max(hi[a], o.vertexBuffer[k].aElements[a]);
      }
    return std::array<float, 3>{hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
  };
  for (float unit : {4.0f, 2.0f}) {
    SCOPED_TRACE(unit);
    resetGeomToolState();
    // A library holding one unit box as the library stores shapes (1 m per side).
    const std::int16_t shape = createDefaultGeomObj();
    setGeomObjName(obj(shape), "Box");
    s().gLastWidth = s().gLastHeight = s().gLastLength = 1.0f;
    s().gfOneMetre = kLibraryUnitsPerMetre;
    reApplyVertex();
    s().pDefaultObjects = serializeGeomFile();
    s().haveDefaultObjects = true;
    deleteGeomObj(shape);
    s().gfOneMetre = unit;

    auto d = openCreateObjectDialog();
    CreateObjectFields f = d->fields;
    f.width = 4, f.height = 2, f.length = 3;
    confirmCreateObject(f);
    const std::int16_t plain = s().lastGeomObjUsed;
    d = openCreateObjectDialog();
    f.useDefaultObject = true;
    f.defaultSelected = 0;
    confirmCreateObject(f);
    const std::int16_t fromLibrary = s().lastGeomObjUsed;
    // The size in metres times the current unit of length.
    const std::array<float, 3> expected{4 * unit, 2 * unit, 3 * unit};
    EXPECT_EQ(extent(plain), expected);
    EXPECT_EQ(extent(fromLibrary), expected);
  }
}

TEST_F(EditTest, SplitCopiesSelectedFacesAndTheirCorners) {
  const std::int16_t i = createDefaultGeomObj();
  obj(i).x = 7.0f;
  // New indices follow first use: 0 1 2 3 stay, 5 becomes 4, 4 becomes 5 and 6 stays 6.
  selectFaces({0, 2, 3}); // bottom, front, right: corners 0 1 2 3 5 4 6
  splitObject();
  const std::int16_t n = s().gSelectedObject;
  ASSERT_NE(n, i);
  EXPECT_EQ(obj(n).numFaces, 3);
  EXPECT_EQ(obj(n).numVertex, 7);
  EXPECT_EQ(obj(n).x, 7.0f);
  // The source keeps its other three faces and all eight vertices.
  EXPECT_EQ(obj(i).numFaces, 3);
  EXPECT_EQ(obj(i).numVertex, 8);
  EXPECT_EQ(links(obj(n).faceBuffer[0]), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(links(obj(n).faceBuffer[1]), (std::vector<int>{3, 2, 4, 5}));
  EXPECT_EQ(posted.commands, (std::vector<int>{kCmdNameEntry}));
}

TEST_F(EditTest, HideAndUnhide) {
  const std::int16_t a = createDefaultGeomObj();
  const std::int16_t b = createDefaultGeomObj();
  // The faces belong to b, the object created last.
  selectFaces({1, 2});
  hideUnSelectedFaces();
  EXPECT_EQ(obj(b).faceBuffer[0].flags, kFaceFlagHidden);
  EXPECT_EQ(obj(b).faceBuffer[1].flags, 0);
  // Hiding the selection also clears it.
  hideSelectedFaces();
  EXPECT_EQ(obj(b).faceBuffer[1].flags, kFaceFlagHidden);
  EXPECT_EQ(s().gNumSelectedFaces, 0);
  unhideAllFaces();
  for (int f = 0; f < 6; ++f) EXPECT_EQ(obj(b).faceBuffer[f].flags, 0);
  hideUnSelectedGeomObjects();
  EXPECT_TRUE(obj(a).hidden());
  EXPECT_FALSE(obj(b).hidden());
  hideSelectedGeomObject();
  EXPECT_TRUE(obj(b).hidden());
  EXPECT_EQ(s().gSelectedObject, -1);
  // Hidden objects are left out of the select list.
  EXPECT_TRUE(openSelectObjectDialog().empty());
  unhideAllGeomObjects();
  EXPECT_FALSE(obj(a).hidden() || obj(b).hidden());
}

TEST_F(EditTest, CreateDialogOpenConfirmCancel) {
  auto d = openCreateObjectDialog();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->fields.name, "OBJECT0000");
  EXPECT_EQ(d->fields.width, 4.0f);
  cancelCreateObject();
  EXPECT_EQ(s().geomObjInUse, 0);

  d = openCreateObjectDialog();
  CreateObjectFields f = d->fields;
  f.name = "crate";
  f.x = 1;
  f.width = 2;
  f.height = 1;
  f.length = 3;
  confirmCreateObject(f);
  const std::int16_t i = s().lastGeomObjUsed;
  EXPECT_EQ(name(i), "crate");
  // The default unit is 4 per metre, so x = 1 m is stored as 4, and vertex 6 at (1, 1, 1.5) m is
  // (4, 4, 6).
  EXPECT_EQ(obj(i).x, 4.0f);
  EXPECT_EQ(obj(i).vertexBuffer[6], (point_4{4, 4, 6, 1})); // (w/2, h, l/2) × 4 units
  EXPECT_FALSE(s().gbUsedDefaultObjLastTime);

  // With a library, "Use Default Object" copies the chosen record scaled by the sizes.
  createDravikGeomObj();
  s().pDefaultObjects = serializeGeomFile(); // records: dravik, crate
  s().haveDefaultObjects = true;
  d = openCreateObjectDialog();
  EXPECT_EQ(d->libraryNames, (std::vector<std::string>{"dravik", "crate"}));
  f = d->fields;
  f.useDefaultObject = true;
  f.defaultSelected = 0;
  f.width = f.height = f.length = 0.5f;
  confirmCreateObject(f);
  const std::int16_t j = s().lastGeomObjUsed;
  // The figure's library record has 16 vertices and 11 faces.
  EXPECT_EQ(obj(j).numVertex, 16);
  EXPECT_EQ(obj(j).numFaces, 11);
  EXPECT_EQ(obj(j).vertexBuffer[8].aElements[1], 4.0f); // head top 8 units × 0.5
  // The dialog reopens with the last library choice.
  d = openCreateObjectDialog();
  EXPECT_TRUE(d->fields.useDefaultObject);
  EXPECT_EQ(d->fields.defaultSelected, 0);
  cancelCreateObject();

  // A full table gives an empty dialog whose Confirm changes nothing.
  while (findAvailableGeomObj() != -1) {
  }
  const std::string before = name(i);
  EXPECT_FALSE(openCreateObjectDialog());
  confirmCreateObject(f);
  EXPECT_EQ(name(i), before);
}

TEST_F(EditTest, TransformRotateCoordSnapAndInfoDialogs) {
  const std::int16_t i = createDefaultGeomObj();
  obj(i).x = 8.0f;
  auto t = openTransformDialog();
  ASSERT_TRUE(t);
  // The pivot is shown in metres: 8 units / 4 = 2.
  EXPECT_EQ(t->pivotX, 2.0f);
  confirmTransform(1, 0, 0);
  // A move of 1 m adds 4 units, and the dialog then reopens with the last offset.
  EXPECT_EQ(obj(i).x, 12.0f);
  EXPECT_EQ(openTransformDialog()->x, 1.0f);
  // Below object level the selected vertices move.
  s().gSelectionLevel = kLevelVertex;
  selectVertices({4});
  confirmTransform(0, 1, 0);
  // Vertex 4 at y = 4 moves up by 1 m, that is 4 units.
  EXPECT_EQ(obj(i).vertexBuffer[4].aElements[1], 8.0f);

  confirmRotation(0, -90, 0);
  EXPECT_EQ(openRotationDialog(), (std::array<float, 3>{0, -90, 0}));
  EXPECT_NEAR(obj(i).vertexBuffer[1].aElements[0], 2.0f, 1e-5f); // (2,0,-2) -> (2,0,2)
  EXPECT_NEAR(obj(i).vertexBuffer[1].aElements[2], 2.0f, 1e-5f);

  confirmCoord(1, 2, 3);
  EXPECT_EQ(obj(i).numVertex, 9);
  // The vertex is stored with exactly the values given.
  EXPECT_EQ(obj(i).vertexBuffer[8], (point_4{1, 2, 3, 1}));
  EXPECT_EQ(openCoordDialog(), (std::array<float, 3>{1, 2, 3}));

  confirmSnapDialog({false, true, 5.0f});
  EXPECT_FALSE(s().gDoVertexSnap);
  EXPECT_FALSE(s().gDoVertexSnapToObjVertex);
  EXPECT_EQ(s().gSnapToVertexRange, 5.0f);

  const auto oi = openObjectInfoDialog();
  ASSERT_TRUE(oi);
  EXPECT_EQ(oi->numVertex, 9);
  EXPECT_EQ(oi->numFaces, 6);

  confirmNameDialog(std::string(300, 'n'));
  // Names are cut to 255 characters.
  EXPECT_EQ(name(i).size(), 255u);
  confirmDeleteObject();
  EXPECT_EQ(s().geomObjInUse, 0);
  EXPECT_FALSE(openTransformDialog());
  confirmTransform(1, 1, 1); // no selected object: nothing happens
}

TEST_F(EditTest, SelectByNamePrefersTheOldest) {
  for (int k = 0; k < 3; ++k)
    setGeomObjName(obj(createDefaultGeomObj()), k == 1 ? "other" : "same");
  // Objects are listed in creation order, duplicates included, and the oldest "same" (index 0) is
  // chosen.
  EXPECT_EQ(openSelectObjectDialog(), (std::vector<std::string>{"same", "other", "same"}));
  confirmSelectObject("same");
  EXPECT_EQ(s().gSelectedObject, 0);
  confirmSelectObject("absent");
  // An absent name keeps the current selection.
  EXPECT_EQ(s().gSelectedObject, 0);
}

TEST_F(EditTest, OperationsSkipFacesWithLinksOutsideTheObject) {
  const std::int16_t i = createDefaultGeomObj();
  // Face 0 links to vertex 400 and face 1 claims 9 corners; both operations skip such faces, while
  // vertex deletion below still works.
  obj(i).faceBuffer[0].links[2] = 400;
  obj(i).faceBuffer[1].numVert = 9;
  selectFaces({0, 1});
  subDivideSelectedFacesEdge();
  EXPECT_EQ(obj(i).numVertex, 8); // nothing could be divided
  EXPECT_EQ(obj(i).numFaces, 6);
  flipSelectedFaceNormals(); // a face claiming 9 corners is left alone
  EXPECT_EQ(obj(i).faceBuffer[1].numVert, 9);
  selectVertices({7});
  deleteSelectedVertex();
  EXPECT_EQ(obj(i).numVertex, 7);
}

} // namespace
} // namespace facetor::test
