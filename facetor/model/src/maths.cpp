// maths.cpp: angle tables and the integer-angle rotation matrices.
#include "facetor_model/maths.h"

#include <numbers>

namespace facetor {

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
  const auto i = static_cast<std::size_t>(angle1024 & 1023);
  s = angleTables().sintab[i];
  c = angleTables().costab[i];
}
} // namespace

matrix_4x4 xRotationMatrix(int angle1024) {
  float s = 0, c = 1;
  sinCos(angle1024, s, c);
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

int degreesToAngle1024(float degrees) {
  const double turns = static_cast<double>(degrees) / 360.0 * 1024.0;
  // Out-of-range and non-finite input would make the cast undefined; such angles
  // are reduced first (whole turns change nothing) and NaN reads as 0.
  if (!std::isfinite(turns)) return 0;
  const double reduced = std::fmod(turns, 1048576.0);
  return static_cast<int>(reduced) & 1023;
}

} // namespace facetor
