// maths.cpp: angle tables, rotations and translations of the maths types.
#include "facetor_model/maths.h"

#include <numbers>

namespace facetor {

// Built once on first call and then shared. Entry i holds the sine and cosine of i/1024 of a full
// turn, so entry 256 is a quarter turn (sin 1, cos 0).
const AngleTables& angleTables() {
  static const AngleTables tables = [] {
    AngleTables t{};
    for (int i = 0; i < 1024; ++i) {
      const double a = static_cast<double>(i) * 2.0 * std::numbers::pi / 1024.0;
      t.sintab[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(a));
      t.costab[static_cast<std::size_t>(i)] = static_cast<float>(std::cos(a));
    }
    return t;
  }();
  return tables;
}

namespace {
void sinCos(int angle1024, float& s, float& c) {
  // Masking with 1023 wraps any int, negatives included, into the table: 1280 reads entry 256, and
  // -1 reads entry 1023.
  const auto i = static_cast<std::size_t>(angle1024 & 1023);
  s = angleTables().sintab[i];
  c = angleTables().costab[i];
}
} // namespace

matrix_4x4 xRotationMatrix(int angle1024) {
  float s = 0, c = 1;
  sinCos(angle1024, s, c);
  // Only the four entries of the rotation plane are written; every other entry keeps what
  // matrix_4x4's default construction gives it.
  matrix_4x4 m;
  m.at(1, 1) = c;
  m.at(1, 2) = -s;
  m.at(2, 1) = s;
  m.at(2, 2) = c;
  return m;
}

matrix_4x4 yRotationMatrix(int angle1024) {
  float s = 0, c = 1;
  sinCos(angle1024, s, c);
  matrix_4x4 m;
  m.at(0, 0) = c;
  m.at(0, 2) = s;
  m.at(2, 0) = -s;
  m.at(2, 2) = c;
  return m;
}

matrix_4x4 zRotationMatrix(int angle1024) {
  float s = 0, c = 1;
  sinCos(angle1024, s, c);
  matrix_4x4 m;
  m.at(0, 0) = c;
  m.at(0, 1) = -s;
  m.at(1, 0) = s;
  m.at(1, 1) = c;
  return m;
}

void point_4::Homogenize() {
  const float w = aElements[3];
  // A zero w would divide by zero, so such a point is left exactly as it was, w included.
  if (w == 0.0f) return;
  aElements[0] /= w;
  aElements[1] /= w;
  aElements[2] /= w;
  aElements[3] = 1.0f;
}

namespace {

constexpr float kDegreesToRadians = (1.0f / 360.0f) * 6.28318530717958647692f;

// Post-multiplication by a rotation touches two columns (a, b) of the rows given by
// rowMask: m[i][a] <- c m[i][a] + s m[i][b], m[i][b] <- c m[i][b] - s m[i][a].
void rotateColumns(matrix_4x4& m, int a, int b, float s, float c, unsigned rowMask) {
  // Each selected row saves its old pair in va and vb, so the second update still reads the
  // unchanged value of column a. For example, c = 0 and s = 1 turn (va, vb) = (2, 3) into (3, -2).
  for (int i = 0; i < 4; ++i) {
    if (!(rowMask & (1u << i))) continue;
    float& ea = m.aElements[i * 4 + a];
    float& eb = m.aElements[i * 4 + b];
    const float va = ea, vb = eb;
    ea = c * va + s * vb;
    eb = c * vb - s * va;
  }
}

void tableSinCos(int angle, float& s, float& c) {
  const auto i = static_cast<std::size_t>(angle & 1023);
  s = angleTables().sintab[i];
  c = angleTables().costab[i];
}

} // namespace

// X: columns 1, 2. Y: m0 <- c m0 - s m2, m2 <- s m0 + c m2, i.e. the pair (2, 0).
// Z: columns 0, 1.
matrix_4x4& matrix_4x4::ConcatenateXRotation(float degrees) {
  // rotateColumns needs the sine and cosine of radians, so the degrees are scaled by 2π/360 first;
  // 90 degrees gives about 1.5708.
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
// This is the same rotation as ConcatenateXRotation, but the angle is in 1024ths of a turn and is
// read from the table, so 256 is 90 degrees.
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
// Only the four entries where rows 1–2 meet columns 1–2 change. Rows 0 and 3 and the other columns
// keep their values, unlike ConcatenateXRotation2.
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
  // Adds t times column 0 to column 3 in every row, which matches post-multiplying by a
  // translation of t along x. With m[0][0] = 2 and t = 3, m[0][3] grows by 6.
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

int degreesToAngle1024(float degrees) {
  const double turns = static_cast<double>(degrees) / 360.0 * 1024.0;
  // Out-of-range and non-finite input would make the cast undefined; such angles
  // are reduced first (whole turns change nothing) and NaN reads as 0.
  if (!std::isfinite(turns)) return 0;
  // The modulus is a multiple of 1024, so the low ten bits are kept and the result fits in an int.
  // The cast truncates toward zero. 90 degrees gives 256, and -90 gives -256, which the mask turns
  // into 768.
  const double reduced = std::fmod(turns, 1048576.0);
  return static_cast<int>(reduced) & 1023;
}

} // namespace facetor
