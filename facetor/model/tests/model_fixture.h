// model_fixture.h: a fresh model per test with recording hooks.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "facetor_model/geom_state.h"
#include "facetor_model/geom_table.h"
#include "platform/interaction.h"

namespace facetor::test {

// Fixture shared by the model tests: each test gets the global geometry table emptied and its
// hooks pointed at recorders owned by the fixture, so messages, posted commands and scripted
// answers can be checked per test.
class ModelTest : public ::testing::Test {
protected:
  // Resetting before installing the hooks means no state left by an earlier test is seen; the
  // fourth hook slot stays null.
  void SetUp() override {
    resetGeomToolState();
    setGeomToolHooks({&info, &posted, &ui, nullptr});
  }
  // Clearing the hooks here matters because the recorders are members that die with the fixture,
  // after TearDown returns.
  void TearDown() override {
    resetGeomToolState();
    setGeomToolHooks({});
  }
  GeomToolState& s() { return geomTool(); }
  GEOMOBJ& obj(std::int16_t i) { return geomTool().geomObj[static_cast<std::size_t>(i)]; }
  std::string name(std::int16_t i) { return obj(i).name; }

  // A private temporary directory below DSK_TEST_TMP.
  std::filesystem::path tempDir() {
    // Falls back to /tmp when the variable is unset; naming the directory after the current test
    // keeps tests apart, and create_directories does not fail when it already exists.
    const char* base = std::getenv("DSK_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(base ? base : "/tmp") / "facetor_model" /
                                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir);
    return dir;
  }

  RecordingInfoBar info;
  RecordingCommandPoster posted;
  platform::ScriptedInteraction ui;
};

// The count is zeroed first, so the list ends up following whatever duplicate and capacity rules
// addSelectedVertex applies.
inline void selectVertices(std::initializer_list<int> list) {
  geomTool().gNumSelectedVertex = 0;
  for (int v : list) addSelectedVertex(static_cast<std::int16_t>(v));
}
inline void selectFaces(std::initializer_list<int> list) {
  geomTool().gNumSelectedFaces = 0;
  for (int f : list) addSelectedFace(static_cast<std::int16_t>(f));
}

} // namespace facetor::test
