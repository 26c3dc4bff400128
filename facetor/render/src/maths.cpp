// maths.cpp: rotations, translations, the camera transform and the sine tables.
#include "render/maths.h"

#include <cmath>
#include <numbers>

namespace render {

// Builds a world-to-view matrix by translating by the negated camera position and composing that
// with a rotation whose rows are left, v and direction. Nothing is normalised here, so the rows
// have unit length only when direction and up are unit and perpendicular. A direction parallel to
// up gives a zero left row.
view_transform::view_transform(const point_4& position, const vector_4& direction,
                               const vector_4& up) {
  matrix_4x4 translation;
  translation.ConcatenateXTranslation(-position.GetX());
  translation.ConcatenateYTranslation(-position.GetY());
  translation.ConcatenateZTranslation(-position.GetZ());
  const vector_4 dxu = cross(direction, up);
  // Negating D x U gives U x D without a second cross call.
  const vector_4 left{-dxu.GetX(), -dxu.GetY(), -dxu.GetZ()}; // U x D
  // v is perpendicular to both left and direction, so the three rows are mutually perpendicular.
  const vector_4 v = cross(left, direction);
  matrix_4x4 rotation{DoNotInitialize{}};
  rotation.aElements = {
      left.GetX(),      left.GetY(),      left.GetZ(),      0, v.GetX(), v.GetY(), v.GetZ(), 0,
      direction.GetX(), direction.GetY(), direction.GetZ(), 0, 0,        0,        0,        1};
  aElements = (rotation * translation).aElements;
}

namespace {
// row a <- c a + s b, row b <- c b - s a (Direct3D rows of three used elements + w).
void rotateRows(float* a, float* b, float s, float c) {
  // All four columns are mixed, including w. The pointers step through one row's members, so this
  // relies on D3DMATRIX keeping each row's floats contiguous.
  for (int k = 0; k < 4; ++k) {
    // Both old values are copied first because a[k] is overwritten before b[k] is computed.
    const float va = a[k], vb = b[k];
    a[k] = c * va + s * vb;
    b[k] = c * vb - s * va;
  }
}
float d3dRadians(float angle) {
  // Angles use 1024 units per turn, for example 256 * (1/1024) * kTwoPi = kTwoPi / 4.
  return angle * (1.0f / 1024.0f) * kTwoPi;
}
} // namespace

void d3dXRotation(D3DMATRIX& m, float angle) {
  const float r = d3dRadians(angle);
  rotateRows(&m._21, &m._31, std::sin(r), std::cos(r));
}
void d3dYRotation(D3DMATRIX& m, float angle) {
  // row0 <- c row0 - s row2, row2 <- c row2 + s row0: the pair (row2, row0).
  const float r = d3dRadians(angle);
  rotateRows(&m._31, &m._11, std::sin(r), std::cos(r));
}
void d3dZRotation(D3DMATRIX& m, float angle) {
  const float r = d3dRadians(angle);
  rotateRows(&m._11, &m._21, std::sin(r), std::cos(r));
}

// A function-local static gives one shared table set, created on first call.
SineTables& sineTables() {
  static SineTables tables;
  return tables;
}

void init_tables() {
  SineTables& t = sineTables();
  // Entry i holds the sine and cosine of i/kAngleSteps of a full turn, computed in double and then
  // narrowed to float.
  for (int i = 0; i < kAngleSteps; ++i) {
    const double a = static_cast<double>(i) * 2.0 * std::numbers::pi / kAngleSteps;
    t.sintab[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(a));
    t.costab[static_cast<std::size_t>(i)] = static_cast<float>(std::cos(a));
  }
  // The ready flag is set only after every entry has been written.
  t.ready = true;
}

float& distance2point() {
  static float distance = 0.0f;
  return distance;
}

// Returns the heading from the second point to the first in the x-z plane, in 1024 units per turn.
// y affects only the distance, which is stored through distance2point().
int Pointtoangles(float x1, float y1, float z1, float x2, float y2, float z2) {
  const float dx = x1 - x2, dy = y1 - y2, dz = z1 - z2;
  distance2point() = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (std::fabs(dx) < 0.0001f) return dz < 0.01f ? 512 : 0;
  if (std::fabs(dz) < 0.0001f) return dx < 0.01f ? 768 : 256;
  // atan gives values in (-256, 256). For dx=1, dz=1 the heading is 128.
  float heading = std::atan(dx / dz) * 1024.0f / kTwoPi;
  // For dz<0 the result moves into (256, 768). For dx=1, dz=-1: -128+512 = 384.
  if (dz < 0) heading += 512.0f;
  // For dx=-1, dz=1: -128+1024 = 896.
  if (dx < 0 && dz > 0) heading += 1024.0f;
  return static_cast<int>(std::lround(heading));
}

} // namespace render
