// maths.h: the engine's maths on the model's types (4-vectors, row-major 4x4 matrices
// acting on column vectors): the camera transform, Direct3D-style matrices and the
// integer-angle sine tables.
//
// Angles given as integers are 1024ths of a turn and index `sintab`/`costab`
// (`init_tables` must have run). Float angles are degrees unless a function says
// otherwise. The 4x4 products are inline on purpose: they sit in every per-vertex
// loop, and g++ 12 at -O2 does not inline them across translation units.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "facetor_model/maths.h"

namespace render {

inline constexpr int kAngleSteps = 1024; // integer angle units per turn
inline constexpr float kTwoPi = 6.28318530717958647692f;

// The maths types are the geometry model's (facetor_model/maths.h).
using facetor::cross;
using facetor::DoNotInitialize;
using facetor::dot3;
using facetor::matrix_4x4;
using facetor::point_4;
using facetor::quadruple;
using facetor::vector_4;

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
