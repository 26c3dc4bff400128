/*
 * Checks the software pipeline that projects, clips and emits polygons and lines to a recording
 * device, along with the math and display helpers it uses. drawPoly is the reference: it returns
 * screen extents, a clipped outline, facing and success, and it records a draw only when the face
 * is front-facing and something survives clipping. The indexed paths take vertices projected once
 * by projectVertices, ScreenProjection or LazyScreenProjection. They must match drawPoly byte for
 * byte, both face by face and in batches.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "render/maths.h"
#include "render/primitives.h"
#include "test_support.h"

using namespace render;
using render::test::RecordingDevice;

namespace {
class Primitives : public ::testing::Test {
protected:
  void SetUp() override { test::resetEngine(); }
  RecordingDevice dev;
  // This is the identity view, which negates y as the first test shows; every call here passes
  // 320, 240 as the screen centre.
  view_transform T = test::identityView();
};
} // namespace

TEST(Maths, ViewTransformAxesAndRotationConventions) {
  test::resetEngine();
  const view_transform T = test::identityView();
  // Eye space keeps x and z but negates y.
  const vector_4 e = T * point_4{1, 2, 3};
  EXPECT_FLOAT_EQ(e.GetX(), 1);
  EXPECT_FLOAT_EQ(e.GetY(), -2); // eye y runs down the screen
  EXPECT_FLOAT_EQ(e.GetZ(), 3);

  matrix_4x4 a;
  a.ConcatenateYRotation2(256); // a quarter turn about y: x -> -z
  const vector_4 r = a * vector_4{1, 0, 0};
  EXPECT_NEAR(r.GetX(), 0, 1e-6);
  EXPECT_NEAR(r.GetZ(), -1, 1e-6);
  matrix_4x4 t;
  // Concatenated later, the 90° z rotation acts on the point before the x translation: (1,0,0)
  // turns to (0,1,0) and then shifts to (5,1,0).
  t.ConcatenateXTranslation(5).ConcatenateZRotation(90.0f);
  const vector_4 p = t * point_4{1, 0, 0};
  EXPECT_NEAR(p.GetX(), 5, 1e-5);
  EXPECT_NEAR(p.GetY(), 1, 1e-5); // x -> +y

  struct Case {
    float x1, z1;
    int heading;
  };
  // Headings use 1024 units per turn, measured from +z towards +x: +x is 256, −z is 512, the
  // diagonal (3,3) is 128 and (−3,3) is 896.
  for (const Case c : {Case{0, 5, 0}, Case{5, 0, 256}, Case{0, -5, 512}, Case{-5, 0, 768},
                       Case{3, 3, 128}, Case{-3, 3, 896}}) {
    SCOPED_TRACE(c.heading);
    EXPECT_EQ(Pointtoangles(c.x1, 0, c.z1, 0, 0, 0), c.heading);
  }
  // distance2point takes no arguments and measures the last Pointtoangles pair: (−3,0,3) to the
  // origin gives sqrt(9 + 9).
  EXPECT_FLOAT_EQ(distance2point(), std::sqrt(18.0f));
}

TEST_F(Primitives, FaceLeftOfScreenKeepsExtentsAndDrawsNothing) {
  // At z 10 the expected x extents are 320 + x/z: −5000/10 gives −180 and −4900/10 gives −170. y
  // at ±0.1 around 240 spans 239 to 240.
  const point_4 quad[4] = {{-5000, -1, 10}, {-4900, -1, 10}, {-4900, 1, 10}, {-5000, 1, 10}};
  const DRAWPOLYRESULT r = drawPoly(quad, 4, 255, 0, 0, dev, 320, 240, T, 1);
  EXPECT_EQ(r.success, 0);
  EXPECT_EQ(r.backFacing, 0);
  EXPECT_EQ(r.outputVertCnt, 0);
  EXPECT_EQ(r.extents.minX, -180);
  EXPECT_EQ(r.extents.maxX, -170);
  EXPECT_EQ(r.extents.minY, 239);
  EXPECT_EQ(r.extents.maxY, 240);
  const float q = pipeline().gTrans33;
  // zOK is the depth key, 128 × (z·q − q) with q = gTrans33 and z = 10.
  EXPECT_EQ(r.extents.zOK, static_cast<std::int16_t>(128.0f * (10 * q - q)));
  EXPECT_TRUE(dev.draws.empty());

  // Screen positions past the 16- and the 32-bit range saturate; NaN gives 0.
  const point_4 huge[4] = {
      {-1e7f, -9e6f, 0.001f}, {1e7f, -9e6f, 0.001f}, {1e7f, 9e6f, 0.002f}, {-1e7f, 9e6f, 0.002f}};
  const SCREEN_EXTENTS h = drawPoly(huge, 4, 255, 0, 0, dev, 320, 240, T, 1).extents;
  EXPECT_EQ((std::array<int, 4>{h.minX, h.maxX, h.minY, h.maxY}),
            (std::array<int, 4>{-32768, 32767, -32768, 32767}));
  // Every corner at eye z 0 divides by zero, and the resulting NaNs give zero extents.
  const point_4 atEye[4] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  const SCREEN_EXTENTS n = drawPoly(atEye, 4, 255, 0, 0, dev, 320, 240, T, 1).extents;
  EXPECT_EQ((std::array<int, 4>{n.minX, n.maxX, n.minY, n.maxY}), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST_F(Primitives, FaceCrossingNearPlaneReturnsClippedOutline) {
  // Two corners at z 0.5 are nearer than the near plane at eye z 1, so the clipper replaces them
  // with two points on that plane.
  const point_4 quad[4] = {{-1, -1, 0.5f}, {1, -1, 0.5f}, {1, -1, 5}, {-1, -1, 5}};
  const DRAWPOLYRESULT r = drawPoly(quad, 4, 200, 200, 200, dev, 320, 240, T, 1);
  ASSERT_EQ(r.outputVertCnt, 4);
  for (int i = 0; i < r.outputVertCnt; ++i) {
    EXPECT_GE(r.outputVert[i].sz, 0.0f);
    EXPECT_LT(r.outputVert[i].sz, 1.0f);
  }
  // The near edge lies at eye z = 1: rhw 1, depth 0, x = +-1 pixel scale.
  int atNear = 0;
  for (int i = 0; i < 4; ++i) atNear += r.outputVert[i].rhw == 1.0f && r.outputVert[i].sz == 0.0f;
  EXPECT_EQ(atNear, 2);
  // This winding does not fix the facing, so success and the draw count are checked against
  // backFacing.
  EXPECT_EQ(r.success, 1 - r.backFacing);
  EXPECT_EQ(dev.draws.size(), r.success ? 1u : 0u);
}

TEST_F(Primitives, BackFacingFaceIsNotDrawnButReturnsItsOutline) {
  const point_4 front[3] = {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}};
  // back swaps two corners of front, so exactly one of the two is back-facing.
  const point_4 back[3] = {{0, 0, 5}, {0, 1, 5}, {1, 0, 5}};
  const DRAWPOLYRESULT f = drawPoly(front, 3, 255, 255, 255, dev, 320, 240, T, 1);
  const DRAWPOLYRESULT b = drawPoly(back, 3, 255, 255, 255, dev, 320, 240, T, 1);
  EXPECT_NE(f.backFacing, b.backFacing);
  const DRAWPOLYRESULT& bf = f.backFacing ? f : b;
  const DRAWPOLYRESULT& ff = f.backFacing ? b : f;
  EXPECT_EQ(bf.success, 0);
  // The back-facing face still returns its three-corner outline, even though it has success 0 and
  // no draw.
  EXPECT_EQ(bf.outputVertCnt, 3);
  EXPECT_EQ(ff.success, 1);
  EXPECT_EQ(dev.draws.size(), 1u);
}

TEST_F(Primitives, FiveVerticesAreNeitherClippedNorDrawn) {
  const point_4 pent[5] = {{0, 0, 5}, {1, 0, 5}, {1.5f, 1, 5}, {0.5f, 2, 5}, {-0.5f, 1, 5}};
  // Five corners skip clipping and drawing, yet success still follows the facing.
  const DRAWPOLYRESULT r = drawPoly(pent, 5, 255, 255, 255, dev, 320, 240, T, 1);
  EXPECT_EQ(r.outputVertCnt, 0);
  EXPECT_EQ(r.success, 1 - r.backFacing);
  EXPECT_TRUE(dev.draws.empty());
}

TEST_F(Primitives, QuadClippedByAllFivePlanesFitsItsOutput) {
  // A large quad crossing the near plane and every screen edge.
  const point_4 quad[4] = {{-0.2f, -30, 0.2f}, {30, 0.5f, 3}, {0.5f, 30, 40}, {-30, -0.5f, 3}};
  const DRAWPOLYRESULT r = drawPoly(quad, 4, 255, 255, 255, dev, 320, 240, T, 1);
  // Each plane crossed can add a vertex, but the outline must stay within kClipVertices and inside
  // the clip rectangle, with 1e-3 of slack.
  EXPECT_GE(r.outputVertCnt, 5);
  EXPECT_LE(r.outputVertCnt, kClipVertices);
  const PipelineGlobals& g = pipeline();
  for (int i = 0; i < r.outputVertCnt; ++i) {
    EXPECT_GE(r.outputVert[i].sx, g.gClipMinX - 1e-3f);
    EXPECT_LE(r.outputVert[i].sx, g.gClipMaxX + 1e-3f);
    EXPECT_GE(r.outputVert[i].sy, g.gClipMinY - 1e-3f);
    EXPECT_LE(r.outputVert[i].sy, g.gClipMaxY + 1e-3f);
  }
}

TEST_F(Primitives, ScreenEdgeClipperEmitsByTheCrossingRules) {
  // Builds a vertex at (x, y) with fixed depth, colour and specular and the given rhw and u.
  auto v = [](float x, float y, float rhw, float u) {
    return D3DTLVERTEX{x, y, 0.5f, rhw, 0x00FF0000u, 0x11223344u, u, 0};
  };
  struct Case {
    const char* name;
    D3DTLVERTEX a, b;
    int (*clip)(const D3DTLVERTEX&, const D3DTLVERTEX&, D3DTLVERTEX*);
    int count;
    float crossX, crossY;
  };
  // Each edge follows one rule: in to in emits a, in to out emits a and the crossing, out to in
  // emits only the crossing, and out to out emits nothing. A crossing copies a's specular. For
  // example, left out to in from (−10,5) to (10,15) crosses x 0 halfway, at y 10.
  const Case cases[] = {
      {"left both in", v(10, 5, 1, 0), v(20, 5, 1, 1), clipLeftEdge, 1, 0, 0},
      {"left in to out", v(10, 5, 1, 0), v(-10, 5, 1, 1), clipLeftEdge, 2, 0, 5},
      {"left out to in", v(-10, 5, 1, 0), v(10, 15, 1, 1), clipLeftEdge, 1, 0, 10},
      {"left both out", v(-10, 5, 1, 0), v(-1, 5, 1, 1), clipLeftEdge, 0, 0, 0},
      {"top in to out", v(5, 10, 1, 0), v(5, -10, 1, 1), clipTopEdge, 2, 5, 0},
      {"bottom out to in", v(5, 500, 1, 0), v(5, 400, 1, 1), clipBottomEdge, 1, 5, 479.999999f},
      {"right in to out", v(600, 5, 1, 0), v(700, 5, 1, 1), clipRightEdge, 2, 639.999999f, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3DTLVERTEX out[2];
    const int n = c.clip(c.a, c.b, out);
    ASSERT_EQ(n, c.count);
    // A single vertex equal to a means there is no crossing to check; otherwise the crossing is
    // the last vertex emitted.
    const bool aInside = n == 2 || (n == 1 && out[0].sx == c.a.sx && out[0].sy == c.a.sy);
    if (n == 0 || (n == 1 && aInside)) continue;
    const D3DTLVERTEX& x = out[n - 1];
    EXPECT_NEAR(x.sx, c.crossX, 1e-3);
    EXPECT_NEAR(x.sy, c.crossY, 1e-3);
    EXPECT_EQ(x.specular, c.a.specular);
  }
  // Perspective-correct u at a crossing: rhw 1 -> 0.25 across the left edge at t = 0.5.
  D3DTLVERTEX out[2];
  // rhw is interpolated linearly, 1 + 0.5 × (0.25 − 1) = 0.625. u is interpolated as u × rhw and
  // then divided back: (0.5 × 1 × 0.25) / 0.625 = 0.2.
  ASSERT_EQ(clipLeftEdge(v(-10, 0, 1, 0), v(10, 0, 0.25f, 1), out), 1);
  EXPECT_NEAR(out[0].rhw, 0.625f, 1e-6);
  EXPECT_NEAR(out[0].tu, (0.5f * 0.25f) / 0.625f, 1e-6);
  // Near plane: a at z 0.5 (behind), b at z 2; crossing at t = 1/3, depth 0, rhw 1.
  const Eye3 ea{0, 0, 0.5f}, eb{3, 0, 2};
  // The rhw arguments 2 and 0.5 are 1/z for the two eye points. Eye x at t = 1/3 is 1, and over z
  // 1 it gives sx 1 plus gXoffset.
  ASSERT_EQ(clipZminEdge(v(0, 0, 2, 0), v(0, 0, 0.5f, 1), ea, eb, out), 1);
  EXPECT_NEAR(out[0].sx, 1.0f + pipeline().gXoffset, 1e-5);
  EXPECT_EQ(out[0].sz, 0.0f);
  EXPECT_EQ(out[0].rhw, 1.0f);
}

TEST_F(Primitives, LinesBehindTheViewerAndDistanceToEdges) {
  const SCREEN_EXTENTS e =
      drawLine(point_4{-1, 0, -5}, point_4{1, 0, -2}, 255, 255, 255, dev, 320, 240, T);
  // Both ends lie behind the viewer, so the line is rejected with ignoreData −1 and linePointTest
  // reports 9999.9.
  EXPECT_EQ(e.ignoreData, -1);
  EXPECT_TRUE(dev.draws.empty());
  EXPECT_FLOAT_EQ(linePointTest(point_4{-1, 0, -5}, point_4{1, 0, -2}, dev, 320, 240, T, 320, 240),
                  9999.9f);

  // A horizontal edge from x 320 - 10 to 320 + 10 at y 240 (z 10, gTransC 1).
  const point_4 a{-100, 0, 10}, b{100, 0, 10};
  // The segment runs from x 310 to 330 on y 240, and the result is a squared pixel distance. A
  // point 10 below the middle gives 100, and a point 10 past the end at 330 also gives 100,
  // measured to that end.
  EXPECT_FLOAT_EQ(linePointTest(a, b, dev, 320, 240, T, 320, 250), 100.0f); // beside the middle
  EXPECT_FLOAT_EQ(linePointTest(a, b, dev, 320, 240, T, 340, 240), 100.0f); // beyond the end
  // The nearest point is the end (310, 240): (−13)² + (−4)² = 169 + 16.
  EXPECT_FLOAT_EQ(linePointTest(a, b, dev, 320, 240, T, 297, 236), 169.0f + 16.0f);

  const SCREEN_EXTENTS d = drawLine(a, b, 255, 255, 255, dev, 320, 240, T);
  EXPECT_EQ(d.ignoreData, 0);
  ASSERT_EQ(dev.draws.size(), 1u);
  EXPECT_EQ(dev.draws[0].kind, test::Draw::Lines);
  // Line depth at z 10 is (z − 1)/z × gTrans33 = 0.9 × gTrans33, pulled 0.0005 nearer.
  EXPECT_NEAR(dev.draws[0].vertices[0].sz, 9.0f / 10.0f * pipeline().gTrans33 - 0.0005f, 1e-5);
}

TEST_F(Primitives, IndexedPathMatchesDrawPoly) {
  const point_4 verts[4] = {{-1, -1, 0.5f}, {1, -1, 3}, {1, 1, 4}, {-1, 1, 2}};
  ProjectedVertex projected[4];
  // projectVertices fills one projection per vertex. drawPolyIndexed then reads the corners
  // through idx and must give the same bytes as drawPoly on the same four corners.
  projectVertices(verts, T, projected);
  const int idx[4] = {0, 1, 2, 3};
  const DRAWPOLYRESULT a = drawPoly(verts, 4, 120, 80, 40, dev, 320, 240, T, 0);
  const DRAWPOLYRESULT b = drawPolyIndexed(verts, projected, idx, 4, 120, 80, 40, dev, 320, 240, 0);
  EXPECT_EQ(0, std::memcmp(&a.extents, &b.extents, sizeof a.extents));
  ASSERT_EQ(a.outputVertCnt, b.outputVertCnt);
  EXPECT_EQ(0, std::memcmp(a.outputVert, b.outputVert,
                           sizeof(D3DTLVERTEX) * static_cast<std::size_t>(a.outputVertCnt)));
}

TEST(Display, ProjectionModesAndPalette) {
  D3DMATRIX m{};
  // Near 1 and far 1.005 are rejected as too close, and a zero field of view is rejected as well.
  EXPECT_EQ(D3DUtil_SetProjectionMatrix(m, 1.0f, 1.0f, 1.0f, 1.005f), kE_INVALIDARG);
  EXPECT_EQ(D3DUtil_SetProjectionMatrix(m, 0.0f, 1.0f, 1.0f, 100.0f), kE_INVALIDARG);
  ASSERT_EQ(SetProjectionMatrixGlobals(m, 3.14159265f / 2, 0.75f, 1.0f, 125.0f), kS_OK);
  // With fov π/2, cot(fov/2) is 1, so _11 = aspect = 0.75. _33 = far/(far − near) = 125/124 and
  // _43 = −near × far/(far − near), while nearClipConst comes out as 1/aspect.
  EXPECT_NEAR(m._11, 0.75f, 1e-6);
  EXPECT_NEAR(m._33, 125.0f / 124.0f, 1e-6);
  EXPECT_NEAR(m._43, -125.0f / 124.0f, 1e-6);
  EXPECT_EQ(m._34, 1.0f);
  EXPECT_NEAR(pipeline().nearClipConst, 1 / 0.75f, 1e-6);

  const vector_4 from{0, 0, 0};
  // A zero view direction is invalid. An up vector parallel to the direction is replaced, and the
  // direction's y appears in _23.
  EXPECT_EQ(D3DUtil_SetViewMatrix(m, from, vector_4{0, 0, 0}, vector_4{0, 1, 0}), kE_INVALIDARG);
  EXPECT_EQ(D3DUtil_SetViewMatrix(m, from, vector_4{0, 5, 0}, vector_4{0, 1, 0}),
            kS_OK); // up parallel: falls back
  EXPECT_NEAR(m._23, 1.0f, 1e-6);

  struct Case {
    DisplayMode mode;
    bool listed;
  };
  // In these cases a mode is listed only at 640 × 480 or more with more than 8 bits per pixel, and
  // every mode survives packing and unpacking.
  for (const Case c :
       {Case{{640, 480, 16}, true}, Case{{640, 480, 8}, false}, Case{{639, 480, 32}, false},
        Case{{800, 479, 32}, false}, Case{{1024, 768, 32}, true}}) {
    EXPECT_EQ(modeListedInMenu(c.mode), c.listed);
    EXPECT_EQ(unpackDisplayMode(packDisplayMode(c.mode)), c.mode);
  }
  // Width takes the low 12 bits, height the next 12 and depth the top 8.
  EXPECT_EQ(packDisplayMode({640, 480, 16}), 640u | (480u << 12) | (16u << 24));
  EXPECT_EQ(modeMenuText({800, 600, 32}), "800x600x32");

  std::array<BmpRgb, 20> sys{};
  sys[0] = {1, 2, 3};
  sys[19] = {9, 8, 7};
  // sys[0] opens the palette and sys[19] closes it, and the checks sample ramps starting at 10, 74
  // and 138.
  const auto pal = buildPalette8(sys);
  EXPECT_EQ(pal[0], (BmpRgb{1, 2, 3}));
  EXPECT_EQ(pal[255], (BmpRgb{9, 8, 7}));
  EXPECT_EQ(pal[10 + 63], (BmpRgb{255, 0, 0}));
  EXPECT_EQ(pal[74 + 31], (BmpRgb{0, 125, 0}));
  EXPECT_EQ(pal[138 + 63], (BmpRgb{0, 0, 255}));
}

// The object paths (vertices projected once, per-face and batched drawing) must give
// exactly what drawPoly gives face by face: every result field and every fan.
TEST_F(Primitives, ProjectedObjectPathsMatchDrawPolyExactly) {
  const float far = 200.0f; // beyond the far plane (125)
  const std::vector<std::vector<point_4>> faces = {
      {{-1, -1, 5}, {1, -1, 5}, {1, 1, 5}, {-1, 1, 5}},                     // inside
      {{-1, 1, 5}, {1, 1, 5}, {1, -1, 5}, {-1, -1, 5}},                     // back-facing
      {{-1, -1, 0.5f}, {1, -1, 0.5f}, {1, -1, 5}, {-1, -1, 5}},             // crosses near plane
      {{-1, -1, -3}, {1, -1, -3}, {1, 1, -2}, {-1, 1, -2}},                 // behind the viewer
      {{-1, -1, far}, {1, -1, far}, {1, 1, far}, {-1, 1, far}},             // beyond far
      {{-1, -1, 120}, {1, -1, 130}, {1, 1, 130}, {-1, 1, 120}},             // straddles far
      {{-40, -1, 10}, {-20, -1, 10}, {-20, 1, 10}, {-40, 1, 10}},           // across left edge
      {{20, -1, 10}, {40, -1, 10}, {40, 1, 10}, {20, 1, 10}},               // across right edge
      {{-1, -30, 10}, {1, -30, 10}, {1, -20, 10}, {-1, -20, 10}},           // across top edge
      {{-1, 20, 10}, {1, 20, 10}, {1, 30, 10}, {-1, 30, 10}},               // across bottom edge
      {{-5000, -1, 10}, {-4900, -1, 10}, {-4900, 1, 10}, {-5000, 1, 10}},   // wholly left
      {{-0.2f, -30, 0.2f}, {30, 0.5f, 3}, {0.5f, 30, 40}, {-30, -0.5f, 3}}, // all five planes
      {{0, 0, 5}, {0, 0, 5}, {0, 0, 5}, {0, 0, 5}},                         // degenerate point
      {{0, 0, 5}, {1, 1, 5}, {2, 2, 5}, {3, 3, 5}},                         // degenerate line
      {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},                         // at eye z 0
      // past the 16- and the 32-bit range on screen
      {{-1e7f, -9e6f, 0.001f}, {1e7f, -9e6f, 0.001f}, {1e7f, 9e6f, 0.002f}, {-1e7f, 9e6f, 0.002f}},
      {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}},                                 // triangle
      {{0, 0, 5}, {0, 1, 5}, {1, 0, 5}},                                 // back-facing triangle
      {{-30, 0, 0.5f}, {30, 0, 0.5f}, {0, 20, 30}},                      // triangle, near and edges
      {{0, 0, 5}, {1, 0, 5}, {1.5f, 1, 5}, {0.5f, 2, 5}, {-0.5f, 1, 5}}, // five corners
  };
  // The test uses the identity view and a second view set off the origin with a tilted up vector,
  // so its projections are not axis-aligned.
  const view_transform views[2] = {
      T, view_transform(point_4{0.3f, -0.2f, -1}, vector_4{0, 0, 1}, vector_4{0.1f, 1, 0})};
  // Two projections: gTransC 1 (one division gives both the scale and rhw) and 0.75.
  for (const float aspect : {1.0f, 0.75f})
    for (const view_transform& view : views) {
      D3DMATRIX m;
      SetProjectionMatrixGlobals(m, 3.14159265f / 2.0f, aspect, 1.0f, 125.0f);
      SCOPED_TRACE(aspect);
      // Every comparison is repeated with flags 0 and 1.
      for (const std::uint16_t flags : {std::uint16_t{0}, std::uint16_t{1}}) {
        // One vertex array for all faces (its length not a multiple of four, so the
        // eight- and four-at-a-time and the single-vertex projections are all used).
        std::vector<point_4> verts;
        std::vector<std::vector<int>> idx;
        for (const auto& f : faces) {
          idx.emplace_back();
          for (const point_4& p : f) {
            idx.back().push_back(static_cast<int>(verts.size()));
            verts.push_back(p);
          }
        }
        // A strip of shared-vertex cells, 40 to a row, from behind the viewer to wholly
        // beyond the far plane and across all four screen edges, with normals that
        // repeat and change: its rows fold into runs of quads and of triangles.
        constexpr int kColumns = 41;
        // Six depth rows run from behind the viewer to beyond the far plane. y steps through (x ×
        // 7) mod 5 − 2 times 150, so the normals in a row both repeat and change.
        const float rowZ[] = {-3.0f, 0.5f, 2.0f, 5.0f, 200.0f, 300.0f};
        const int gridFirst = static_cast<int>(verts.size());
        for (const float z : rowZ)
          for (int x = 0; x < kColumns; ++x)
            verts.emplace_back(static_cast<float>(x - kColumns / 2) * 40.0f,
                               static_cast<float>((x * 7) % 5 - 2) * 150.0f, z);
        for (int row = 0; row + 1 < 6; ++row)
          for (int x = 0; x + 1 < kColumns; ++x) {
            const int i = gridFirst + row * kColumns + x;
            // Builds one quad per cell, then, in the next loop, one triangle per cell over the
            // same vertices.
            idx.push_back({i, i + 1, i + kColumns + 1, i + kColumns});
          }
        for (int row = 0; row + 1 < 6; ++row)
          for (int x = 0; x + 1 < kColumns; ++x) {
            const int i = gridFirst + row * kColumns + x;
            idx.push_back({i, i + kColumns + 1, i + kColumns});
          }
        // Adds one more vertex that no face uses.
        verts.emplace_back(0, 0, 5);
        std::vector<ProjectedVertex> projected(verts.size());
        // Both eager projections are built once for the whole array before any face is drawn.
        projectVertices(verts, view, projected);
        ScreenProjection screen;
        screen.project(verts, view, 320, 240);

        // An ASSERT inside a lambda returns only from the lambda, so a count mismatch skips the
        // memcmp while the test goes on.
        auto same = [](const DRAWPOLYRESULT& a, const DRAWPOLYRESULT& b) {
          EXPECT_EQ(0, std::memcmp(&a.extents, &b.extents, sizeof a.extents));
          EXPECT_EQ(a.success, b.success);
          EXPECT_EQ(a.backFacing, b.backFacing);
          ASSERT_EQ(a.outputVertCnt, b.outputVertCnt);
          EXPECT_EQ(0,
                    std::memcmp(a.outputVert, b.outputVert,
                                sizeof(D3DTLVERTEX) * static_cast<std::size_t>(a.outputVertCnt)));
        };
        auto sameDraws = [](const RecordingDevice& a, const RecordingDevice& b) {
          ASSERT_EQ(a.draws.size(), b.draws.size());
          for (std::size_t i = 0; i < a.draws.size(); ++i) {
            EXPECT_EQ(a.draws[i].kind, b.draws[i].kind);
            EXPECT_EQ(a.draws[i].texture, b.draws[i].texture);
            ASSERT_EQ(a.draws[i].vertices.size(), b.draws[i].vertices.size());
            EXPECT_EQ(0, std::memcmp(a.draws[i].vertices.data(), b.draws[i].vertices.data(),
                                     sizeof(D3DTLVERTEX) * a.draws[i].vertices.size()));
          }
        };
        RecordingDevice plain, indexed, viaScreen;
        std::vector<int> tris, quads;
        for (std::size_t f = 0; f < idx.size(); ++f) {
          SCOPED_TRACE(f);
          const int n = static_cast<int>(idx[f].size());
          std::vector<point_4> corners;
          for (const int i : idx[f]) corners.push_back(verts[static_cast<std::size_t>(i)]);
          const DRAWPOLYRESULT a =
              drawPoly(corners.data(), n, 120, 80, 40, plain, 320, 240, view, flags);
          same(a, drawPolyIndexed(verts.data(), projected.data(), idx[f].data(), n, 120, 80, 40,
                                  indexed, 320, 240, flags));
          same(a, drawPolyIndexed(verts.data(), screen, idx[f].data(), n, 120, 80, 40, viaScreen,
                                  flags));
          // Only three- and four-corner faces are gathered for the batched paths, so the
          // five-corner face is left out.
          if (n == 3 || n == 4)
            (n == 3 ? tris : quads)
                .insert((n == 3 ? tris : quads).end(), idx[f].begin(), idx[f].end());
        }
        sameDraws(plain, indexed);
        sameDraws(plain, viaScreen);

        // Batched, by index list and by runs, on the eager and on the lazy projection
        // (the lazy one used for another view first, so nothing of that frame may
        // leak): the same fans as drawing the same faces one by one.
        LazyScreenProjection lazy;
        RecordingDevice oneByOne, batched, eagerRuns, lazyList, lazyRuns, stale;
        // The lazy projection first serves another view and centre, drawing into a discarded
        // device, so the later comparisons show that none of that state is reused.
        lazy.project(verts, views[0], 100, 50);
        for (const auto* run : {&tris, &quads})
          drawPolysIndexed(lazy, *run, run == &tris ? 3 : 4, 120, 80, 40, stale, flags);
        lazy.project(verts, view, 320, 240);
        for (const auto* run : {&tris, &quads}) {
          const int corners = run == &tris ? 3 : 4;
          // This is the reference: each face of the run is drawn in its own call through the eager
          // projection.
          for (std::size_t i = 0; i < run->size(); i += static_cast<std::size_t>(corners))
            drawPolyIndexed(verts.data(), screen, &(*run)[i], corners, 120, 80, 40, oneByOne,
                            flags);
          const FaceRuns folded(*run, corners);
          // Shared grid edges must fold the faces into fewer runs than a quarter of the face
          // count.
          EXPECT_LT(folded.runs().size(), folded.faces() / 4);
          drawPolysIndexed(verts.data(), screen, *run, corners, 120, 80, 40, batched, flags);
          drawPolysIndexed(verts.data(), screen, folded, 120, 80, 40, eagerRuns, flags);
          drawPolysIndexed(lazy, *run, corners, 120, 80, 40, lazyList, flags);
          drawPolysIndexed(lazy, folded, 120, 80, 40, lazyRuns, flags);
        }
        // More than five draws shows the batches were not merged into a single draw.
        EXPECT_GT(batched.draws.size(), 5u);
        sameDraws(oneByOne, batched);
        sameDraws(oneByOne, eagerRuns);
        sameDraws(oneByOne, lazyList);
        sameDraws(oneByOne, lazyRuns);
      }
    }
}
