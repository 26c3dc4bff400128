// maths.h: the host's maths types: Point3, Matrix3 (affine, row vectors), Quat, Box3.
//
// Conventions, shared by every transform the host hands out:
// - Points are row vectors multiplied on the left: p' = p * M. Rows 0 to 2 of a
//   Matrix3 are the images of the x, y and z axes; row 3 is the translation.
// - a * b applies a first, then b (so a node's world transform is
//   local * parentWorld).
// - Right-handed axes; the scene is presented Z-up.
// - Quat is the rotation written as a unit quaternion (x, y, z, w) by the left-hand
//   rule, as the modelling host documents its quaternions: the rotation that turns
//   counter-clockwise by a about axis u (seen from u's tip, the usual right-hand
//   sense) is (-u sin(a/2), cos(a/2)), the conjugate of the textbook quaternion.
//   Exporters that store (-qx, qz, -qy, qw) rely on this. Quat(m) and RotateMatrix(q)
//   are inverse to each other, and so are a file's quaternion and conjugate().
#pragma once

#include <array>
#include <cmath>

namespace maxhost {

struct Point3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  constexpr Point3() = default;
  constexpr Point3(float ax, float ay, float az) : x{ax}, y{ay}, z{az} {}

  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

  Point3 operator+(const Point3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Point3 operator-(const Point3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Point3 operator-() const { return {-x, -y, -z}; }
  Point3 operator*(float s) const { return {x * s, y * s, z * s}; }
  Point3& operator+=(const Point3& o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  bool operator==(const Point3&) const = default;

  float length() const { return std::sqrt(x * x + y * y + z * z); }
};

inline float dot(const Point3& a, const Point3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Point3 cross(const Point3& a, const Point3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The unit vector along v; the zero vector (not NaN) when v has no length.
Point3 normalize(const Point3& v);

// Axis-aligned box; empty (min > max) until a point is added.
struct Box3 {
  Point3 pmin{1e30f, 1e30f, 1e30f};
  Point3 pmax{-1e30f, -1e30f, -1e30f};

  bool isEmpty() const { return pmin.x > pmax.x; }
  void add(const Point3& p);
};

class Matrix3 {
public:
  // Identity.
  Matrix3();
  Matrix3(const Point3& row0, const Point3& row1, const Point3& row2, const Point3& row3);

  void IdentityMatrix();               // rows = unit axes, no translation
  void NoTrans();                      // clears row 3
  void NoScale();                      // rows 0-2 made unit length (zero rows stay zero)
  void Orthogonalize();                // Gram-Schmidt on rows 0-2, keeping row 0's direction
  void SetRow(int i, const Point3& p); // i in 0..3; others ignored
  Point3 getRow(int i) const;          // i in 0..3; the zero vector otherwise
  Point3 getTrans() const { return m_rows[3]; }
  void setTrans(const Point3& p) { m_rows[3] = p; }
  // Determinant of the 3x3 part; negative for a mirroring transform.
  float determinant() const;
  // v * M without the translation (directions).
  Point3 transformVector(const Point3& v) const;

  bool operator==(const Matrix3&) const = default;

private:
  std::array<Point3, 4> m_rows;
};

Matrix3 operator*(const Matrix3& a, const Matrix3& b); // a first, then b
Point3 operator*(const Point3& p, const Matrix3& m);   // point times matrix
// The inverse of an affine transform; the identity when the 3x3 part is singular.
Matrix3 Inverse(const Matrix3& m);
bool isSingular(const Matrix3& m);

class Quat {
public:
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  constexpr Quat() = default;
  constexpr Quat(float ax, float ay, float az, float aw) : x{ax}, y{ay}, z{az}, w{aw} {}
  // The rotation of m's 3x3 part, which must be a rotation (orthonormal, determinant
  // +1): call Orthogonalize() and NoScale() first on a general transform.
  explicit Quat(const Matrix3& m);

  void Normalize(); // unit length; the identity when the length is zero
  Quat conjugate() const { return {-x, -y, -z, w}; }
  bool operator==(const Quat&) const = default;
};

// Composition in matrix order: Quat(a * b) == Quat(a) * Quat(b) (a first, then b).
Quat operator*(const Quat& a, const Quat& b);
// Spherical interpolation along the shorter arc; t in [0, 1].
Quat slerp(const Quat& a, const Quat& b, float t);

// The rotation matrix of a unit quaternion (no translation).
Matrix3 RotateMatrix(const Quat& q);
// Rotation by angle radians about axis (normalised here), right-hand sense.
Matrix3 RotateMatrix(const Point3& axis, float angle);
Matrix3 scaleMatrix(const Point3& s);
Matrix3 translationMatrix(const Point3& t);

} // namespace maxhost
