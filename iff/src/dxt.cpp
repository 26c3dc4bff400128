// dxt.cpp: DXT1..DXT5 block decoding, written for straight-line speed: each block
// builds a 4-entry colour table (and a 16-entry alpha table) and then stores 16 pixels.
#include "iff/dxt.h"

#include "iff/ilbm.h"

#include <bit>
#include <cstring>
#include <new>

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

template <AlphaKind kAlpha>
void decodeSurface(const std::uint8_t* blocks, std::uint32_t width, std::uint32_t height,
                   std::uint8_t* out) {
  constexpr std::size_t kBlockBytes = kAlpha == AlphaKind::None ? 8 : 16;
  const std::uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4;
  const std::size_t stride = std::size_t{width} * 4;
  std::uint32_t px[16];
  for (std::uint32_t by = 0; by < bh; ++by) {
    const std::uint32_t rows = std::min<std::uint32_t>(4, height - by * 4);
    for (std::uint32_t bx = 0; bx < bw; ++bx, blocks += kBlockBytes) {
      decodeBlock<kAlpha>(blocks, px);
      const std::uint32_t cols = std::min<std::uint32_t>(4, width - bx * 4);
      std::uint8_t* dst = out + std::size_t{by} * 4 * stride + std::size_t{bx} * 16;
      if (cols == 4) {
        for (std::uint32_t y = 0; y < rows; ++y) std::memcpy(dst + y * stride, px + y * 4, 16);
      } else {
        for (std::uint32_t y = 0; y < rows; ++y)
          std::memcpy(dst + y * stride, px + y * 4, cols * 4);
      }
    }
  }
}

} // namespace

bool dxtDecode(std::uint32_t fourCc, std::span<const std::uint8_t> blocks, std::uint32_t width,
               std::uint32_t height, std::span<std::uint8_t> out) {
  const auto need = dxtSurfaceBytes(fourCc, width, height);
  if (!need || blocks.size() < *need || out.size() < std::size_t{width} * height * 4) return false;
  switch (fourCc) {
  case kFourCcDxt1:
    decodeSurface<AlphaKind::None>(blocks.data(), width, height, out.data());
    break;
  case kFourCcDxt2:
  case kFourCcDxt3:
    decodeSurface<AlphaKind::Explicit>(blocks.data(), width, height, out.data());
    break;
  default:
    decodeSurface<AlphaKind::Interpolated>(blocks.data(), width, height, out.data());
    break;
  }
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
