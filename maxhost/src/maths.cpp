// maths.cpp: Matrix3, Quat and their helpers (row-vector convention, see maths.h).
#include "maxhost/maths.h"

#include <algorithm>

namespace maxhost {

Point3 normalize(const Point3& v) {
  const float len = v.length();
  if (!(len > 0.0f) || !std::isfinite(len)) return {};
  return v * (1.0f / len);
}

void Box3::add(const Point3& p) {
  pmin = {std::min(pmin.x, p.x), std::min(pmin.y, p.y), std::min(pmin.z, p.z)};
  pmax = {std::max(pmax.x, p.x), std::max(pmax.y, p.y), std::max(pmax.z, p.z)};
}

Matrix3::Matrix3() {
  IdentityMatrix();
}

Matrix3::Matrix3(const Point3& row0, const Point3& row1, const Point3& row2, const Point3& row3)
    : m_rows{row0, row1, row2, row3} {}

void Matrix3::IdentityMatrix() {
  m_rows = {Point3{1, 0, 0}, Point3{0, 1, 0}, Point3{0, 0, 1}, Point3{0, 0, 0}};
}

void Matrix3::NoTrans() {
  m_rows[3] = {};
}

void Matrix3::NoScale() {
  for (int i = 0; i < 3; ++i) m_rows[i] = normalize(m_rows[i]);
}

void Matrix3::Orthogonalize() {
  // Keeps the lengths of the rows, so a scaled rotation stays scaled; NoScale()
  // removes the scale separately.
  const float len0 = m_rows[0].length();
  const float len1 = m_rows[1].length();
  const float len2 = m_rows[2].length();
  const Point3 u0 = normalize(m_rows[0]);
  Point3 u1 = normalize(m_rows[1] - u0 * dot(m_rows[1], u0));
  Point3 u2 = normalize(m_rows[2] - u0 * dot(m_rows[2], u0) - u1 * dot(m_rows[2], u1));
  m_rows[0] = u0 * len0;
  m_rows[1] = u1 * len1;
  m_rows[2] = u2 * len2;
}

void Matrix3::SetRow(int i, const Point3& p) {
  if (i >= 0 && i < 4) m_rows[static_cast<std::size_t>(i)] = p;
}

Point3 Matrix3::getRow(int i) const {
  if (i >= 0 && i < 4) return m_rows[static_cast<std::size_t>(i)];
  return {};
}

float Matrix3::determinant() const {
  return dot(cross(m_rows[0], m_rows[1]), m_rows[2]);
}

Point3 Matrix3::transformVector(const Point3& v) const {
  return m_rows[0] * v.x + m_rows[1] * v.y + m_rows[2] * v.z;
}

Point3 operator*(const Point3& p, const Matrix3& m) {
  return m.transformVector(p) + m.getRow(3);
}

Matrix3 operator*(const Matrix3& a, const Matrix3& b) {
  return Matrix3{b.transformVector(a.getRow(0)), b.transformVector(a.getRow(1)),
                 b.transformVector(a.getRow(2)), a.getRow(3) * b};
}

bool isSingular(const Matrix3& m) {
  const float det = m.determinant();
  return !(std::fabs(det) > 1e-30f) || !std::isfinite(det);
}

Matrix3 Inverse(const Matrix3& m) {
  if (isSingular(m)) return {};
  const Point3 r0 = m.getRow(0);
  const Point3 r1 = m.getRow(1);
  const Point3 r2 = m.getRow(2);
  const float inv = 1.0f / m.determinant();
  // Columns of the inverse of the 3x3 part are the cross products of its rows.
  const Point3 c0 = cross(r1, r2) * inv;
  const Point3 c1 = cross(r2, r0) * inv;
  const Point3 c2 = cross(r0, r1) * inv;
  Matrix3 out{Point3{c0.x, c1.x, c2.x}, Point3{c0.y, c1.y, c2.y}, Point3{c0.z, c1.z, c2.z}, {}};
  out.setTrans(-out.transformVector(m.getTrans()));
  return out;
}

Quat::Quat(const Matrix3& m) {
  // For row vectors, element (i, j) of the column-vector rotation R is row j,
  // component i of the Matrix3.
  const Point3 r0 = m.getRow(0);
  const Point3 r1 = m.getRow(1);
  const Point3 r2 = m.getRow(2);
  const float m00 = r0.x, m01 = r1.x, m02 = r2.x;
  const float m10 = r0.y, m11 = r1.y, m12 = r2.y;
  const float m20 = r0.z, m21 = r1.z, m22 = r2.z;
  const float trace = m00 + m11 + m22;
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    w = 0.25f * s;
    x = (m21 - m12) / s;
    y = (m02 - m20) / s;
    z = (m10 - m01) / s;
  } else if (m00 > m11 && m00 > m22) {
    const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    w = (m21 - m12) / s;
    x = 0.25f * s;
    y = (m01 + m10) / s;
    z = (m02 + m20) / s;
  } else if (m11 > m22) {
    const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    w = (m02 - m20) / s;
    x = (m01 + m10) / s;
    y = 0.25f * s;
    z = (m12 + m21) / s;
  } else {
    const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    w = (m10 - m01) / s;
    x = (m02 + m20) / s;
    y = (m12 + m21) / s;
    z = 0.25f * s;
  }
  // The textbook (right-hand rule) quaternion is in (x, y, z, w); the host's is its
  // conjugate.
  x = -x;
  y = -y;
  z = -z;
  Normalize();
}

void Quat::Normalize() {
  const float len = std::sqrt(x * x + y * y + z * z + w * w);
  if (!(len > 0.0f) || !std::isfinite(len)) {
    *this = Quat{};
    return;
  }
  x /= len;
  y /= len;
  z /= len;
  w /= len;
}

namespace {

// Hamilton product p q: rotating by q first, then by p.
Quat hamilton(const Quat& p, const Quat& q) {
  return {
      p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
      p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

} // namespace

// For textbook quaternions a then b is hamilton(b, a); conjugation reverses the
// product, so for the host's it is hamilton(a, b).
Quat operator*(const Quat& a, const Quat& b) {
  return hamilton(a, b);
}

Quat slerp(const Quat& a, const Quat& b, float t) {
  float cosom = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  Quat end = b;
  if (cosom < 0.0f) {
    cosom = -cosom;
    end = {-b.x, -b.y, -b.z, -b.w};
  }
  float s0 = 1.0f - t;
  float s1 = t;
  if (cosom < 0.9999f) {
    const float omega = std::acos(cosom);
    const float sinom = std::sin(omega);
    s0 = std::sin((1.0f - t) * omega) / sinom;
    s1 = std::sin(t * omega) / sinom;
  }
  Quat out{s0 * a.x + s1 * end.x, s0 * a.y + s1 * end.y, s0 * a.z + s1 * end.z,
           s0 * a.w + s1 * end.w};
  out.Normalize();
  return out;
}

Matrix3 RotateMatrix(const Quat& host) {
  const Quat q = host.conjugate(); // the textbook quaternion
  const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  // Column-vector matrix R; the rows of the Matrix3 are R's columns.
  const float m00 = 1 - 2 * (yy + zz), m01 = 2 * (xy - wz), m02 = 2 * (xz + wy);
  const float m10 = 2 * (xy + wz), m11 = 1 - 2 * (xx + zz), m12 = 2 * (yz - wx);
  const float m20 = 2 * (xz - wy), m21 = 2 * (yz + wx), m22 = 1 - 2 * (xx + yy);
  return Matrix3{Point3{m00, m10, m20}, Point3{m01, m11, m21}, Point3{m02, m12, m22}, {}};
}

Matrix3 RotateMatrix(const Point3& axis, float angle) {
  const Point3 a = normalize(axis);
  const float s = std::sin(angle * 0.5f);
  return RotateMatrix(Quat{-a.x * s, -a.y * s, -a.z * s, std::cos(angle * 0.5f)});
}

Matrix3 scaleMatrix(const Point3& s) {
  return Matrix3{Point3{s.x, 0, 0}, Point3{0, s.y, 0}, Point3{0, 0, s.z}, {}};
}

Matrix3 translationMatrix(const Point3& t) {
  Matrix3 m;
  m.setTrans(t);
  return m;
}

} // namespace maxhost
