/*
 * Drives the frame path end to end against a recording device. Objects are transformed, lit and
 * projected into the ordering table, 2D prims are queued into it as well, and DrawOT emits
 * everything to the device, whose recorded draws the tests inspect. The fixture resets the engine
 * and clears the table before each test, because both keep state across calls. Other tests cover
 * the choice of detail model by depth, the frame clock's two time sources and the table's fixed
 * capacity.
 */
#include <gtest/gtest.h>

#include "render/frame.h"
#include "test_support.h"

using namespace render;

namespace {
class Frame : public ::testing::Test {
protected:
  void SetUp() override {
    test::resetEngine();
    ClearOT();
  }
  test::RecordingDevice dev;
};

// A model of one triangle facing the camera at the origin (camera on -z).
struct TriModel {
  point_4 v[3] = {{-1, 1, 0}, {0, -1, 0}, {1, 1, 0}};
  SC1face_t face{};
  // The material is blended here, so the first test expects additive drawing; the second test
  // zeroes Trans to get an opaque face.
  MatDef mat{0, 0, {255, 255, 255}, 0.5f};
  SC1header_t model;
  TriModel() {
    face.num_vertices = 3;
    face.links[0] = 0;
    face.links[1] = 1;
    face.links[2] = 2;
    model.num_vertices = 3;
    model.num_faces = 1;
    model.vertices = v;
    model.faces = &face;
    model.num_exp_mats = 1;
    model.Matdefs = &mat;
  }
};
} // namespace

TEST_F(Frame, BlendedPrimitivesAtOneDepthDrawNewestFirstAndInterfaceLast) {
  TriModel tri;
  object3D obj;
  obj.tvert_base_index = 0;
  obj.shades_base_index = 0;
  // Two blended copies at the same place, then a 2D quad.
  const view_transform T = test::identityView();
  // Both copies get the same z translation of 5, so they land on one depth key and only their
  // queue order tells them apart.
  for (int copy = 0; copy < 2; ++copy) {
    matrix_4x4 m;
    m.ConcatenateZTranslation(5);
    Transform_SC1Game_Object(m, obj, tri.model, 0);
    MovingLight_SC1Game_Object(obj, tri.model);
    obj.GO_Red = copy * 7; // tells the copies apart
    ProjectAndDraw_SC1Game_Object(dev, 320, 240, T, obj, tri.model);
  }
  // The corners run from (0,0) to (10,10) with colour 1, 2, 3, which the last draw shows as
  // 0x010203.
  Draw_2D_Prim(0, 0, 10, 0, 10, 10, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0);
  DrawOT(dev);
  ASSERT_EQ(dev.draws.size(), 3u);
  EXPECT_EQ(dev.draws[0].blend, BlendMode::Additive);
  const auto red = [](const test::Draw& d) { return (d.vertices[0].color >> 16) & 0xFF; };
  // Red 7 above red 0 means the second copy, queued later, is drawn first.
  EXPECT_GT(red(dev.draws[0]), red(dev.draws[1])); // the later copy first
  EXPECT_EQ(dev.draws[2].vertices[0].color, 0x010203u);
  EXPECT_EQ(dev.draws[2].blend, BlendMode::Off);
}

TEST_F(Frame, InterfaceQuadCoversEvenAFaceAtTheNearPlane) {
  TriModel tri;
  tri.mat.Trans = 0;
  object3D obj;
  matrix_4x4 m;
  m.ConcatenateZTranslation(1.0001f); // screen depth ~ 0: the nearest key
  Transform_SC1Game_Object(m, obj, tri.model, 0);
  MovingLight_SC1Game_Object(obj, tri.model);
  // The 2D quad is queued before the face, yet it must still be the last draw.
  Draw_2D_Prim(0, 0, 10, 0, 10, 10, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0);
  ProjectAndDraw_SC1Game_Object(dev, 320, 240, test::identityView(), obj, tri.model);
  DrawOT(dev);
  ASSERT_EQ(dev.draws.size(), 2u);
  EXPECT_EQ(dev.draws.back().vertices[0].color, 0x010203u);
}

TEST_F(Frame, DetailModelSwitchesBeyond15And25Units) {
  SC1header_t high, low1, low2;
  object3D obj;
  obj.model_base = &high;
  obj.model_base_low1 = &low1;
  obj.model_base_low2 = &low2;
  struct Case {
    float z;
    const SC1header_t* model;
  };
  // The camera sits at the origin, so z is the distance. At 15 the high model is still chosen and
  // at 25 the first lower one, so each switch happens only past its limit.
  for (const Case c :
       {Case{14, &high}, Case{15, &high}, Case{16, &low1}, Case{25, &low1}, Case{26, &low2}}) {
    obj.z = c.z;
    EXPECT_EQ(chooseDetailModel(obj, point_4{0, 0, 0}), c.model) << c.z;
  }
  obj.model_base_low2 = nullptr; // no second lower model: the first stays
  obj.z = 40;
  EXPECT_EQ(chooseDetailModel(obj, point_4{0, 0, 0}), &low1);
}

TEST_F(Frame, TwentyMillisecondFrameAdvancesTheClock) {
  FrameGlobals& f = frame();
  std::uint32_t now = 500;
  std::uint64_t cycles = 0;
  f.timeSource = [&] { return now; };
  f.cycleSource = [&] { return cycles; };
  display().rdtsc_freq = 1000000; // a tick per microsecond
  // The first call only records the starting time and cycle count, and the next call measures from
  // them.
  advanceFrameClock();
  now += 20;
  cycles += 20000;
  f.cycleCount4f = 50.0f;
  // 20000 cycles at 1,000,000 per second make 20 ms, so FPUf and frameClicks both come out as 20.
  advanceFrameClock();
  EXPECT_EQ(f.FPUf, 20.0f);
  EXPECT_EQ(f.frameClicks, 20u);
  EXPECT_EQ(f.fpu, 1u);
  RenderFrame(dev);
  // RenderFrame adds FPUf to cycleCount4f and wraps at 64: 50 + 20 = 70, less 64 leaves 6.
  // cycleCount4 comes from the unwrapped 70: 17 & 3 = 1.
  EXPECT_FLOAT_EQ(f.cycleCount4f, 50.0f + 20.0f - 64.0f);
  EXPECT_EQ(f.cycleCount4, static_cast<int>(70.0f * 0.25f) & 3);

  // Without a time-stamp counter the millisecond clock is used, capped at 8.
  display().rdtsc_freq = 0;
  now += 20;
  advanceFrameClock();
  // 20 ms times 0.06 gives 1.2.
  EXPECT_FLOAT_EQ(f.FPUf, 20 * 0.06f);
  now += 1000;
  advanceFrameClock();
  // 1000 ms would give 60, which is above the cap.
  EXPECT_EQ(f.FPUf, 8.0f);
}

TEST_F(Frame, FullRingDropsFurtherPrimitivesAndSaysSoOnce) {
  platform::LogFile log;
  log.keepHistory(true);
  display().log = &log;
  // Queues ten more 2D prims than the ring holds.
  for (int i = 0; i < kBarrelSize + 10; ++i)
    Draw_2D_Prim(0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0);
  EXPECT_EQ(frame().primsThisFrame, kBarrelSize);
  DrawOT(dev);
  EXPECT_EQ(dev.draws.size(), static_cast<std::size_t>(kBarrelSize));
  const std::string& h = log.history();
  // find and rfind agree only when the message occurs exactly once, and the next line checks that
  // it occurs at all.
  EXPECT_EQ(h.find("ordering table full"), h.rfind("ordering table full"));
  EXPECT_NE(h.find("ordering table full"), std::string::npos);
  // display() keeps a pointer to the local log, so it is cleared before the log goes out of scope.
  display().log = nullptr;
}
