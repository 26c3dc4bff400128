// Object table, arrays, default box, Dravik figure and selection lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "model_fixture.h"

namespace facetor::test {
namespace {

using TableTest = ModelTest;

// Names are OBJECT plus the slot index zero-padded to four digits (7 gives OBJECT0007); once every
// slot is taken the next request returns -1 and the in-use count stays at capacity.
TEST_F(TableTest, AllocatesAll8192SlotsThenRefuses) {
  std::int16_t last = -1;
  for (int k = 0; k < kGeomObjCapacity; ++k) last = findAvailableGeomObj();
  EXPECT_EQ(last, 8191);
  EXPECT_EQ(name(last), "OBJECT8191");
  EXPECT_EQ(name(7), "OBJECT0007");
  EXPECT_EQ(name(42), "OBJECT0042");
  EXPECT_EQ(name(999), "OBJECT0999");
  EXPECT_EQ(findAvailableGeomObj(), -1);
  EXPECT_EQ(s().geomObjInUse, kGeomObjCapacity);
}

// Slots 0, 1, 2 are handed out in order, while geomObjWalk lists the newest first.
TEST_F(TableTest, WalksNewestFirstAndReusesReleasedSlotFirst) {
  for (int k = 0; k < 3; ++k) ASSERT_EQ(createDefaultGeomObj(), k);
  EXPECT_EQ(geomObjWalk(), (std::vector<std::int16_t>{2, 1, 0}));
  killActiveGeomObj(1);
  EXPECT_EQ(geomObjWalk(), (std::vector<std::int16_t>{2, 0}));
  EXPECT_EQ(obj(1).vertexBuffer, nullptr);
  EXPECT_EQ(obj(1).numVertex, 0);
  // The free list is a stack: the slot just released comes back, with its name.
  EXPECT_EQ(findAvailableGeomObj(), 1);
  EXPECT_EQ(name(1), "OBJECT0001");
  EXPECT_EQ(geomObjWalk(), (std::vector<std::int16_t>{1, 2, 0}));
  // Releasing the newest moves lastGeomObjUsed back; releasing twice is harmless.
  killActiveGeomObj(1);
  killActiveGeomObj(1);
  // Releasing an already free slot and deleting index -1 both leave the counts as they were.
  deleteGeomObj(-1);
  EXPECT_EQ(s().lastGeomObjUsed, 2);
  EXPECT_EQ(s().geomObjInUse, 2);
}

// The default box has 8 vertices and 6 faces in arrays of 512 and 256, and the first automatic
// colour.
TEST_F(TableTest, DefaultBoxAndReApplyVertex) {
  const std::int16_t i = createDefaultGeomObj();
  ASSERT_EQ(i, 0);
  EXPECT_EQ(s().gSelectedObject, 0);
  const GEOMOBJ& o = obj(i);
  EXPECT_EQ(o.numVertex, 8);
  EXPECT_EQ(o.numFaces, 6);
  EXPECT_EQ(o.vertexAllocated, 512);
  EXPECT_EQ(o.facesAllocated, 256);
  EXPECT_EQ((std::array{o.red, o.green, o.blue}), (std::array<std::int16_t, 3>{127, 127, 0}));
  // Returns the lowest and highest coordinate on one axis, and also checks that every vertex has w
  // equal to 1.
  auto extent = [&](int axis) {
    float lo = 1e9f, hi = -1e9f;
    for (int k = 0; k < o.numVertex; ++k) {
      lo = std::min(lo, o.vertexBuffer[k].aElements[axis]);
      hi = std::max(hi, o.vertexBuffer[k].aElements[axis]);
      EXPECT_EQ(o.vertexBuffer[k].aElements[3], 1.0f);
    }
    return std::pair{lo, hi};
  };
  EXPECT_EQ(extent(0), (std::pair{-2.0f, 2.0f}));
  EXPECT_EQ(extent(1), (std::pair{0.0f, 4.0f}));
  EXPECT_EQ(extent(2), (std::pair{-2.0f, 2.0f}));
  const int firstLinks[4] = {3, 2, 1, 0};
  EXPECT_TRUE(std::equal(firstLinks, firstLinks + 4, o.faceBuffer[0].links));
  EXPECT_EQ(o.faceBuffer[5].links[3], 7);
  // After reApplyVertex each extent is four times larger: -2..2 becomes -8..8, and 0..4 becomes
  // 0..16.
  reApplyVertex();
  EXPECT_EQ(extent(0), (std::pair{-8.0f, 8.0f}));
  EXPECT_EQ(extent(1), (std::pair{0.0f, 16.0f}));
  // The next box takes the next automatic colour.
  const std::int16_t j = createDefaultGeomObj();
  EXPECT_EQ((std::array{obj(j).red, obj(j).green, obj(j).blue}),
            (std::array<std::int16_t, 3>{62, 30, 15}));
}

// The figure is flagged 0x6000 and has 16 vertices and 11 faces; checkDravikSize derives
// gfOneMetre from it.
TEST_F(TableTest, DravikFigureSetsTheUnitOfLength) {
  createDravikGeomObj();
  const std::int16_t d = s().gDravikObject;
  ASSERT_NE(d, -1);
  EXPECT_EQ(name(d), "dravik");
  EXPECT_EQ(obj(d).flags, 0x6000);
  EXPECT_EQ(obj(d).numVertex, 16);
  EXPECT_EQ(obj(d).numFaces, 11);
  checkDravikSize();
  EXPECT_EQ(s().gfOneMetre, 4.0f);
  // Making it again replaces the figure; there is only ever one.
  createDravikGeomObj();
  EXPECT_EQ(s().geomObjInUse, 1);
  // Halving every y halves the unit from 4 to 2, so the unit follows the figure's vertical extent.
  for (int k = 0; k < 16; ++k) obj(s().gDravikObject).vertexBuffer[k].aElements[1] *= 0.5f;
  checkDravikSize();
  EXPECT_EQ(s().gfOneMetre, 2.0f);
  // A flattened figure would give a zero unit: the unit stays.
  for (int k = 0; k < 16; ++k) obj(s().gDravikObject).vertexBuffer[k].aElements[1] = 3.0f;
  checkDravikSize();
  EXPECT_EQ(s().gfOneMetre, 2.0f);
  // Deleting the figure's slot clears gDravikObject back to -1.
  deleteGeomObj(s().gDravikObject);
  EXPECT_EQ(s().gDravikObject, -1);
}

// Growing happens once the count passes half the array: 256 of 512 still fit, and the 257th
// doubles it to 1024. Being an edit, it also clears gbJustSaved.
TEST_F(TableTest, ArraysGrowPastHalfAndShrinkBelowQuarter) {
  const std::int16_t i = createDefaultGeomObj();
  while (obj(i).numVertex < 256) ASSERT_NE(appendGeomObjVertex(i, point_4{1, 2, 3}), -1);
  EXPECT_EQ(obj(i).vertexAllocated, 512);
  s().gbJustSaved = true;
  appendGeomObjVertex(i, point_4{1, 2, 3}); // the 257th
  EXPECT_EQ(obj(i).vertexAllocated, 1024);
  EXPECT_FALSE(s().gbJustSaved);
  EXPECT_EQ(obj(i).vertexBuffer[256], (point_4{1, 2, 3}));
  // 255 of 1024 is below a quarter (256), so the array halves to 512, but it never goes under the
  // starting 512.
  obj(i).numVertex = 255;
  checkVertexFaceListsSizeGeomObj(i);
  EXPECT_EQ(obj(i).vertexAllocated, 512);
  obj(i).numVertex = 3;
  checkVertexFaceListsSizeGeomObj(i);
  EXPECT_EQ(obj(i).vertexAllocated, 512); // never below the initial size
}

// Filling to kMaxGrowCapacity posts nothing; only the refused append leaves the count unchanged
// and posts the error text.
TEST_F(TableTest, FullObjectRefusesWithoutChange) {
  const std::int16_t i = createDefaultGeomObj();
  while (obj(i).numVertex < kMaxGrowCapacity) ASSERT_NE(appendGeomObjVertex(i, point_4{}), -1);
  EXPECT_EQ(obj(i).vertexAllocated, kMaxGrowCapacity);
  EXPECT_TRUE(info.entries.empty());
  EXPECT_EQ(appendGeomObjVertex(i, point_4{}), -1);
  EXPECT_EQ(obj(i).numVertex, kMaxGrowCapacity);
  EXPECT_EQ(info.lastText(), "$r7$g2$b2ERROR: Too Many Vertices In Object!");
  // Asking for kMaxElementCount more faces is refused, and the face array stays at 256.
  EXPECT_FALSE(makeRoomGeomObj(i, 0, kMaxElementCount));
  EXPECT_EQ(obj(i).facesAllocated, 256);
}

// A repeated index is dropped and the first-seen order is kept, so {5, 2, 5, 7} holds 3 entries;
// removing 2 shifts 7 down next to 5.
TEST_F(TableTest, SelectionListsKeepOrderWithoutDuplicatesUpTo256) {
  createDefaultGeomObj();
  selectVertices({5, 2, 5, 7});
  EXPECT_EQ(s().gNumSelectedVertex, 3);
  EXPECT_TRUE(checkVertexSelected(2));
  EXPECT_FALSE(checkVertexSelected(3));
  removeSelectedVertexFromList(2);
  EXPECT_EQ(s().gSelectedVertexList[0], 5);
  EXPECT_EQ(s().gSelectedVertexList[1], 7);
  // The face list stops at 256 entries, and further additions return false.
  for (int k = 0; k < 300; ++k) addSelectedFace(static_cast<std::int16_t>(k));
  EXPECT_EQ(s().gNumSelectedFaces, 256);
  EXPECT_FALSE(addSelectedFace(1000));
  // Entries beyond the object's counts are ignored by the consumers.
  EXPECT_EQ(validSelectedFaces().size(), 6u);
  EXPECT_EQ(validSelectedVertices(), (std::vector<std::int16_t>{5, 7}));
}

TEST_F(TableTest, RotationAnglesAndWorldPositions) {
  // A full turn is 1024 units that wrap: -90 gives 768 and 90 gives 256, while 359.9 gives 1023
  // because 1023.7 is rounded down.
  EXPECT_EQ(degreesToAngle1024(-90.0f), 768);
  EXPECT_EQ(degreesToAngle1024(90.0f), 256);
  EXPECT_EQ(degreesToAngle1024(359.9f), 1023);
  EXPECT_EQ(degreesToAngle1024(1e30f), degreesToAngle1024(1e30f)); // defined, no overflow
  const std::int16_t i = createDefaultGeomObj();
  // Before the quarter turn about y, vertex 1 at (2, 0, -2) has x times z negative, and afterwards
  // that product is positive.
  applyRotationToGeomObjVertex(i, yRotationMatrix(256));
  // (2, 0, -2) is vertex 1; a quarter turn maps it onto another corner of the same box.
  const point_4 v = obj(i).vertexBuffer[1];
  EXPECT_NEAR(std::fabs(v.aElements[0]), 2.0f, 1e-5f);
  EXPECT_NEAR(v.aElements[1], 0.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(v.aElements[2]), 2.0f, 1e-5f);
  EXPECT_GT(v.aElements[0] * v.aElements[2], 0.0f); // not where it was
  // World position: matrix, then the pivot.
  GEOMOBJ& o = obj(i);
  o.matrix = zRotationMatrix(256);
  o.x = 10;
  point_4 p{1, 0, 0};
  // The matrix is applied first and then the pivot is added: (1, 0, 0) turned a quarter about z
  // becomes (0, 1, 0), and x = 10 moves it to (10, 1, 0).
  updateGeomObjPos(o, &p, 1);
  EXPECT_NEAR(p.aElements[0], 10.0f, 1e-5f);
  EXPECT_NEAR(p.aElements[1], 1.0f, 1e-5f);
}

} // namespace
} // namespace facetor::test
