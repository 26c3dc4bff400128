// planar.h: plane bytes to pixel values, eight pixels at a time.
//
// Byte j of plane p holds bit p of pixels 8j..8j+7, the leftmost in the top bit. Up to
// eight planes of one column byte form an 8 x 8 bit matrix; its transpose holds one
// pixel value per byte.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// The transpose of each 64-bit half.
inline __m128i transpose8x8(__m128i x) {
  __m128i t =
      _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(x, 7)), _mm_set1_epi64x(0x00AA00AA00AA00AAll));
  x = _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi64(t, 7)));
  t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(x, 14)), _mm_set1_epi64x(0x0000CCCC0000CCCCll));
  x = _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi64(t, 14)));
  t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(x, 28)), _mm_set1_epi64x(0x00000000F0F0F0F0ll));
  return _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi64(t, 28)));
}

// Sixteen column bytes j..j+15 at once: `values` gets 128 bytes, column j+c's eight
// pixel values at values[8c..8c+7] with the leftmost pixel LAST (byte 8c + 7 - k is
// pixel 8(j+c) + k). Planes at or above Count read as zero.
template <unsigned Count>
inline void columns16(const std::uint8_t* planes, std::size_t stride, std::size_t j,
                      std::uint8_t* values) {
  __m128i p[8];
  for (unsigned q = 0; q < 8; ++q)
    p[q] = q < Count ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes + q * stride + j))
                     : _mm_setzero_si128();
  // Plane bytes of one column side by side: pairs, then fours, then all eight.
  const __m128i a0 = _mm_unpacklo_epi8(p[0], p[1]), a1 = _mm_unpackhi_epi8(p[0], p[1]);
  const __m128i a2 = _mm_unpacklo_epi8(p[2], p[3]), a3 = _mm_unpackhi_epi8(p[2], p[3]);
  const __m128i a4 = _mm_unpacklo_epi8(p[4], p[5]), a5 = _mm_unpackhi_epi8(p[4], p[5]);
  const __m128i a6 = _mm_unpacklo_epi8(p[6], p[7]), a7 = _mm_unpackhi_epi8(p[6], p[7]);
  const __m128i b0 = _mm_unpacklo_epi16(a0, a2), b1 = _mm_unpackhi_epi16(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi16(a1, a3), b3 = _mm_unpackhi_epi16(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi16(a4, a6), b5 = _mm_unpackhi_epi16(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi16(a5, a7), b7 = _mm_unpackhi_epi16(a5, a7);
  const __m128i c[8] = {_mm_unpacklo_epi32(b0, b4), _mm_unpackhi_epi32(b0, b4),
                        _mm_unpacklo_epi32(b1, b5), _mm_unpackhi_epi32(b1, b5),
                        _mm_unpacklo_epi32(b2, b6), _mm_unpackhi_epi32(b2, b6),
                        _mm_unpacklo_epi32(b3, b7), _mm_unpackhi_epi32(b3, b7)};
  for (int i = 0; i < 8; ++i)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 16 * i), transpose8x8(c[i]));
}
#endif

// The value of pixel x, bit by bit: for the rare rows that need a single pixel again.
inline std::uint32_t pixel(const std::uint8_t* planes, std::size_t stride, unsigned count,
                           std::size_t x) {
  std::uint32_t v = 0;
  for (unsigned p = 0; p < count; ++p)
    v |= static_cast<std::uint32_t>((planes[p * stride + x / 8] >> (7 - x % 8)) & 1u) << p;
  return v;
}

} // namespace iff::planar
