// le_bytes.h: little-endian loads and stores on raw byte pointers, for the record loops
// of the .geo reader and writer. Callers check bounds once per record before using them.
#pragma once

#include <bit>
#include <cstdint>

namespace facetor::detail {

inline std::uint16_t loadU16le(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t loadU32le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int16_t loadI16le(const std::uint8_t* p) {
  return static_cast<std::int16_t>(loadU16le(p));
}
inline std::int32_t loadI32le(const std::uint8_t* p) {
  return static_cast<std::int32_t>(loadU32le(p));
}
inline float loadF32le(const std::uint8_t* p) {
  return std::bit_cast<float>(loadU32le(p));
}

inline void storeU16le(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void storeU32le(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void storeI16le(std::uint8_t* p, std::int16_t v) {
  storeU16le(p, static_cast<std::uint16_t>(v));
}
inline void storeI32le(std::uint8_t* p, std::int32_t v) {
  storeU32le(p, static_cast<std::uint32_t>(v));
}
inline void storeF32le(std::uint8_t* p, float v) {
  storeU32le(p, std::bit_cast<std::uint32_t>(v));
}

} // namespace facetor::detail
