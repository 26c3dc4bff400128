// planar.h: plane bytes to pixel values, eight pixels at a time.
//
// Byte j of plane p holds bit p of pixels 8j..8j+7, the leftmost in the top bit. Up to
// eight planes of one column byte form an 8 x 8 bit matrix; its transpose holds one
// pixel value per byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace iff::planar {

// Bit c of byte r moves to bit r of byte c (an 8 x 8 bit-matrix transpose).
inline std::uint64_t transpose8x8(std::uint64_t x) {
  std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

// The values (the low `count` bits, count <= 8) of the eight pixels of column byte j:
// byte k of the answer (k = 0 least significant) is pixel 8j+k. `planes` points at
// plane 0's row, each further plane `stride` bytes on.
template <unsigned Count>
inline std::uint64_t column(const std::uint8_t* planes, std::size_t stride, std::size_t j) {
  std::uint64_t x = 0;
  for (unsigned p = 0; p < Count; ++p) x |= std::uint64_t{planes[p * stride + j]} << (8 * p);
  // After the transpose byte b holds pixel 7-b; the byte swap puts pixel k in byte k.
  return __builtin_bswap64(transpose8x8(x));
}

inline std::uint64_t column(const std::uint8_t* planes, std::size_t stride, std::size_t j,
                            unsigned count) {
  std::uint64_t x = 0;
  for (unsigned p = 0; p < count; ++p) x |= std::uint64_t{planes[p * stride + j]} << (8 * p);
  return __builtin_bswap64(transpose8x8(x));
}

// The value of pixel x, bit by bit: for the rare rows that need a single pixel again.
inline std::uint32_t pixel(const std::uint8_t* planes, std::size_t stride, unsigned count,
                           std::size_t x) {
  std::uint32_t v = 0;
  for (unsigned p = 0; p < count; ++p)
    v |= static_cast<std::uint32_t>((planes[p * stride + x / 8] >> (7 - x % 8)) & 1u) << p;
  return v;
}

} // namespace iff::planar
