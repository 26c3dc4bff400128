// maths.h: the editor's small maths types, as the geometry model stores them.
//
// `quadruple` (four floats), `point_4` (w = 1), `vector_4` (w = 0) and `matrix_4x4`
// (16 floats, row-major, element [r][c] at index 4r + c, points are column vectors).
// The model keeps only what it needs here: storage, the matrix-times-point product and
// the integer-angle rotations (1024ths of a turn) that the editing commands use. The
// rendering engine builds its view and projection maths on the same types.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace facetor {

struct quadruple {
  float aElements[4] = {0.0f, 0.0f, 0.0f, 0.0f};

  constexpr float GetX() const { return aElements[0]; }
  constexpr float GetY() const { return aElements[1]; }
  constexpr float GetZ() const { return aElements[2]; }
  constexpr float GetW() const { return aElements[3]; }
  constexpr void SetX(float v) { aElements[0] = v; }
  constexpr void SetY(float v) { aElements[1] = v; }
  constexpr void SetZ(float v) { aElements[2] = v; }
  constexpr void SetW(float v) { aElements[3] = v; }
  constexpr float GetElement(int i) const { return aElements[i]; }
  constexpr void SetElement(int i, float v) { aElements[i] = v; }
};

// A position: built with w = 1.
struct point_4 : quadruple {
  constexpr point_4() = default;
  constexpr point_4(float x, float y, float z, float w = 1.0f) : quadruple{{x, y, z, w}} {}
  bool operator==(const point_4& o) const {
    return aElements[0] == o.aElements[0] && aElements[1] == o.aElements[1] &&
           aElements[2] == o.aElements[2] && aElements[3] == o.aElements[3];
  }
};

// A direction: built with w = 0.
struct vector_4 : quadruple {
  constexpr vector_4() = default;
  constexpr vector_4(float x, float y, float z) : quadruple{{x, y, z, 0.0f}} {}
};

struct DoNotInitialize {};

struct matrix_4x4 {
  float aElements[16];

  // The identity.
  constexpr matrix_4x4()
      : aElements{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                  0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f} {}
  // Leaves the elements unset; the caller fills all sixteen.
  explicit matrix_4x4(DoNotInitialize) {}
  constexpr void init() { *this = matrix_4x4{}; }
  constexpr float at(int r, int c) const { return aElements[4 * r + c]; }
  constexpr float& at(int r, int c) { return aElements[4 * r + c]; }

  // this × p (p as a column vector, w included).
  constexpr quadruple operator*(const quadruple& p) const {
    quadruple out;
    for (int r = 0; r < 4; ++r) {
      out.aElements[r] =
          aElements[4 * r + 0] * p.aElements[0] + aElements[4 * r + 1] * p.aElements[1] +
          aElements[4 * r + 2] * p.aElements[2] + aElements[4 * r + 3] * p.aElements[3];
    }
    return out;
  }
};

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
