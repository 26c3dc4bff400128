// dxt.cpp: DXT1..DXT5 block decoding. The scalar decoder builds each block's 4-entry
// colour table (and 8-entry alpha table) and stores 16 pixels; it is the reference and
// runs everywhere. On x86-64 processors with AVX2 a vector decoder gives the same bytes
// eight blocks at a time.
#include "iff/dxt.h"

#include "iff/ilbm.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace iff {

std::size_t dxtBlockBytes(std::uint32_t fourCc) {
  switch (fourCc) {
  case kFourCcDxt1:
    return 8;
  case kFourCcDxt2:
  case kFourCcDxt3:
  case kFourCcDxt4:
  case kFourCcDxt5:
    return 16;
  default:
    return 0;
  }
}

std::optional<std::size_t> dxtSurfaceBytes(std::uint32_t fourCc, std::uint32_t width,
                                           std::uint32_t height) {
  const std::size_t block = dxtBlockBytes(fourCc);
  if (block == 0 || width == 0 || height == 0) return std::nullopt;
  return ((std::size_t{width} + 3) / 4) * ((std::size_t{height} + 3) / 4) * block;
}

namespace {

inline std::uint32_t le16(const std::uint8_t* p) {
  return p[0] | (std::uint32_t{p[1]} << 8);
}
inline std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// A pixel as the 32-bit value whose bytes in memory are blue, green, red, alpha.
inline std::uint32_t bgra(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  if constexpr (std::endian::native == std::endian::little)
    return b | (g << 8) | (r << 16) | (a << 24);
  else
    return a | (r << 8) | (g << 16) | (b << 24);
}
inline std::uint32_t withAlpha(std::uint32_t px, std::uint32_t a) {
  if constexpr (std::endian::native == std::endian::little)
    return (px & 0x00FFFFFFu) | (a << 24);
  else
    return (px & 0xFFFFFF00u) | a;
}

struct Rgb8 {
  std::uint32_t r, g, b;
};
inline Rgb8 expand565(std::uint32_t c) {
  const std::uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

// The colour table of a colour block; `allowThreeColour` only for DXT1.
inline void colourTable(const std::uint8_t* block, bool allowThreeColour, std::uint32_t* table) {
  const std::uint32_t c0 = le16(block), c1 = le16(block + 2);
  const Rgb8 a = expand565(c0), b = expand565(c1);
  table[0] = bgra(a.r, a.g, a.b, 255);
  table[1] = bgra(b.r, b.g, b.b, 255);
  if (c0 > c1 || !allowThreeColour) {
    table[2] = bgra((2 * a.r + b.r + 1) / 3, (2 * a.g + b.g + 1) / 3, (2 * a.b + b.b + 1) / 3, 255);
    table[3] = bgra((a.r + 2 * b.r + 1) / 3, (a.g + 2 * b.g + 1) / 3, (a.b + 2 * b.b + 1) / 3, 255);
  } else {
    table[2] = bgra((a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 255);
    table[3] = bgra(0, 0, 0, 0);
  }
}

enum class AlphaKind { None, Explicit, Interpolated };

// Decodes one block into 16 pixels (row-major 4x4).
template <AlphaKind kAlpha>
inline void decodeBlock(const std::uint8_t* block, std::uint32_t* px) {
  const std::uint8_t* colour = kAlpha == AlphaKind::None ? block : block + 8;
  std::uint32_t table[4];
  colourTable(colour, kAlpha == AlphaKind::None, table);
  const std::uint32_t indices = le32(colour + 4);
  for (int i = 0; i < 16; ++i) px[i] = table[(indices >> (2 * i)) & 3];
  if constexpr (kAlpha == AlphaKind::Explicit) {
    const std::uint64_t bits = le32(block) | (std::uint64_t{le32(block + 4)} << 32);
    for (int i = 0; i < 16; ++i)
      px[i] = withAlpha(px[i], static_cast<std::uint32_t>((bits >> (4 * i)) & 15) * 17);
  } else if constexpr (kAlpha == AlphaKind::Interpolated) {
    const std::uint32_t a0 = block[0], a1 = block[1];
    std::uint32_t alpha[8];
    alpha[0] = a0;
    alpha[1] = a1;
    if (a0 > a1) {
      for (std::uint32_t i = 1; i < 7; ++i) alpha[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    } else {
      for (std::uint32_t i = 1; i < 5; ++i) alpha[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
      alpha[6] = 0;
      alpha[7] = 255;
    }
    const std::uint64_t bits = le32(block + 2) | (std::uint64_t{le16(block + 6)} << 32);
    for (int i = 0; i < 16; ++i) px[i] = withAlpha(px[i], alpha[(bits >> (3 * i)) & 7]);
  }
}

// Decodes the blocks [bx0, bx1) of block row `by` one at a time, cropping at the
// picture's edges.
template <AlphaKind kAlpha>
inline void decodeBlocksScalar(const std::uint8_t* blocks, std::uint32_t width,
                               std::uint32_t height, std::uint32_t by, std::uint32_t bx0,
                               std::uint32_t bx1, std::uint8_t* out) {
  constexpr std::size_t kBlockBytes = kAlpha == AlphaKind::None ? 8 : 16;
  const std::size_t stride = std::size_t{width} * 4;
  const std::uint32_t rows = std::min<std::uint32_t>(4, height - by * 4);
  std::uint32_t px[16];
  blocks += std::size_t{bx0} * kBlockBytes;
  for (std::uint32_t bx = bx0; bx < bx1; ++bx, blocks += kBlockBytes) {
    decodeBlock<kAlpha>(blocks, px);
    const std::uint32_t cols = std::min<std::uint32_t>(4, width - bx * 4);
    std::uint8_t* dst = out + std::size_t{by} * 4 * stride + std::size_t{bx} * 16;
    if (cols == 4) {
      for (std::uint32_t y = 0; y < rows; ++y) std::memcpy(dst + y * stride, px + y * 4, 16);
    } else {
      for (std::uint32_t y = 0; y < rows; ++y) std::memcpy(dst + y * stride, px + y * 4, cols * 4);
    }
  }
}

template <AlphaKind kAlpha>
void decodeSurface(const std::uint8_t* blocks, std::uint32_t width, std::uint32_t height,
                   std::uint8_t* out) {
  constexpr std::size_t kBlockBytes = kAlpha == AlphaKind::None ? 8 : 16;
  const std::uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4;
  for (std::uint32_t by = 0; by < bh; ++by, blocks += bw * kBlockBytes)
    decodeBlocksScalar<kAlpha>(blocks, width, height, by, 0, bw, out);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define IFF_DXT_AVX2 1
// The AVX2 decoder, chosen at run time (the build assumes SSE2 only). It decodes eight
// blocks (32 x 4 pixels) per step with the scalar decoder's arithmetic in 16-bit lanes,
// so every byte equals the scalar result; blocks of the last columns and of a last
// partial block row go through the scalar decoder.
#define DXT_AVX2 __attribute__((target("avx2"), always_inline)) inline

// x holds a channel's two end points a, b in each dword; `swap` exchanges them.
// Low word (2a + b + 1) / 3, high word (a + 2b + 1) / 3: x * 0x5556 >> 16 is x / 3 for
// every x up to 3 * 255 + 1.
DXT_AVX2 __m256i thirds(__m256i x, __m256i swap) {
  const __m256i sum = _mm256_add_epi16(
      _mm256_add_epi16(x, x), _mm256_add_epi16(_mm256_shuffle_epi8(x, swap), _mm256_set1_epi16(1)));
  return _mm256_mulhi_epu16(sum, _mm256_set1_epi16(0x5556));
}
// Low word (a + b) / 2, high word 0.
DXT_AVX2 __m256i half(__m256i x, __m256i swap) {
  return _mm256_and_si256(_mm256_srli_epi16(_mm256_add_epi16(x, _mm256_shuffle_epi8(x, swap)), 1),
                          _mm256_set1_epi32(0xFFFF));
}

// Colour tables of eight blocks whose colour words (color0 | color1 << 16) come in
// lane order b0 b2 b4 b6 | b1 b3 b5 b7. table[k] holds blocks 2k and 2k+1, one per
// 128-bit lane, as four blue, green, red, alpha dwords. With kDxt1 the alpha bytes are
// 255 (0 for the transparent entry of a three-colour block); otherwise colour blocks are
// always four-colour and the alpha bytes 0, for the caller to fill.
template <bool kDxt1>
DXT_AVX2 void colourTables8(__m256i c, __m256i table[4]) {
  const __m256i lowBits = _mm256_set1_epi16(0xF8);
  // 565 to 8 bits by bit replication, both end points of a block at once.
  const __m256i r =
      _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(c, 8), lowBits), _mm256_srli_epi16(c, 13));
  const __m256i g =
      _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(c, 3), _mm256_set1_epi16(0xFC)),
                      _mm256_and_si256(_mm256_srli_epi16(c, 9), _mm256_set1_epi16(3)));
  const __m256i b =
      _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(c, 3), lowBits),
                      _mm256_and_si256(_mm256_srli_epi16(c, 2), _mm256_set1_epi16(7)));
  // Each channel beside its other end point: the low word of a dword gives colour 2,
  // the high word colour 3.
  const __m256i swap = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3,
                                        0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
  __m256i mr = thirds(r, swap), mg = thirds(g, swap), mb = thirds(b, swap);
  __m256i alphaE = _mm256_setzero_si256(), alphaM = alphaE;
  if constexpr (kDxt1) {
    // color0 > color1: four colours; otherwise (a + b) / 2 and transparent black.
    const __m256i four = _mm256_cmpgt_epi32(_mm256_and_si256(c, _mm256_set1_epi32(0xFFFF)),
                                            _mm256_srli_epi32(c, 16));
    mr = _mm256_blendv_epi8(half(r, swap), mr, four);
    mg = _mm256_blendv_epi8(half(g, swap), mg, four);
    mb = _mm256_blendv_epi8(half(b, swap), mb, four);
    alphaE = _mm256_set1_epi16(static_cast<short>(0xFF00));
    alphaM =
        _mm256_or_si256(_mm256_set1_epi32(0xFF00),
                        _mm256_and_si256(four, _mm256_set1_epi32(static_cast<int>(0xFF000000))));
  }
  const __m256i ebg = _mm256_or_si256(b, _mm256_slli_epi16(g, 8));
  const __m256i era = _mm256_or_si256(r, alphaE);
  const __m256i mbg = _mm256_or_si256(mb, _mm256_slli_epi16(mg, 8));
  const __m256i mra = _mm256_or_si256(mr, alphaM);
  // Per lane: colours 0, 1 of its first two blocks, then of its last two.
  const __m256i eLo = _mm256_unpacklo_epi16(ebg, era), eHi = _mm256_unpackhi_epi16(ebg, era);
  const __m256i mLo = _mm256_unpacklo_epi16(mbg, mra), mHi = _mm256_unpackhi_epi16(mbg, mra);
  table[0] = _mm256_unpacklo_epi64(eLo, mLo);
  table[1] = _mm256_unpackhi_epi64(eLo, mLo);
  table[2] = _mm256_unpacklo_epi64(eHi, mHi);
  table[3] = _mm256_unpackhi_epi64(eHi, mHi);
}

// Four rows of two neighbouring blocks: `table` as colourTables8 gives it, `indices`
// each block's 32 index bits in all dwords of its lane, `alpha` each block's 16 alpha
// values as bytes in pixel order (unused without kAlpha).
template <bool kAlpha>
DXT_AVX2 void storePair(__m256i table, __m256i indices, __m256i alpha, std::uint8_t* dst,
                        std::size_t stride) {
  for (int y = 0; y < 4; ++y) {
    const __m256i shift = _mm256_setr_epi32(8 * y, 8 * y + 2, 8 * y + 4, 8 * y + 6, 8 * y,
                                            8 * y + 2, 8 * y + 4, 8 * y + 6);
    // vpermilps takes the low two bits of each dword: the pixel's index.
    __m256i px = _mm256_castps_si256(
        _mm256_permutevar_ps(_mm256_castsi256_ps(table), _mm256_srlv_epi32(indices, shift)));
    if constexpr (kAlpha) {
      const char z = static_cast<char>(0x80), a = static_cast<char>(4 * y);
      const __m256i place = _mm256_setr_epi8(
          z, z, z, a, z, z, z, static_cast<char>(a + 1), z, z, z, static_cast<char>(a + 2), z, z, z,
          static_cast<char>(a + 3), z, z, z, a, z, z, z, static_cast<char>(a + 1), z, z, z,
          static_cast<char>(a + 2), z, z, z, static_cast<char>(a + 3));
      px = _mm256_or_si256(px, _mm256_shuffle_epi8(alpha, place));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + y * stride), px);
  }
}

// Explicit alpha of the two blocks of `pair` (16 bytes each, one per lane): the 16
// 4-bit values of each times 17, as bytes in pixel order.
DXT_AVX2 __m256i explicitAlpha(__m256i pair) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i a = _mm256_unpacklo_epi8(_mm256_and_si256(pair, nibble),
                                         _mm256_and_si256(_mm256_srli_epi16(pair, 4), nibble));
  // Values below 16: a 16-bit shift moves no bit across a byte.
  return _mm256_or_si256(a, _mm256_slli_epi16(a, 4));
}

// Interpolated alpha of the two blocks of `pair`: each block's 8-entry table in 16-bit
// lanes, then its 16 3-bit indices looked up, as bytes in pixel order.
DXT_AVX2 __m256i interpolatedAlpha(__m256i pair) {
  const __m256i ends = _mm256_shuffle_epi8(pair, _mm256_set1_epi16(0x0100));
  // a0 > a1: (w0 * a0 + w1 * a1 + 3) / 7 over 8 steps; otherwise (... + 2) / 5 over 6
  // steps, then 0 and 1275 / 5 = 255. x * 9363 >> 16 is x / 7 for x up to 7 * 255 + 3,
  // x * 13108 >> 16 is x / 5 for x up to 5 * 255.
  const __m256i w7 = _mm256_setr_epi8(7, 0, 0, 7, 6, 1, 5, 2, 4, 3, 3, 4, 2, 5, 1, 6, 7, 0, 0, 7, 6,
                                      1, 5, 2, 4, 3, 3, 4, 2, 5, 1, 6);
  const __m256i w5 = _mm256_setr_epi8(5, 0, 0, 5, 4, 1, 3, 2, 2, 3, 1, 4, 0, 0, 0, 0, 5, 0, 0, 5, 4,
                                      1, 3, 2, 2, 3, 1, 4, 0, 0, 0, 0);
  const __m256i bias5 = _mm256_setr_epi16(2, 2, 2, 2, 2, 2, 0, 1275, 2, 2, 2, 2, 2, 2, 0, 1275);
  const __m256i v7 =
      _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_maddubs_epi16(ends, w7), _mm256_set1_epi16(3)),
                         _mm256_set1_epi16(9363));
  const __m256i v5 = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_maddubs_epi16(ends, w5), bias5),
                                        _mm256_set1_epi16(13108));
  const __m256i eight = _mm256_cmpgt_epi16(_mm256_and_si256(ends, _mm256_set1_epi16(0xFF)),
                                           _mm256_srli_epi16(ends, 8));
  const __m256i values = _mm256_blendv_epi8(v5, v7, eight);
  const __m256i table = _mm256_packus_epi16(values, values);
  // Pixel k's index is bits 3k..3k+2 of bytes 2..7: the 16-bit word at byte 2 + 3k / 8,
  // multiplied by 2^(8 - 3k % 8), has it at bits 8..10.
  const __m256i gather0 = _mm256_setr_epi8(2, 3, 2, 3, 2, 3, 3, 4, 3, 4, 3, 4, 4, 5, 4, 5, 2, 3, 2,
                                           3, 2, 3, 3, 4, 3, 4, 3, 4, 4, 5, 4, 5);
  const __m256i gather1 = _mm256_setr_epi8(5, 6, 5, 6, 5, 6, 6, 7, 6, 7, 6, 7, 7, 8, 7, 8, 5, 6, 5,
                                           6, 5, 6, 6, 7, 6, 7, 6, 7, 7, 8, 7, 8);
  const __m256i scale =
      _mm256_setr_epi16(256, 32, 4, 128, 16, 2, 64, 8, 256, 32, 4, 128, 16, 2, 64, 8);
  const __m256i i0 =
      _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(pair, gather0), scale), 8);
  const __m256i i1 =
      _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(pair, gather1), scale), 8);
  const __m256i index = _mm256_and_si256(_mm256_packus_epi16(i0, i1), _mm256_set1_epi8(7));
  return _mm256_shuffle_epi8(table, index);
}

template <AlphaKind kAlpha>
__attribute__((target("avx2"))) void decodeSurfaceAvx2(const std::uint8_t* blocks,
                                                       std::uint32_t width, std::uint32_t height,
                                                       std::uint8_t* out) {
  constexpr std::size_t kBlockBytes = kAlpha == AlphaKind::None ? 8 : 16;
  const std::uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4;
  const std::size_t stride = std::size_t{width} * 4;
  // Whole groups of eight blocks in whole block rows.
  const std::uint32_t groups = width / 32, fullRows = height / 4;
  for (std::uint32_t by = 0; by < bh; ++by, blocks += bw * kBlockBytes) {
    std::uint32_t bx = 0;
    if (by < fullRows) {
      std::uint8_t* dst = out + std::size_t{by} * 4 * stride;
      const std::uint8_t* src = blocks;
      for (std::uint32_t gIdx = 0; gIdx < groups; ++gIdx, src += 8 * kBlockBytes, dst += 128) {
        __m256i colours, indices, pairs[4];
        if constexpr (kAlpha == AlphaKind::None) {
          // Two blocks a lane: colour words and index words to lane order
          // b0 b2 b4 b6 | b1 b3 b5 b7.
          const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
          const __m256i l0 = _mm256_permutevar8x32_epi32(
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), order);
          const __m256i l1 = _mm256_permutevar8x32_epi32(
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32)), order);
          colours = _mm256_unpacklo_epi64(l0, l1);
          indices = _mm256_unpackhi_epi64(l0, l1);
        } else {
          // One block a lane: dwords 2 and 3 are the colour and index words.
          for (int k = 0; k < 4; ++k)
            pairs[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32 * k));
          const __m256 x01 =
              _mm256_shuffle_ps(_mm256_castsi256_ps(pairs[0]), _mm256_castsi256_ps(pairs[1]), 0xEE);
          const __m256 x23 =
              _mm256_shuffle_ps(_mm256_castsi256_ps(pairs[2]), _mm256_castsi256_ps(pairs[3]), 0xEE);
          colours = _mm256_castps_si256(_mm256_shuffle_ps(x01, x23, 0x88));
          indices = _mm256_castps_si256(_mm256_shuffle_ps(x01, x23, 0xDD));
        }
        __m256i table[4];
        colourTables8<kAlpha == AlphaKind::None>(colours, table);
        const __m256i idx[4] = {
            _mm256_shuffle_epi32(indices, 0x00), _mm256_shuffle_epi32(indices, 0x55),
            _mm256_shuffle_epi32(indices, 0xAA), _mm256_shuffle_epi32(indices, 0xFF)};
        for (int k = 0; k < 4; ++k) {
          if constexpr (kAlpha == AlphaKind::None)
            storePair<false>(table[k], idx[k], table[k], dst + 32 * k, stride);
          else if constexpr (kAlpha == AlphaKind::Explicit)
            storePair<true>(table[k], idx[k], explicitAlpha(pairs[k]), dst + 32 * k, stride);
          else
            storePair<true>(table[k], idx[k], interpolatedAlpha(pairs[k]), dst + 32 * k, stride);
        }
      }
      bx = groups * 8;
    }
    decodeBlocksScalar<kAlpha>(blocks, width, height, by, bx, bw, out);
  }
}

// Asked of the processor on first use only: __builtin_cpu_supports would link in a
// start-up probe that every run of a program pays, DXT or not.
bool haveAvx2() {
  static const bool yes = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    if (!(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    // The system must save the vector registers' upper halves (XCR0 bits 1 and 2).
    unsigned xcr0 = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    const bool osSavesYmm = (xcr0 & 6) == 6;
    return osSavesYmm && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
  }();
  return yes;
}
#endif

} // namespace

bool dxtKernelAvailable(DxtKernel kernel) {
  switch (kernel) {
  case DxtKernel::Auto:
  case DxtKernel::Scalar:
    return true;
  case DxtKernel::Avx2:
#ifdef IFF_DXT_AVX2
    return haveAvx2();
#else
    return false;
#endif
  }
  return false;
}

namespace {

// Calls f with the alpha kind of a DXT format as a compile-time constant.
template <class F>
void byAlphaKind(std::uint32_t fourCc, F&& f) {
  switch (fourCc) {
  case kFourCcDxt1:
    f(std::integral_constant<AlphaKind, AlphaKind::None>{});
    break;
  case kFourCcDxt2:
  case kFourCcDxt3:
    f(std::integral_constant<AlphaKind, AlphaKind::Explicit>{});
    break;
  default:
    f(std::integral_constant<AlphaKind, AlphaKind::Interpolated>{});
    break;
  }
}

} // namespace

bool dxtDecode(std::uint32_t fourCc, std::span<const std::uint8_t> blocks, std::uint32_t width,
               std::uint32_t height, std::span<std::uint8_t> out, DxtKernel kernel) {
  const auto need = dxtSurfaceBytes(fourCc, width, height);
  if (!need || blocks.size() < *need || out.size() < std::size_t{width} * height * 4) return false;
  if (!dxtKernelAvailable(kernel)) return false;
#ifdef IFF_DXT_AVX2
  if (kernel == DxtKernel::Avx2 || (kernel == DxtKernel::Auto && haveAvx2())) {
    byAlphaKind(fourCc, [&](auto kind) {
      decodeSurfaceAvx2<decltype(kind)::value>(blocks.data(), width, height, out.data());
    });
    return true;
  }
#endif
  byAlphaKind(fourCc, [&](auto kind) {
    decodeSurface<decltype(kind)::value>(blocks.data(), width, height, out.data());
  });
  return true;
}

const char* s3tcStepMessage(S3tcStep step) {
  switch (step) {
  case S3tcStep::None:
    return "";
  case S3tcStep::Initialise:
    return "Failed to initialise Direct Draw";
  case S3tcStep::CreateSource:
    return "Failed to create source surface";
  case S3tcStep::LockSource:
    return "Failed to lock source surface";
  case S3tcStep::SizeMismatch:
    return "Direct draw surface size doesn't match stored surface size";
  case S3tcStep::CreateUncompressed:
    return "Failed to create uncompressed surface";
  case S3tcStep::Blit:
    return "Failed to blit surfaces";
  case S3tcStep::LockUncompressed:
    return "Failed to lock uncompressed surface";
  }
  return "";
}

S3tcDecodeResult decodeS3tc(const IlbmS3tcChunk& chunk) {
  S3tcDecodeResult result;
  const auto need = dxtSurfaceBytes(chunk.fourCc, chunk.width, chunk.height);
  if (!need) {
    result.failedStep = S3tcStep::CreateSource;
    return result;
  }
  if (chunk.data.size() != *need) {
    result.failedStep = S3tcStep::SizeMismatch;
    return result;
  }
  // The output is at most 8 times the (equal-sized) input, so this is bounded by the file.
  try {
    result.bgra.resize(std::size_t{chunk.width} * chunk.height * 4);
  } catch (const std::bad_alloc&) {
    result.failedStep = S3tcStep::CreateUncompressed;
    return result;
  }
  dxtDecode(chunk.fourCc, chunk.data, chunk.width, chunk.height, result.bgra);
  return result;
}

} // namespace iff
