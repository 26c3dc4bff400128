// maths.h: the editor's small maths types, as the geometry model stores them.
//
// `quadruple` (four floats), `point_4` (w = 1), `vector_4` (w = 0) and `matrix_4x4`
// (16 floats, row-major, element [r][c] at index 4r + c, points are column vectors),
// their products and rotations, and the integer-angle tables (1024ths of a turn). The
// model owns these types; the rendering engine builds its camera and projection maths
// on them.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace facetor {

class quadruple {
public:
  constexpr quadruple() = default;
  constexpr quadruple(float x, float y, float z, float w) : aElements{x, y, z, w} {}

  constexpr float GetX() const { return aElements[0]; }
  constexpr float GetY() const { return aElements[1]; }
  constexpr float GetZ() const { return aElements[2]; }
  constexpr float GetW() const { return aElements[3]; }
  constexpr void SetX(float v) { aElements[0] = v; }
  constexpr void SetY(float v) { aElements[1] = v; }
  constexpr void SetZ(float v) { aElements[2] = v; }
  constexpr void SetW(float v) { aElements[3] = v; }
  constexpr float GetElement(int i) const { return aElements[i & 3]; }
  constexpr void SetElement(int i, float v) { aElements[i & 3] = v; }

  float aElements[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// A position: w = 1 unless given.
class point_4 : public quadruple {
public:
  constexpr point_4() : quadruple(0, 0, 0, 1) {}
  constexpr point_4(float x, float y, float z, float w = 1.0f) : quadruple(x, y, z, w) {}
  constexpr explicit point_4(const quadruple& q) : quadruple(q) {}
  // Divides x, y, z by w and sets w to 1 (no effect when w is 0).
  void Homogenize();
  bool operator==(const point_4& o) const {
    return aElements[0] == o.aElements[0] && aElements[1] == o.aElements[1] &&
           aElements[2] == o.aElements[2] && aElements[3] == o.aElements[3];
  }
};

// A direction: w = 0 unless given.
class vector_4 : public quadruple {
public:
  constexpr vector_4() : quadruple(0, 0, 0, 0) {}
  constexpr vector_4(float x, float y, float z, float w = 0.0f) : quadruple(x, y, z, w) {}
  constexpr explicit vector_4(const quadruple& q) : quadruple(q) {}
  // Scales x, y, z to unit length (left as is when the length is 0). Inline: face
  // shading normalises one normal per drawn face.
  void Normalize();
};

inline vector_4 cross(const quadruple& a, const quadruple& b) {
  return {a.aElements[1] * b.aElements[2] - a.aElements[2] * b.aElements[1],
          a.aElements[2] * b.aElements[0] - a.aElements[0] * b.aElements[2],
          a.aElements[0] * b.aElements[1] - a.aElements[1] * b.aElements[0]};
}
inline float dot3(const quadruple& a, const quadruple& b) {
  return a.aElements[0] * b.aElements[0] + a.aElements[1] * b.aElements[1] +
         a.aElements[2] * b.aElements[2];
}

inline void vector_4::Normalize() {
  const float len = std::sqrt(dot3(*this, *this));
  if (len == 0.0f) return;
  aElements[0] /= len;
  aElements[1] /= len;
  aElements[2] /= len;
}

struct DoNotInitialize {};

// 16 floats, row-major: element [r][c] is aElements[4r + c]. Points are column
// vectors: (M * v)[i] = sum_k M[i][k] v[k]. Integer angles are 1024ths of a turn
// (taken modulo 1024), float angles degrees.
class matrix_4x4 {
public:
  // The identity.
  constexpr matrix_4x4() { init(); }
  // Leaves the elements unset; the caller fills all sixteen.
  explicit matrix_4x4(DoNotInitialize) {}

  constexpr void init() { aElements = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
  constexpr float at(int r, int c) const { return aElements[static_cast<std::size_t>(4 * r + c)]; }
  constexpr float& at(int r, int c) { return aElements[static_cast<std::size_t>(4 * r + c)]; }
  float GetElement(int row, int col) const { return aElements[(row & 3) * 4 + (col & 3)]; }
  void SetElement(int row, int col, float v) { aElements[(row & 3) * 4 + (col & 3)] = v; }

  // Post-multiplies by a rotation about an axis; angle in degrees.
  matrix_4x4& ConcatenateXRotation(float degrees);
  matrix_4x4& ConcatenateYRotation(float degrees);
  matrix_4x4& ConcatenateZRotation(float degrees);
  // The same with an integer angle.
  matrix_4x4& ConcatenateXRotation2(int angle);
  matrix_4x4& ConcatenateYRotation2(int angle);
  matrix_4x4& ConcatenateZRotation2(int angle);
  // The two-column update applied only to the two rows of the rotation's plane.
  matrix_4x4& XRotation2(int angle);
  matrix_4x4& YRotation2(int angle);
  matrix_4x4& ZRotation2(int angle);
  // Post-multiplies by a translation along one axis.
  matrix_4x4& ConcatenateXTranslation(float t);
  matrix_4x4& ConcatenateYTranslation(float t);
  matrix_4x4& ConcatenateZTranslation(float t);

  std::array<float, 16> aElements;
};

// The 4x4 products are inline on purpose: they sit in every per-vertex loop, and
// g++ 12 at -O2 does not inline them across translation units.
inline matrix_4x4 operator*(const matrix_4x4& a, const matrix_4x4& b) {
  matrix_4x4 r{DoNotInitialize{}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.aElements[i * 4 + j] = a.aElements[i * 4 + 0] * b.aElements[0 + j] +
                               a.aElements[i * 4 + 1] * b.aElements[4 + j] +
                               a.aElements[i * 4 + 2] * b.aElements[8 + j] +
                               a.aElements[i * 4 + 3] * b.aElements[12 + j];
  return r;
}

// m × v (v as a column vector, w included).
inline vector_4 operator*(const matrix_4x4& m, const quadruple& v) {
  const float* e = m.aElements.data();
  const float x = v.aElements[0], y = v.aElements[1], z = v.aElements[2], w = v.aElements[3];
  return {e[0] * x + e[1] * y + e[2] * z + e[3] * w, e[4] * x + e[5] * y + e[6] * z + e[7] * w,
          e[8] * x + e[9] * y + e[10] * z + e[11] * w,
          e[12] * x + e[13] * y + e[14] * z + e[15] * w};
}

// sin and cos of i·2π/1024 for i in 0..1023.
struct AngleTables {
  std::array<float, 1024> sintab;
  std::array<float, 1024> costab;
};
const AngleTables& angleTables();

// Rotation matrices about one axis by an angle in 1024ths of a turn (AND 1023), built
// from the identity as the engine's integer-angle rotations are: about x the rows 1-2
// become (c, -s) and (s, c); about y rows 0 and 2 become (c, s) and (-s, c); about z
// rows 0-1 become (c, -s) and (s, c).
matrix_4x4 xRotationMatrix(int angle1024);
matrix_4x4 yRotationMatrix(int angle1024);
matrix_4x4 zRotationMatrix(int angle1024);

// Degrees to 1024ths of a turn: degrees / 360 × 1024, truncated toward zero, AND 1023.
int degreesToAngle1024(float degrees);

} // namespace facetor
