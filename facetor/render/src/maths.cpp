// maths.cpp: rotations, translations, the camera transform and the sine tables.
#include "render/maths.h"

#include <cmath>
#include <numbers>

namespace render {

void point_4::Homogenize() {
  const float w = aElements[3];
  if (w == 0.0f) return;
  aElements[0] /= w;
  aElements[1] /= w;
  aElements[2] /= w;
  aElements[3] = 1.0f;
}

namespace {

constexpr float kDegreesToRadians = (1.0f / 360.0f) * kTwoPi;

// Post-multiplication by a rotation touches two columns (a, b) of the rows given by
// rowMask: m[i][a] <- c m[i][a] + s m[i][b], m[i][b] <- c m[i][b] - s m[i][a].
void rotateColumns(matrix_4x4& m, int a, int b, float s, float c, unsigned rowMask) {
  for (int i = 0; i < 4; ++i) {
    if (!(rowMask & (1u << i))) continue;
    float& ea = m.aElements[i * 4 + a];
    float& eb = m.aElements[i * 4 + b];
    const float va = ea, vb = eb;
    ea = c * va + s * vb;
    eb = c * vb - s * va;
  }
}

int wrapAngle(int angle) {
  return angle & (kAngleSteps - 1);
}

void tableSinCos(int angle, float& s, float& c) {
  const SineTables& t = sineTables();
  s = t.sintab[static_cast<std::size_t>(wrapAngle(angle))];
  c = t.costab[static_cast<std::size_t>(wrapAngle(angle))];
}

} // namespace

// X: columns 1, 2. Y: m0 <- c m0 - s m2, m2 <- s m0 + c m2, i.e. the pair (2, 0).
// Z: columns 0, 1.
matrix_4x4& matrix_4x4::ConcatenateXRotation(float degrees) {
  const float r = degrees * kDegreesToRadians;
  rotateColumns(*this, 1, 2, std::sin(r), std::cos(r), 0xF);
  return *this;
}
matrix_4x4& matrix_4x4::ConcatenateYRotation(float degrees) {
  const float r = degrees * kDegreesToRadians;
  rotateColumns(*this, 2, 0, std::sin(r), std::cos(r), 0xF);
  return *this;
}
matrix_4x4& matrix_4x4::ConcatenateZRotation(float degrees) {
  const float r = degrees * kDegreesToRadians;
  rotateColumns(*this, 0, 1, std::sin(r), std::cos(r), 0xF);
  return *this;
}
matrix_4x4& matrix_4x4::ConcatenateXRotation2(int angle) {
  float s, c;
  tableSinCos(angle, s, c);
  rotateColumns(*this, 1, 2, s, c, 0xF);
  return *this;
}
matrix_4x4& matrix_4x4::ConcatenateYRotation2(int angle) {
  float s, c;
  tableSinCos(angle, s, c);
  rotateColumns(*this, 2, 0, s, c, 0xF);
  return *this;
}
matrix_4x4& matrix_4x4::ConcatenateZRotation2(int angle) {
  float s, c;
  tableSinCos(angle, s, c);
  rotateColumns(*this, 0, 1, s, c, 0xF);
  return *this;
}
matrix_4x4& matrix_4x4::XRotation2(int angle) {
  float s, c;
  tableSinCos(angle, s, c);
  rotateColumns(*this, 1, 2, s, c, 0x6); // rows 1 and 2
  return *this;
}
matrix_4x4& matrix_4x4::YRotation2(int angle) {
  float s, c;
  tableSinCos(angle, s, c);
  rotateColumns(*this, 2, 0, s, c, 0x5); // rows 0 and 2
  return *this;
}
matrix_4x4& matrix_4x4::ZRotation2(int angle) {
  float s, c;
  tableSinCos(angle, s, c);
  rotateColumns(*this, 0, 1, s, c, 0x3); // rows 0 and 1
  return *this;
}
matrix_4x4& matrix_4x4::ConcatenateXTranslation(float t) {
  for (int i = 0; i < 4; ++i) aElements[i * 4 + 3] += t * aElements[i * 4 + 0];
  return *this;
}
matrix_4x4& matrix_4x4::ConcatenateYTranslation(float t) {
  for (int i = 0; i < 4; ++i) aElements[i * 4 + 3] += t * aElements[i * 4 + 1];
  return *this;
}
matrix_4x4& matrix_4x4::ConcatenateZTranslation(float t) {
  for (int i = 0; i < 4; ++i) aElements[i * 4 + 3] += t * aElements[i * 4 + 2];
  return *this;
}

view_transform::view_transform(const point_4& position, const vector_4& direction,
                               const vector_4& up) {
  matrix_4x4 translation;
  translation.ConcatenateXTranslation(-position.GetX());
  translation.ConcatenateYTranslation(-position.GetY());
  translation.ConcatenateZTranslation(-position.GetZ());
  const vector_4 dxu = cross(direction, up);
  const vector_4 left{-dxu.GetX(), -dxu.GetY(), -dxu.GetZ()}; // U x D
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
  for (int k = 0; k < 4; ++k) {
    const float va = a[k], vb = b[k];
    a[k] = c * va + s * vb;
    b[k] = c * vb - s * va;
  }
}
float d3dRadians(float angle) {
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

SineTables& sineTables() {
  static SineTables tables;
  return tables;
}

void init_tables() {
  SineTables& t = sineTables();
  for (int i = 0; i < kAngleSteps; ++i) {
    const double a = static_cast<double>(i) * 2.0 * std::numbers::pi / kAngleSteps;
    t.sintab[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(a));
    t.costab[static_cast<std::size_t>(i)] = static_cast<float>(std::cos(a));
  }
  t.ready = true;
}

float& distance2point() {
  static float distance = 0.0f;
  return distance;
}

int Pointtoangles(float x1, float y1, float z1, float x2, float y2, float z2) {
  const float dx = x1 - x2, dy = y1 - y2, dz = z1 - z2;
  distance2point() = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (std::fabs(dx) < 0.0001f) return dz < 0.01f ? 512 : 0;
  if (std::fabs(dz) < 0.0001f) return dx < 0.01f ? 768 : 256;
  float heading = std::atan(dx / dz) * 1024.0f / kTwoPi;
  if (dz < 0) heading += 512.0f;
  if (dx < 0 && dz > 0) heading += 1024.0f;
  return static_cast<int>(std::lround(heading));
}

} // namespace render
