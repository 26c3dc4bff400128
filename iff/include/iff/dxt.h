// dxt.h: DXT1 to DXT5 block decompression to 8-bit blue, green, red, alpha.
//
// A surface of W x H pixels is ceil(W/4) x ceil(H/4) blocks in row order, 8 bytes per
// block for DXT1 and 16 for DXT2..DXT5, all little-endian. Colours: two RGB565 end
// points expanded to 8 bits by bit replication; four-colour blocks (color0 > color1)
// add (2a+b)/3 and (a+2b)/3, three-colour DXT1 blocks (color0 <= color1) add (a+b)/2
// and transparent black. DXT2..DXT5 colour blocks are always four-colour. DXT2/3 carry
// explicit 4-bit alpha (a*17); DXT4/5 interpolate two 8-bit alpha end points over 8
// steps (a0 > a1) or 6 steps plus 0 and 255. DXT2 and DXT4 are decoded as DXT3 and
// DXT5 (their colours are not divided by alpha).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace iff {

// Bytes per 4x4 block for a FourCC, 0 for formats this decoder does not know.
std::size_t dxtBlockBytes(std::uint32_t fourCc);
// ceil(W/4) * ceil(H/4) * block bytes, or nothing for an unknown FourCC, a zero size.
std::optional<std::size_t> dxtSurfaceBytes(std::uint32_t fourCc, std::uint32_t width,
                                           std::uint32_t height);

// The decoders: Auto picks the fastest the processor offers; Scalar is the portable
// reference; Avx2 (x86-64 with AVX2) gives the same bytes eight blocks at a time.
enum class DxtKernel { Auto, Scalar, Avx2 };
// Whether `kernel` can run on this processor (Auto and Scalar always can).
bool dxtKernelAvailable(DxtKernel kernel);

// Decodes a whole surface into `bgra` (width*height*4 bytes, rows top down, no
// padding). `blocks` must hold dxtSurfaceBytes(...) bytes, and `kernel` must be
// available; false otherwise.
bool dxtDecode(std::uint32_t fourCc, std::span<const std::uint8_t> blocks, std::uint32_t width,
               std::uint32_t height, std::span<std::uint8_t> bgra,
               DxtKernel kernel = DxtKernel::Auto);

// The steps of a block-compressed decode that can fail, each with its message.
enum class S3tcStep {
  None = 0,
  Initialise = 1,         // "Failed to initialise Direct Draw"
  CreateSource = 2,       // "Failed to create source surface"
  LockSource = 3,         // "Failed to lock source surface"
  SizeMismatch = 4,       // "Direct draw surface size doesn't match stored surface size"
  CreateUncompressed = 5, // "Failed to create uncompressed surface"
  Blit = 6,               // "Failed to blit surfaces"
  LockUncompressed = 7,   // "Failed to lock uncompressed surface"
};
const char* s3tcStepMessage(S3tcStep step);

struct S3tcDecodeResult {
  S3tcStep failedStep = S3tcStep::None;
  std::vector<std::uint8_t> bgra; // width*height*4 when failedStep is None
};

class IlbmS3tcChunk;
// The chunk's surface to pixels. Unknown FourCC or a zero size: CreateSource; data
// size not equal to the surface size: SizeMismatch; pixels that cannot be allocated:
// CreateUncompressed.
S3tcDecodeResult decodeS3tc(const IlbmS3tcChunk& chunk);

} // namespace iff
