// Undo history: every kind of step comes back exactly, redo is cleared by a new edit,
// and the history keeps its limit.
#include <gtest/gtest.h>

#include <functional>

#include "facetor_model/dialogs.h"
#include "facetor_model/edit_commands.h"
#include "facetor_model/geo_file.h"
#include "facetor_model/undo_history.h"
#include "model_fixture.h"

namespace facetor::test {
namespace {

using UndoTest = ModelTest;

TEST_F(UndoTest, EachStepUndoesAndRedoesToTheSameBytes) {
  struct Case {
    const char* name;
    std::function<void()> edit;
  };
  const Case cases[] = {
      {"transform", [] { confirmTransform(1, 2, 3); }},
      {"rotate", [] { confirmRotation(10, 20, 30); }},
      {"rename", [] { confirmNameDialog("door"); }},
      {"delete object", [] { confirmDeleteObject(); }},
      {"create", [] { confirmCreateObject(openCreateObjectDialog()->fields); }},
      {"delete faces",
       [] {
         selectFaces({0, 2});
         deleteSelectedFaces();
       }},
      {"merge file",
       [] {
         const auto bytes = serializeGeomFile(); // the table's own objects, added again
         loadGeomBytes(bytes);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetGeomToolState();
    createDefaultGeomObj();
    createDravikGeomObj();
    s().gSelectedObject = 0;
    UndoHistory h;
    h.reset();
    const auto before = serializeGeomFile();
    const std::int16_t selected = s().gSelectedObject;
    c.edit();
    h.settle(c.name);
    const auto after = serializeGeomFile();
    ASSERT_NE(before, after);
    ASSERT_TRUE(h.canUndo());
    s().gbJustSaved = true; // saved after the edit
    EXPECT_EQ(h.undo(), c.name);
    EXPECT_EQ(serializeGeomFile(), before);
    EXPECT_EQ(s().gSelectedObject, selected);
    EXPECT_FALSE(s().gbJustSaved) << "undo after a save must make quitting ask";
    EXPECT_EQ(h.redo(), c.name);
    EXPECT_EQ(serializeGeomFile(), after);
    // The table still works after a restore: a new object takes a free slot.
    EXPECT_NE(createDefaultGeomObj(), -1);
  }
}

TEST_F(UndoTest, NewEditClearsRedoAndBusyInteractionsAreOneStep) {
  createDefaultGeomObj();
  UndoHistory h;
  h.reset();
  for (int i = 0; i < 5; ++i) {
    confirmTransform(1, 0, 0);
    h.settle("Nudge", /*busy=*/true); // a key still held: no step yet
  }
  EXPECT_FALSE(h.canUndo());
  h.settle("Nudge");
  EXPECT_EQ(h.undoSteps(), 1u);
  h.undo();
  EXPECT_EQ(obj(0).x, 0.0f);
  EXPECT_TRUE(h.canRedo());
  confirmTransform(0, 1, 0);
  h.settle("Transform");
  EXPECT_FALSE(h.canRedo());
  h.settle("nothing changed");
  EXPECT_EQ(h.undoSteps(), 1u);
}

TEST_F(UndoTest, KeepsTheNewestHundredSteps) {
  createDefaultGeomObj();
  UndoHistory h;
  h.reset();
  for (int i = 0; i < 130; ++i) {
    confirmTransform(1, 0, 0);
    h.settle("Transform");
  }
  EXPECT_EQ(h.undoSteps(), UndoHistory::kMinSteps);
  while (h.canUndo()) h.undo();
  EXPECT_EQ(obj(0).x, 30.0f * 4.0f); // the 30 oldest steps were let go
  EXPECT_GT(h.bytes(), 0u);
  EXPECT_LT(h.bytes(), UndoHistory::kMaxBytes);
}

} // namespace
} // namespace facetor::test
