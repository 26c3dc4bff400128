// md5.cpp: MD5 (RFC 1321): 64-byte blocks, little-endian words, four rounds of 16 steps.
#include "kif/md5.h"

#include <cstring>

namespace kif {

namespace {

// Holds the additive constant for each of the 64 steps, indexed by the step number.
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Holds the rotation for each step; within each group of 16 steps, one set of four amounts repeats
// four times.
constexpr unsigned kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Every c taken from kShift lies between 4 and 23, so neither shift is by 0 or 32, which would be
// undefined for a 32-bit value.
std::uint32_t rotl(std::uint32_t x, unsigned c) {
  return (x << c) | (x >> (32 - c));
}

// The 64 bytes are read as sixteen little-endian words whatever the host's byte order.
void block(std::uint32_t state[4], const std::uint8_t* p) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = static_cast<std::uint32_t>(p[4 * i]) | static_cast<std::uint32_t>(p[4 * i + 1]) << 8 |
           static_cast<std::uint32_t>(p[4 * i + 2]) << 16 |
           static_cast<std::uint32_t>(p[4 * i + 3]) << 24;
  // The working registers start from the chaining state, and their final values are added back
  // into it.
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (unsigned i = 0; i < 64; ++i) {
    std::uint32_t f;
    unsigned g;
    // Each quarter picks its own boolean function and message word order. For example, step 17
    // uses word (85 + 1) % 16 = 6, step 33 uses (99 + 5) % 16 = 8, and step 50 uses 350 % 16 = 14.
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // The registers rotate so that a takes d, d takes c, c takes b, and b takes the newly mixed
    // value.
    const std::uint32_t t = d;
    d = c;
    c = b;
    b = b + rotl(a + f + kSine[i] + m[g], kShift[i]);
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

} // namespace

Md5Digest md5(std::span<const std::uint8_t> bytes) {
  std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::size_t i = 0;
  for (; i + 64 <= bytes.size(); i += 64) block(state, bytes.data() + i);
  // Padding: 0x80, zeros to 56 mod 64, then the bit length as u64 little-endian.
  std::uint8_t tail[128] = {};
  const std::size_t rest = bytes.size() - i;
  if (rest) std::memcpy(tail, bytes.data() + i, rest);
  tail[rest] = 0x80;
  // With 55 bytes left, 0x80 goes at 55 and the length at 56 to 63, all in one block. With 56
  // left, no room remains for the 8-byte length, so it goes at 120 to 127 of a second block. Empty
  // input gives a single block starting with 0x80.
  const std::size_t tailLen = rest < 56 ? 64 : 128;
  const std::uint64_t bitLen = static_cast<std::uint64_t>(bytes.size()) * 8;
  for (int k = 0; k < 8; ++k) tail[tailLen - 8 + k] = static_cast<std::uint8_t>(bitLen >> (8 * k));
  block(state, tail);
  if (tailLen == 128) block(state, tail + 64);
  // The digest is the four state words written out as little-endian bytes.
  Md5Digest out{};
  for (int w = 0; w < 4; ++w)
    for (int k = 0; k < 4; ++k) out[4 * w + k] = static_cast<std::uint8_t>(state[w] >> (8 * k));
  return out;
}

// The string's bytes are hashed exactly as they are, with no terminator added.
Md5Digest md5(std::string_view text) {
  return md5(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                           text.size()));
}

// Each byte becomes two lowercase hex digits, high nibble first.
std::string md5Hex(const Md5Digest& digest) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (auto b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

} // namespace kif
