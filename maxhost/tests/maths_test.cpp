// Matrix3 and Quat: composition order, inverses, and the quaternion convention that
// exporters rely on when they store rotations.
#include <gtest/gtest.h>

#include <numbers>

#include "maxhost/maths.h"

using namespace maxhost;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void expectNear(const Point3& a, const Point3& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

void expectNear(const Matrix3& a, const Matrix3& b, float eps = 1e-5f) {
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    expectNear(a.getRow(r), b.getRow(r), eps);
  }
}

// Quaternions q and -q are the same rotation.
void expectSameRotation(const Quat& a, const Quat& b) {
  const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  EXPECT_NEAR(std::fabs(d), 1.0f, 1e-5f);
}

} // namespace

TEST(Matrix3, ComposesRowVectorsLeftToRight) {
  // Scale, then turn 90 degrees about z, then move: (1, 0, 0) -> (2, 0, 0) -> (0, 2, 0)
  // -> (10, 2, 0).
  const Matrix3 m = scaleMatrix({2, 2, 2}) * RotateMatrix(Point3{0, 0, 1}, kPi / 2) *
                    translationMatrix({10, 0, 0});
  expectNear(Point3{1, 0, 0} * m, Point3{10, 2, 0});
  expectNear(m.transformVector({1, 0, 0}), Point3{0, 2, 0});
  EXPECT_NEAR(m.determinant(), 8.0f, 1e-4f);
  EXPECT_LT(scaleMatrix({1, -1, 1}).determinant(), 0.0f);
}

TEST(Matrix3, InverseUndoesAffineTransformsAndRefusesSingularOnes) {
  const Matrix3 cases[] = {
      translationMatrix({1, -2, 3}),
      RotateMatrix(Point3{1, 2, 3}, 0.7f) * translationMatrix({4, 5, 6}),
      scaleMatrix({2, -3, 0.5f}) * RotateMatrix(Point3{0, 1, 0}, 2.0f) *
          translationMatrix({-1, 0, 7}),
  };
  for (const Matrix3& m : cases) {
    expectNear(m * Inverse(m), Matrix3{}, 1e-4f);
    expectNear(Inverse(m) * m, Matrix3{}, 1e-4f);
  }
  const Matrix3 flat = scaleMatrix({1, 0, 1});
  EXPECT_TRUE(isSingular(flat));
  EXPECT_EQ(Inverse(flat), Matrix3{});
}

TEST(Matrix3, RowEditsScaleAndOrthogonalize) {
  Matrix3 m;
  m.SetRow(0, {3, 0, 0});
  m.SetRow(1, {1, 2, 0}); // skewed towards x
  m.SetRow(3, {5, 6, 7});
  m.SetRow(4, {9, 9, 9}); // out of range: ignored
  EXPECT_EQ(m.getRow(4), Point3{});
  EXPECT_EQ(m.getTrans(), (Point3{5, 6, 7}));
  m.Orthogonalize();
  EXPECT_NEAR(dot(m.getRow(0), m.getRow(1)), 0.0f, 1e-5f);
  m.NoScale();
  expectNear(m.getRow(0), {1, 0, 0});
  expectNear(m.getRow(1), {0, 1, 0});
  m.NoTrans();
  EXPECT_EQ(m.getTrans(), Point3{});
  m.IdentityMatrix();
  EXPECT_EQ(m, Matrix3{});
}

TEST(Quat, MatchesRotateMatrixAndComposesInMatrixOrder) {
  // Right-hand sense: a quarter turn about z takes x to y.
  expectNear(Point3{1, 0, 0} * RotateMatrix(Point3{0, 0, 1}, kPi / 2), Point3{0, 1, 0});
  // Written by the left-hand rule, as the modelling host writes it: the axis part of a
  // counter-clockwise turn points down the axis.
  const Quat quarterZ{0, 0, -std::sin(kPi / 4), std::cos(kPi / 4)};
  expectSameRotation(Quat{RotateMatrix(Point3{0, 0, 1}, kPi / 2)}, quarterZ);

  struct Case {
    Point3 axis;
    float angle;
  };
  // The branches of the matrix-to-quaternion conversion: small angle, and half turns
  // about each axis (trace <= 0, largest diagonal x, y, z).
  const Case cases[] = {{{1, 2, 3}, 0.3f},
                        {{1, 0, 0}, kPi},
                        {{0, 1, 0}, kPi},
                        {{0, 0, 1}, kPi},
                        {{1, -1, 0.2f}, 3.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    const Matrix3 m = RotateMatrix(c.axis, c.angle);
    expectNear(RotateMatrix(Quat{m}), m, 1e-5f);
  }
  const Matrix3 a = RotateMatrix(Point3{1, 0, 0}, 0.5f);
  const Matrix3 b = RotateMatrix(Point3{0, 1, 1}, 1.2f);
  expectSameRotation(Quat{a * b}, Quat{a} * Quat{b});
  // Scaled and translated transforms give their rotation once scale is removed.
  Matrix3 scaled = scaleMatrix({2, 2, 2}) * b * translationMatrix({1, 2, 3});
  scaled.NoScale();
  expectSameRotation(Quat{scaled}, Quat{b});
}

TEST(Quat, NormalizeAndSlerp) {
  Quat q{0, 0, 0, 0};
  q.Normalize();
  EXPECT_EQ(q, Quat{});
  Quat r{0, 3, 0, 4};
  r.Normalize();
  EXPECT_NEAR(r.y, 0.6f, 1e-6f);
  const Quat a = Quat{RotateMatrix(Point3{0, 0, 1}, 0.0f)};
  const Quat b = Quat{RotateMatrix(Point3{0, 0, 1}, kPi / 2)};
  expectSameRotation(slerp(a, b, 0.5f), Quat{RotateMatrix(Point3{0, 0, 1}, kPi / 4)});
  // The shorter arc even when the second key has the opposite sign.
  const Quat negB{-b.x, -b.y, -b.z, -b.w};
  expectSameRotation(slerp(a, negB, 0.5f), Quat{RotateMatrix(Point3{0, 0, 1}, kPi / 4)});
}
