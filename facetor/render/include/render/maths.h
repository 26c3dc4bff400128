// maths.h: the editor's maths types (4-vectors, row-major 4x4 matrices acting on
// column vectors), the camera transform and the integer-angle sine tables.
//
// Angles given as integers are 1024ths of a turn and index `sintab`/`costab`
// (`init_tables` must have run). Float angles are degrees unless a function says
// otherwise. The 4x4 products are inline on purpose: they sit in every per-vertex
// loop, and g++ 12 at -O2 does not inline them across translation units.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace render {

inline constexpr int kAngleSteps = 1024; // integer angle units per turn
inline constexpr float kTwoPi = 6.28318530717958647692f;

class quadruple {
public:
  quadruple() = default;
  constexpr quadruple(float x, float y, float z, float w) : aElements{x, y, z, w} {}

  float GetX() const { return aElements[0]; }
  float GetY() const { return aElements[1]; }
  float GetZ() const { return aElements[2]; }
  float GetW() const { return aElements[3]; }
  void SetX(float v) { aElements[0] = v; }
  void SetY(float v) { aElements[1] = v; }
  void SetZ(float v) { aElements[2] = v; }
  void SetW(float v) { aElements[3] = v; }
  float GetElement(int i) const { return aElements[i & 3]; }
  void SetElement(int i, float v) { aElements[i & 3] = v; }

  float aElements[4] = {0, 0, 0, 0};
};

// A position: w = 1 unless given.
class point_4 : public quadruple {
public:
  constexpr point_4() : quadruple(0, 0, 0, 1) {}
  constexpr point_4(float x, float y, float z, float w = 1.0f) : quadruple(x, y, z, w) {}
  explicit point_4(const quadruple& q) : quadruple(q) {}
  // Divides x, y, z by w and sets w to 1 (no effect when w is 0).
  void Homogenize();
};

// A direction: w = 0 unless given.
class vector_4 : public quadruple {
public:
  constexpr vector_4() : quadruple(0, 0, 0, 0) {}
  constexpr vector_4(float x, float y, float z, float w = 0.0f) : quadruple(x, y, z, w) {}
  explicit vector_4(const quadruple& q) : quadruple(q) {}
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
// vectors: (M * v)[i] = sum_k M[i][k] v[k].
class matrix_4x4 {
public:
  matrix_4x4() { init(); }
  explicit matrix_4x4(DoNotInitialize) {}

  void init() { aElements = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
  float GetElement(int row, int col) const { return aElements[(row & 3) * 4 + (col & 3)]; }
  void SetElement(int row, int col, float v) { aElements[(row & 3) * 4 + (col & 3)] = v; }

  // Post-multiplies by a rotation about an axis; angle in degrees.
  matrix_4x4& ConcatenateXRotation(float degrees);
  matrix_4x4& ConcatenateYRotation(float degrees);
  matrix_4x4& ConcatenateZRotation(float degrees);
  // The same with an integer angle (1024ths of a turn, taken modulo 1024).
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

inline vector_4 operator*(const matrix_4x4& m, const quadruple& v) {
  const float* e = m.aElements.data();
  const float x = v.aElements[0], y = v.aElements[1], z = v.aElements[2], w = v.aElements[3];
  return {e[0] * x + e[1] * y + e[2] * z + e[3] * w, e[4] * x + e[5] * y + e[6] * z + e[7] * w,
          e[8] * x + e[9] * y + e[10] * z + e[11] * w,
          e[12] * x + e[13] * y + e[14] * z + e[15] * w};
}

// The camera: world to eye space. Eye x runs right, eye y down the screen, eye z
// forward. The direction is not normalised here; callers pass a unit direction.
class view_transform : public matrix_4x4 {
public:
  view_transform() = default;
  view_transform(const point_4& position, const vector_4& direction, const vector_4& up);
  void from_matrix(const matrix_4x4& m) { aElements = m.aElements; }
  matrix_4x4 get_matrix() const { return *this; }
};

// Direct3D-style matrix (row-vector convention, _RC naming).
struct D3DMATRIX {
  float _11, _12, _13, _14;
  float _21, _22, _23, _24;
  float _31, _32, _33, _34;
  float _41, _42, _43, _44;
};

// Rotations of a D3DMATRIX; the angle is in 1024ths of a turn (float, not wrapped).
void d3dXRotation(D3DMATRIX& m, float angle);
void d3dYRotation(D3DMATRIX& m, float angle);
void d3dZRotation(D3DMATRIX& m, float angle);

struct SineTables {
  std::array<float, kAngleSteps> sintab{};
  std::array<float, kAngleSteps> costab{};
  bool ready = false;
};
SineTables& sineTables();
// Fills sintab[i] = sin(i 2pi/1024), costab[i] = cos(i 2pi/1024).
void init_tables();

// Heading from point 2 to point 1 in 1024ths of a turn (0 along +z, 256 along +x);
// stores the 3D distance in distance2point().
int Pointtoangles(float x1, float y1, float z1, float x2, float y2, float z2);
float& distance2point();

} // namespace render
